# The deliverables of one architecture: for every host release that had it
# (cmake/releases.txt), the module built against that release, a Windows DLL
# without a C runtime, copied into dist/ under its release name; and with the
# i386 modules the setup. Their stand-in hosts and tests are wired in by
# cmake/deliverableTests.cmake.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VESKARD_ARCH x64)
else()
  set(VESKARD_ARCH x86)
endif()

set(VESKARD_ARCH_RELEASES ${VESKARD_RELEASES_${VESKARD_ARCH}})

# VESKARD_RELEASES narrows the build to some of them (cmake -DVESKARD_RELEASES="22;24");
# empty, the default, is every one, a release added to the table too.
set(VESKARD_RELEASES "" CACHE STRING
  "Host releases built for this architecture (a list; empty: every one in cmake/releases.txt)")
# VESKARD_BUILT_RELEASES: the releases of this tree.
set(VESKARD_BUILT_RELEASES ${VESKARD_RELEASES})
if(NOT VESKARD_BUILT_RELEASES)
  set(VESKARD_BUILT_RELEASES ${VESKARD_ARCH_RELEASES})
endif()
foreach(release IN LISTS VESKARD_BUILT_RELEASES)
  if(NOT release IN_LIST VESKARD_ARCH_RELEASES)
    message(FATAL_ERROR "VESKARD_RELEASES: release ${release} has no ${VESKARD_ARCH} module "
      "(cmake/releases.txt gives ${VESKARD_ARCH} to ${VESKARD_ARCH_RELEASES})")
  endif()
endforeach()

# Nothing but the import libraries below is linked, and no manifest is embedded.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_CXX_COMPILER> -fuse-ld=lld-link -nostartfiles -nostdlib <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")

include(${CMAKE_CURRENT_LIST_DIR}/importLibrary.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/flagSets.cmake)

# Import libraries from our own definition files (host/imports), in the
# tree's imports/; the names of acdb and ac1st carry the release for the
# ObjectARX runtime: acdb24.lib from acdb.def, kernel32.lib from
# kernel32.x64.def.
set(VESKARD_MODULE_IMPORTS ${CMAKE_CURRENT_BINARY_DIR}/imports)
function(veskard_module_import_library library dllName)
  set(definitions ${CMAKE_SOURCE_DIR}/host/imports/${library}.def)
  if(NOT EXISTS ${definitions})
    set(definitions ${CMAKE_SOURCE_DIR}/host/imports/${library}.${VESKARD_ARCH}.def)
  endif()
  veskard_import_library(${dllName} ${VESKARD_MODULE_IMPORTS}/${dllName}.lib DEFINITIONS ${definitions})
endfunction()
veskard_module_import_library(accore accore)
veskard_module_import_library(kernel32 kernel32)

# The module's headers are packed by the project's Python (veskard_module).
include(${CMAKE_CURRENT_LIST_DIR}/python.cmake)

enable_language(ASM)
add_custom_target(veskard_deliverables)
include(${CMAKE_CURRENT_LIST_DIR}/versionResource.cmake)

# veskard_module(TARGET NAME RELEASE): the module of host release RELEASE,
# built from VESKARD_MODULE_SOURCES into TARGET (file NAME.arx, with map
# NAME.map), linked with the import libraries listed after RELEASE.
function(veskard_module target name release)
  add_library(${target} MODULE ${VESKARD_MODULE_SOURCES}
    ${CMAKE_SOURCE_DIR}/host/windows/freestandingRuntime.cpp ${CMAKE_SOURCE_DIR}/module/loadConfig.S)
  add_dependencies(${target} ${target}_imports)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".arx")
  target_compile_definitions(${target} PRIVATE VESKARD_RELEASE=${release})
  # On x86-64 every function that moves the stack pointer or saves a register
  # carries unwind data, which -ffreestanding would drop: without it an
  # exception the host raises below the module and catches above it cannot
  # get past the module's frames. The table goes into .rdata beside the
  # unwind codes, so that the file keeps its sections.
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Os $<$<STREQUAL:${VESKARD_ARCH},x64>:-funwind-tables>>)
  target_link_options(${target} PRIVATE
    LINKER:/ENTRY:DllMain LINKER:/MAP:${name}.map
    $<$<STREQUAL:${VESKARD_ARCH},x64>:LINKER:/MERGE:.pdata=.rdata>)
  target_link_libraries(${target} PRIVATE ${ARGN} veskard_freestanding veskard_shipped veskard_warnings)
  # The headers packed into the file's first 512 bytes (veskard.packHeaders).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VESKARD_PYTHON} -m veskard.packHeaders $<TARGET_FILE:${target}>
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VESKARD_PYTHON_PACKAGE})
endfunction()

# veskard_deliverable(RELEASE): the deliverable of a release, target
# veskard_NN, and its copy in dist/. What the build and the tests call it are
# properties of the target, read by veskard_deliverable_tests:
#   VESKARD_TAG        24.x64 or 22 (veskard_tag)
#   VESKARD_NAME       Veskard.ARX.24.x64, the file's name without .arx
#   VESKARD_DIST_FILE  its copy in dist/
#   VESKARD_MAP        the linker's map of it
function(veskard_deliverable release)
  veskard_tag(${release} ${VESKARD_ARCH} tag)
  set(name Veskard.ARX.${tag})
  set(deliverable ${VESKARD_DIST_DIR}/${name}.arx)
  set(target veskard_${release})
  veskard_module_import_library(acdb acdb${release})
  veskard_module_import_library(ac1st ac1st${release})
  set(libraries acdb${release} ac1st${release} accore kernel32)
  list(TRANSFORM libraries REPLACE "(.+)" "${VESKARD_MODULE_IMPORTS}/\\1.lib")
  add_custom_target(${target}_imports DEPENDS ${libraries})
  veskard_module(${target} ${name} ${release} ${libraries})
  veskard_version_resource(${target} FILE_NAME ${name}.arx
    RELEASE ${release} ARCHITECTURE ${VESKARD_ARCH})
  set_target_properties(${target} PROPERTIES VESKARD_TAG ${tag} VESKARD_NAME ${name}
    VESKARD_DIST_FILE ${deliverable} VESKARD_MAP ${CMAKE_BINARY_DIR}/${name}.map)
  # The copy in dist/ is made again whenever it is missing or older than the
  # module, also in a build tree where the module itself is up to date.
  add_custom_command(OUTPUT ${deliverable}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VESKARD_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${VESKARD_DIST_DIR}/
    DEPENDS ${target}
    VERBATIM)
  add_custom_target(${target}_dist ALL DEPENDS ${deliverable})
  add_dependencies(veskard_deliverables ${target}_dist)
  set_property(TARGET veskard_deliverables APPEND PROPERTY VESKARD_DIST_FILES ${deliverable})
endfunction()

# VESKARD_DIST_FILES of veskard_deliverables: every file of this architecture
# in dist/, for the checks that read them all.
foreach(release IN LISTS VESKARD_BUILT_RELEASES)
  veskard_deliverable(${release})
endforeach()

# The setup, one i386 program for every seat, is built with the i386 modules.
if(VESKARD_ARCH STREQUAL x86)
  add_subdirectory(setup)
endif()
