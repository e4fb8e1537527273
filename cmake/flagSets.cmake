# The flag sets of our Windows programs and libraries, as interface targets
# that each links (target_link_libraries(setup PRIVATE veskard_freestanding));
# what a target sets itself (its optimisation, entry point, map) comes first.
#   veskard_no_runtime    C++ without its runtime library: no exceptions, no
#                         run-time types, no guarded statics, no default library
#   veskard_freestanding  that, and no C runtime either: the compiler calls
#                         nothing the program does not define itself
#   veskard_shipped       what every file in dist/ is: stack protector, control
#                         flow guard, the loader's mitigations, and the same
#                         bytes from the same sources (/Brepro)
#   veskard_warnings      every warning, each one an error
set(cxx $<COMPILE_LANGUAGE:CXX>)

add_library(veskard_no_runtime INTERFACE)
target_compile_options(veskard_no_runtime INTERFACE
  $<${cxx}:-fno-exceptions> $<${cxx}:-fno-rtti> $<${cxx}:-fno-threadsafe-statics>)
target_link_options(veskard_no_runtime INTERFACE LINKER:/NODEFAULTLIB)

add_library(veskard_freestanding INTERFACE)
target_compile_options(veskard_freestanding INTERFACE $<${cxx}:-ffreestanding>)
target_link_libraries(veskard_freestanding INTERFACE veskard_no_runtime)

add_library(veskard_shipped INTERFACE)
target_compile_options(veskard_shipped INTERFACE
  $<${cxx}:-fstack-protector-strong> "$<${cxx}:SHELL:-Xclang -cfguard>")
target_link_options(veskard_shipped INTERFACE
  LINKER:/Brepro LINKER:/DYNAMICBASE LINKER:/NXCOMPAT LINKER:/GUARD:CF LINKER:/CETCOMPAT
  LINKER:/MERGE:.00cfg=.rdata
  $<$<STREQUAL:${VESKARD_ARCH},x86>:LINKER:/SAFESEH>
  $<$<STREQUAL:${VESKARD_ARCH},x64>:LINKER:/HIGHENTROPYVA>)

add_library(veskard_warnings INTERFACE)
target_compile_options(veskard_warnings INTERFACE $<${cxx}:-Wall> $<${cxx}:-Wextra> $<${cxx}:-Werror>)
unset(cxx)
