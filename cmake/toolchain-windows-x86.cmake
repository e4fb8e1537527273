set(CMAKE_SYSTEM_PROCESSOR X86)
set(VESKARD_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang.cmake)
