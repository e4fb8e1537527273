# An import library for dll from the functions listed, each with the argument
# bytes that i386's stdcall names carry (GetStdHandle@4); cdecl names are
# plain (memcpy). Its definition file is written beside it: kernel32.lib,
# kernel32.def.
function(importLibrary dll library)
  set(functions ${ARGN})
  if(VESKARD_ARCH STREQUAL x64)
    list(TRANSFORM functions REPLACE "@.*" "")
  endif()
  list(JOIN functions "\n" exports)
  get_filename_component(directory ${library} DIRECTORY)
  set(definitions ${directory}/${dll}.def)
  file(CONFIGURE OUTPUT ${definitions} CONTENT "EXPORTS\n${exports}\n")
  add_custom_command(OUTPUT ${library}
    COMMAND ${VESKARD_DLLTOOL} -m ${VESKARD_DLLTOOL_MACHINE} $<$<STREQUAL:${VESKARD_ARCH},x86>:-k>
            -D ${dll}.dll -d ${definitions} -l ${library}
    DEPENDS ${definitions}
    VERBATIM)
endfunction()
