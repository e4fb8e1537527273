# The deliverables of one architecture: for every host release that had it
# (cmake/releases.txt), the module built against that release, a Windows DLL
# without a C runtime, copied into dist/ under its release name; and with the
# i386 modules the setup. Their stand-in hosts and tests are wired in by
# cmake/deliverableTests.cmake.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VESKARD_ARCH x64)
  set(VESKARD_DLLTOOL_MACHINE i386:x86-64)
else()
  set(VESKARD_ARCH x86)
  set(VESKARD_DLLTOOL_MACHINE i386)
endif()

set(VESKARD_ARCH_RELEASES ${VESKARD_RELEASES_${VESKARD_ARCH}})

# VESKARD_RELEASES narrows the build to some of them (cmake -DVESKARD_RELEASES="22;24");
# empty, the default, is every one, a release added to the table too.
set(VESKARD_RELEASES "" CACHE STRING
  "Host releases built for this architecture (a list; empty: every one in cmake/releases.txt)")
set(releases ${VESKARD_RELEASES})
if(NOT releases)
  set(releases ${VESKARD_ARCH_RELEASES})
endif()
foreach(release IN LISTS releases)
  if(NOT release IN_LIST VESKARD_ARCH_RELEASES)
    message(FATAL_ERROR "VESKARD_RELEASES: release ${release} has no ${VESKARD_ARCH} module "
      "(cmake/releases.txt gives ${VESKARD_ARCH} to ${VESKARD_ARCH_RELEASES})")
  endif()
endforeach()

# Nothing but the import libraries below is linked, and no manifest is embedded.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_CXX_COMPILER> -fuse-ld=lld-link -nostartfiles -nostdlib <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")

find_program(VESKARD_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

# Import libraries from our own definition files; the names of acdb and ac1st
# carry the release for the ObjectARX runtime.
set(VESKARD_IMPORT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/host/imports)
function(veskard_import_library library dllName outVar)
  set(defFile ${VESKARD_IMPORT_DIR}/${library}.def)
  if(NOT EXISTS ${defFile})
    set(defFile ${VESKARD_IMPORT_DIR}/${library}.${VESKARD_ARCH}.def)
  endif()
  set(libFile ${CMAKE_CURRENT_BINARY_DIR}/imports/${dllName}.lib)
  add_custom_command(OUTPUT ${libFile}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/imports
    COMMAND ${VESKARD_DLLTOOL} -m ${VESKARD_DLLTOOL_MACHINE} $<$<STREQUAL:${VESKARD_ARCH},x86>:-k>
            -D ${dllName}.dll -d ${defFile} -l ${libFile}
    DEPENDS ${defFile}
    VERBATIM)
  set(${outVar} ${libFile} PARENT_SCOPE)
endfunction()
veskard_import_library(accore accore accoreLib)
veskard_import_library(kernel32 kernel32 kernel32Lib)

# The module's headers are packed by the project's Python (veskard_module).
include(${CMAKE_CURRENT_LIST_DIR}/python.cmake)

enable_language(ASM)
add_custom_target(veskard_deliverables)
include(${CMAKE_CURRENT_LIST_DIR}/versionResource.cmake)

# The module of the release being described, built from
# VESKARD_MODULE_SOURCES with the deliverable's flags into target (file
# name.arx, with map name.map).
function(veskard_module target name)
  add_library(${target} MODULE ${VESKARD_MODULE_SOURCES}
    ${CMAKE_SOURCE_DIR}/module/runtime.cpp ${CMAKE_SOURCE_DIR}/module/loadConfig.S)
  add_dependencies(${target} veskard_${VESKARD_RELEASE}_imports)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".arx")
  target_compile_definitions(${target} PRIVATE VESKARD_RELEASE=${VESKARD_RELEASE})
  # On x86-64 every function that moves the stack pointer or saves a register
  # carries unwind data, which -ffreestanding would drop: without it an
  # exception the host raises below the module and catches above it cannot
  # get past the module's frames. The table goes into .rdata beside the
  # unwind codes, so that the file keeps its sections.
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
      -fstack-protector-strong -Xclang -cfguard -Wall -Wextra -Werror
      $<$<STREQUAL:${VESKARD_ARCH},x64>:-funwind-tables>>)
  target_link_options(${target} PRIVATE
    LINKER:/NODEFAULTLIB LINKER:/ENTRY:DllMain LINKER:/Brepro LINKER:/MAP:${name}.map
    LINKER:/DYNAMICBASE LINKER:/NXCOMPAT LINKER:/GUARD:CF LINKER:/CETCOMPAT LINKER:/MERGE:.00cfg=.rdata
    $<$<STREQUAL:${VESKARD_ARCH},x86>:LINKER:/SAFESEH>
    $<$<STREQUAL:${VESKARD_ARCH},x64>:LINKER:/HIGHENTROPYVA LINKER:/MERGE:.pdata=.rdata>)
  target_link_libraries(${target} PRIVATE ${VESKARD_IMPORT_LIBS})
  # The headers packed into the file's first 512 bytes (veskard.packHeaders).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VESKARD_PYTHON} -m veskard.packHeaders $<TARGET_FILE:${target}>
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VESKARD_PYTHON_PACKAGE})
endfunction()

# What the build and the tests call the deliverable of a release:
#   VESKARD_TAG          24.x64 or 22 (veskard_tag)
#   VESKARD_NAME         Veskard.ARX.24.x64, the file's name without .arx
#   VESKARD_DELIVERABLE  its copy in dist/
#   VESKARD_MAP          the linker's map of it
macro(veskard_deliverable_names release)
  veskard_tag(${release} ${VESKARD_ARCH} VESKARD_TAG)
  set(VESKARD_NAME Veskard.ARX.${VESKARD_TAG})
  set(VESKARD_DELIVERABLE ${VESKARD_DIST_DIR}/${VESKARD_NAME}.arx)
  set(VESKARD_MAP ${CMAKE_BINARY_DIR}/${VESKARD_NAME}.map)
endmacro()

# One deliverable, target veskard_NN, and its copy in dist/.
function(veskard_deliverable VESKARD_RELEASE)
  veskard_deliverable_names(${VESKARD_RELEASE})
  set(VESKARD_NAME_${VESKARD_RELEASE} ${VESKARD_NAME} PARENT_SCOPE)
  set(target veskard_${VESKARD_RELEASE})
  veskard_import_library(acdb acdb${VESKARD_RELEASE} acdbLib)
  veskard_import_library(ac1st ac1st${VESKARD_RELEASE} ac1stLib)
  set(VESKARD_IMPORT_LIBS ${acdbLib} ${ac1stLib} ${accoreLib} ${kernel32Lib})
  add_custom_target(${target}_imports DEPENDS ${VESKARD_IMPORT_LIBS})
  veskard_module(${target} ${VESKARD_NAME})
  veskard_version_resource(${target} FILE_NAME ${VESKARD_NAME}.arx
    RELEASE ${VESKARD_RELEASE} ARCHITECTURE ${VESKARD_ARCH})
  # The copy in dist/ is made again whenever it is missing or older than the
  # module, also in a build tree where the module itself is up to date.
  add_custom_command(OUTPUT ${VESKARD_DELIVERABLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VESKARD_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${VESKARD_DIST_DIR}/
    DEPENDS ${target}
    VERBATIM)
  add_custom_target(${target}_dist ALL DEPENDS ${VESKARD_DELIVERABLE})
  add_dependencies(veskard_deliverables ${target}_dist)
endfunction()

# Every file of this architecture in dist/, for the checks that read them all.
set(deliverables)
foreach(release IN LISTS releases)
  veskard_deliverable(${release})
  list(APPEND deliverables ${VESKARD_DIST_DIR}/${VESKARD_NAME_${release}}.arx)
endforeach()

# The setup, one i386 program for every seat, is built with the i386 modules.
if(VESKARD_ARCH STREQUAL x86)
  add_subdirectory(setup)
  list(APPEND deliverables ${VESKARD_DIST_DIR}/Veskard.Setup.exe)
endif()
