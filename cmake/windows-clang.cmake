# Cross-compiles Windows modules with clang in the Microsoft C++ ABI and links
# them with lld-link; nothing of a Windows SDK is needed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${VESKARD_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${VESKARD_TARGET})
set(CMAKE_ASM_COMPILER_TARGET ${VESKARD_TARGET})
set(CMAKE_AR llvm-ar)
set(CMAKE_LINKER lld-link)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESKARD_TARGET)
# No C runtime to choose.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
find_program(VESKARD_WINE wine)
if(VESKARD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESKARD_WINE})
endif()
