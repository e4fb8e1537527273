set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VESKARD_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang.cmake)
