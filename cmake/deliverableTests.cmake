# The checks of each deliverable of cmake/deliverable.cmake: the stand-in
# host of its release and its tests, named NN.x64/... or NN/..., then those
# of the setup and of every deliverable at once.

# The tools the checks read the built files with.
find_program(VESKARD_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)
find_program(VESKARD_OBJDUMP NAMES llvm-objdump llvm-objdump-14 REQUIRED)

# The deliverables that run every test (VESKARD_EVERY_TEST, marked in the
# table) run each Wine group unsigned and signed, and the signing tests. The
# others are the same sources built against another release, and run what a
# release changes: the structure check, and under Wine the road through three
# drawings and the class test at initialisation. script/package and
# script/try are tested beside the latest x86-64 one.
set(VESKARD_SCRIPTS_TAG)
foreach(release IN LISTS VESKARD_RELEASES_x64)
  veskard_tag(${release} x64 tag)
  if(tag IN_LIST VESKARD_EVERY_TEST)
    set(VESKARD_SCRIPTS_TAG ${tag})
  endif()
endforeach()

# The Wine prefix that the Wine tests share, made once before the sessions
# (wine.prefix), as script/test makes it.
set(VESKARD_WINE_PREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix)

# Each folder defines the function that makes its part for one deliverable,
# and once for the tree what every deliverable shares.
add_subdirectory(standIn/wine standIn)          # veskard_stand_in_host
add_subdirectory(tests/structure structure)     # veskard_structure_tests
add_subdirectory(tests/signing signing)         # veskard_signing_tests
add_subdirectory(tests/wine wine)               # veskard_wine_tests
add_subdirectory(tests/scripts scripts)         # veskard_scripts_tests

# The stand-in host and the tests of the deliverable of a release.
function(veskard_deliverable_tests release)
  get_target_property(tag veskard_${release} VESKARD_TAG)
  get_target_property(name veskard_${release} VESKARD_NAME)
  get_target_property(deliverable veskard_${release} VESKARD_DIST_FILE)
  get_target_property(map veskard_${release} VESKARD_MAP)
  veskard_stand_in_host(${release} ${tag})
  veskard_structure_tests(${release} ${tag} ${deliverable} ${map})
  if(tag IN_LIST VESKARD_EVERY_TEST)
    veskard_signing_tests(${release} ${tag} ${name} ${deliverable} ${map} signed)
    veskard_wine_tests(${release} ${tag} ${deliverable} SIGNED ${signed})
  else()
    veskard_wine_tests(${release} ${tag} ${deliverable})
  endif()
  # script/package and script/try; package takes every deliverable from dist/.
  if(tag STREQUAL VESKARD_SCRIPTS_TAG)
    veskard_scripts_tests(${release} ${tag})
  endif()
endfunction()

foreach(release IN LISTS VESKARD_BUILT_RELEASES)
  veskard_deliverable_tests(${release})
endforeach()
add_subdirectory(tests/setup setupTests)
if(VESKARD_ARCH STREQUAL x64)
  add_subdirectory(tests/bundle bundleTests)
endif()
add_subdirectory(tests/trust trustTests)

# The Wine prefix is made once before the sessions, and one Wine server
# serves them all, from the first to the last (wineHost.holdServer).
set(wineRunner ${VESKARD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/run.py
  --prefix ${VESKARD_WINE_PREFIX})
add_test(NAME wine.prefix COMMAND ${wineRunner} --make-prefix)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP winePrefix)
add_test(NAME wine.server COMMAND ${wineRunner} --stop-server)
set_tests_properties(wine.server PROPERTIES FIXTURES_CLEANUP winePrefix)
# A prefix is made once, whole, and a user's is used as it is or refused.
if(VESKARD_ARCH STREQUAL x64)
  add_test(NAME wine.prefixes COMMAND ${VESKARD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/prefixTest.py)
  set_tests_properties(wine.prefixes PROPERTIES TIMEOUT 300)
endif()

# The same sources give the same bytes wherever the tree and its build lie.
get_target_property(deliverables veskard_deliverables VESKARD_DIST_FILES)
add_test(NAME structure.reproducible
  COMMAND ${VESKARD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/structure/reproducible.py
    --source ${CMAKE_SOURCE_DIR} --preset windows-${VESKARD_ARCH} --work "${CMAKE_BINARY_DIR}/repro dir"
    --cmake ${CMAKE_COMMAND} ${deliverables})
