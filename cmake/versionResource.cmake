# veskard_version_resource(TARGET FILE_NAME NAME
#                          (DESCRIPTION TEXT | RELEASE NN ARCHITECTURE x64|x86))
#
# Gives the Windows program or library TARGET a version resource: FileVersion
# and ProductVersion the project's version, ProductName the project's name,
# LegalCopyright the copyright line of LICENSE, OriginalFilename NAME (its
# name in dist/), and FileDescription TEXT, or for a module of host release NN
# the products of that release and the architecture. The script comes from
# veskard.versionResource, llvm-rc compiles it, and lld-link puts it in a
# .rsrc section of its own. For instance:
#
#   veskard_version_resource(setup FILE_NAME Veskard.Setup.exe
#     DESCRIPTION "Installs Veskard's modules for the AutoCAD releases on this computer")
find_program(VESKARD_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
set(VESKARD_VERSION_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/python.cmake)

function(veskard_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE_NAME;DESCRIPTION;RELEASE;ARCHITECTURE" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_FILE_NAME
     OR (NOT DEFINED arg_DESCRIPTION AND (NOT arg_RELEASE OR NOT arg_ARCHITECTURE)))
    message(FATAL_ERROR "veskard_version_resource(${target} FILE_NAME NAME "
      "(DESCRIPTION TEXT | RELEASE NN ARCHITECTURE x64|x86)): given ${ARGN}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL EXECUTABLE)
    set(fileType exe)
  else()
    set(fileType dll)
  endif()
  if(DEFINED arg_DESCRIPTION)
    set(about --description ${arg_DESCRIPTION})
  else()
    set(about --release ${arg_RELEASE} --architecture ${arg_ARCHITECTURE})
  endif()
  set(here ${CMAKE_CURRENT_BINARY_DIR}/versionResource)
  set(script ${here}/${target}.rc)
  set(resource ${here}/${target}.res)
  set(cmakeDir ${VESKARD_VERSION_RESOURCE_DIR})
  cmake_path(GET cmakeDir PARENT_PATH root)
  file(MAKE_DIRECTORY ${here})
  # llvm-rc reads any argument that begins with a slash as an option, so a
  # tree at /check/... would be given as /c (the code page) "heck/...": it is
  # given its files by their names in the folder they are in, after "--".
  add_custom_command(OUTPUT ${resource}
    COMMAND ${VESKARD_PYTHON} -m veskard.versionResource --out ${script} --file-name ${arg_FILE_NAME}
            --type ${fileType} ${about}
    COMMAND ${VESKARD_RC} -no-preprocess -c 65001 -fo ${target}.res -- ${target}.rc
    WORKING_DIRECTORY ${here}
    DEPENDS ${VESKARD_PYTHON_PACKAGE} ${cmakeDir}/releases.txt ${root}/CMakeLists.txt ${root}/LICENSE
    VERBATIM)
  add_custom_target(${target}_versionResource DEPENDS ${resource})
  add_dependencies(${target} ${target}_versionResource)
  target_link_options(${target} PRIVATE LINKER:${resource})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${resource})
endfunction()
