# veskard_import_library(DLL LIBRARY (DEFINITIONS FILE | FUNCTIONS NAME...))
#
# The import library LIBRARY for DLL.dll, made by llvm-dlltool for the
# tree's architecture, from a definition file of ours or from the functions
# listed. A function is named with the argument bytes that i386's stdcall
# names carry (GetStdHandle@4; cdecl names are plain, memcpy), and its
# definition file is written beside the library:
#
#   veskard_import_library(acdb24 ${imports}/acdb24.lib DEFINITIONS ${source}/host/imports/acdb.def)
#   veskard_import_library(version ${dir}/version.lib FUNCTIONS GetFileVersionInfoW@16 VerQueryValueW@16)
#     (version.lib and version.def in dir)
if(VESKARD_ARCH STREQUAL x64)
  set(VESKARD_DLLTOOL_MACHINE i386:x86-64)
else()
  set(VESKARD_DLLTOOL_MACHINE i386)
endif()
find_program(VESKARD_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

function(veskard_import_library dll library)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "DEFINITIONS" "FUNCTIONS")
  if(arg_UNPARSED_ARGUMENTS OR (DEFINED arg_DEFINITIONS AND DEFINED arg_FUNCTIONS)
     OR (NOT DEFINED arg_DEFINITIONS AND NOT DEFINED arg_FUNCTIONS))
    message(FATAL_ERROR "veskard_import_library(${dll} ${library} "
      "(DEFINITIONS FILE | FUNCTIONS NAME...)): given ${ARGN}")
  endif()
  get_filename_component(directory ${library} DIRECTORY)
  if(DEFINED arg_DEFINITIONS)
    set(definitions ${arg_DEFINITIONS})
  else()
    set(functions ${arg_FUNCTIONS})
    if(VESKARD_ARCH STREQUAL x64)
      list(TRANSFORM functions REPLACE "@.*" "")
    endif()
    list(JOIN functions "\n" exports)
    set(definitions ${directory}/${dll}.def)
    file(CONFIGURE OUTPUT ${definitions} CONTENT "EXPORTS\n${exports}\n")
  endif()
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${VESKARD_DLLTOOL} -m ${VESKARD_DLLTOOL_MACHINE} $<$<STREQUAL:${VESKARD_ARCH},x86>:-k>
            -D ${dll}.dll -d ${definitions} -l ${library}
    DEPENDS ${definitions}
    VERBATIM)
endfunction()
