# The module's sources built for Linux as shared libraries, one for each
# release of VESKARD_NATIVE_RELEASES (cmake/releases.cmake), each loaded afresh
# by the native tests inside an in-process stand-in host.

# With VESKARD_SANITIZE (clang) everything runs under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the modules carry the fuzzers' coverage
# counters; the fuzzers are built too.
option(VESKARD_SANITIZE "Build under ASan and UBSan, with the fuzzers" OFF)
if(VESKARD_SANITIZE)
  set(VESKARD_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${VESKARD_SANITIZERS} -fno-omit-frame-pointer -g)
  add_link_options(${VESKARD_SANITIZERS})
endif()

foreach(release IN LISTS VESKARD_NATIVE_RELEASES)
  add_library(veskard_native_${release} SHARED ${VESKARD_MODULE_SOURCES})
  target_compile_definitions(veskard_native_${release} PRIVATE VESKARD_RELEASE=${release})
  target_compile_options(veskard_native_${release} PRIVATE
    -fvisibility=hidden -fno-exceptions -fno-rtti -Wall -Wextra -Werror)
  set_target_properties(veskard_native_${release} PROPERTIES PREFIX "" OUTPUT_NAME veskard${release})
  if(VESKARD_SANITIZE)
    target_compile_options(veskard_native_${release} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endforeach()

add_subdirectory(standIn/native)
add_subdirectory(tests/native)
add_subdirectory(bench)
if(VESKARD_SANITIZE)
  add_subdirectory(tests/fuzz)
else()
  add_subdirectory(tests/bench)
endif()
