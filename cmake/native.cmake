# The module's sources built for Linux as shared libraries, one per release,
# each loaded afresh by the native tests inside an in-process stand-in host.
foreach(release 21 22 24)
  add_library(veskard_native_${release} SHARED ${VESKARD_MODULE_SOURCES})
  target_compile_definitions(veskard_native_${release} PRIVATE VESKARD_RELEASE=${release})
  target_compile_options(veskard_native_${release} PRIVATE
    -fvisibility=hidden -fno-exceptions -fno-rtti -Wall -Wextra -Werror)
  set_target_properties(veskard_native_${release} PROPERTIES PREFIX "" OUTPUT_NAME veskard${release})
endforeach()

add_subdirectory(tests/native)
add_subdirectory(bench)
