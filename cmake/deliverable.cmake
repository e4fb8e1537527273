# One deliverable: the module for one host release, a Windows DLL without a C
# runtime, copied into dist/ under its release name.
set(VESKARD_RELEASE 24 CACHE STRING "Host release the module is built for (21, 22 or 24)")
set_property(CACHE VESKARD_RELEASE PROPERTY STRINGS 21 22 24)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VESKARD_ARCH x64)
  set(VESKARD_DLLTOOL_MACHINE i386:x86-64)
  set(VESKARD_NAME Veskard.ARX.${VESKARD_RELEASE}.x64)
else()
  set(VESKARD_ARCH x86)
  set(VESKARD_DLLTOOL_MACHINE i386)
  set(VESKARD_NAME Veskard.ARX.${VESKARD_RELEASE})
endif()

# Nothing but the import libraries below is linked, and no manifest is embedded.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_CXX_COMPILER> -fuse-ld=lld-link -nostartfiles -nostdlib <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")

find_program(VESKARD_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

# Import libraries from our own definition files; the DLL name carries the
# release for the ObjectARX runtime.
set(VESKARD_IMPORT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/host/imports)
set(VESKARD_IMPORT_LIBS)
foreach(library acdb ac1st accore kernel32)
  set(defFile ${VESKARD_IMPORT_DIR}/${library}.def)
  if(NOT EXISTS ${defFile})
    set(defFile ${VESKARD_IMPORT_DIR}/${library}.${VESKARD_ARCH}.def)
  endif()
  if(library MATCHES "^(acdb|ac1st)$")
    set(library ${library}${VESKARD_RELEASE})
  endif()
  set(libFile ${CMAKE_CURRENT_BINARY_DIR}/imports/${library}.lib)
  add_custom_command(OUTPUT ${libFile}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/imports
    COMMAND ${VESKARD_DLLTOOL} -m ${VESKARD_DLLTOOL_MACHINE} $<$<STREQUAL:${VESKARD_ARCH},x86>:-k>
            -D ${library}.dll -d ${defFile} -l ${libFile}
    DEPENDS ${defFile}
    VERBATIM)
  list(APPEND VESKARD_IMPORT_LIBS ${libFile})
endforeach()
add_custom_target(veskard_imports DEPENDS ${VESKARD_IMPORT_LIBS})

enable_language(ASM)
add_library(veskard MODULE ${VESKARD_MODULE_SOURCES}
  ${CMAKE_CURRENT_SOURCE_DIR}/module/runtime.cpp ${CMAKE_CURRENT_SOURCE_DIR}/module/loadConfig.S)
add_dependencies(veskard veskard_imports)
set_target_properties(veskard PROPERTIES OUTPUT_NAME ${VESKARD_NAME} PREFIX "" SUFFIX ".arx")
target_compile_definitions(veskard PRIVATE VESKARD_RELEASE=${VESKARD_RELEASE})
target_compile_options(veskard PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fstack-protector-strong -Xclang -cfguard -Wall -Wextra -Werror>)
target_link_options(veskard PRIVATE
  LINKER:/NODEFAULTLIB LINKER:/ENTRY:DllMain LINKER:/Brepro LINKER:/MAP:${VESKARD_NAME}.map
  LINKER:/DYNAMICBASE LINKER:/NXCOMPAT LINKER:/GUARD:CF LINKER:/CETCOMPAT LINKER:/MERGE:.00cfg=.rdata
  $<$<STREQUAL:${VESKARD_ARCH},x86>:LINKER:/SAFESEH>
  $<$<STREQUAL:${VESKARD_ARCH},x64>:LINKER:/HIGHENTROPYVA>)
target_link_libraries(veskard PRIVATE ${VESKARD_IMPORT_LIBS})
# The headers packed into the file's first 512 bytes (cmake/packHeaders.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET veskard POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packHeaders.py $<TARGET_FILE:veskard>
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESKARD_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veskard> ${VESKARD_DIST_DIR}/
  VERBATIM)
set(VESKARD_DELIVERABLE ${VESKARD_DIST_DIR}/${VESKARD_NAME}.arx)
# The tools the checks below read the built files with.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(VESKARD_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)
find_program(VESKARD_OBJDUMP NAMES llvm-objdump llvm-objdump-14 REQUIRED)
add_subdirectory(tests/structure)
add_subdirectory(tests/signing)
add_subdirectory(tests/wine)
if(VESKARD_RELEASE EQUAL 24)
  add_subdirectory(tests/scripts)
endif()
