# VESKARD_PYTHON: how the build's steps and the tests run a Python program,
# the interpreter with the project's package (python/veskard) on its path:
#
#   add_test(NAME x COMMAND ${VESKARD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/x.py ...)
#   add_custom_command(... COMMAND ${VESKARD_PYTHON} -m veskard.packHeaders FILE ...)
#
# VESKARD_PYTHON_PACKAGE lists the package's files, for a step's DEPENDS.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VESKARD_PYTHON_PATH ${CMAKE_SOURCE_DIR}/python)
set(VESKARD_PYTHON ${CMAKE_COMMAND} -E env PYTHONPATH=${VESKARD_PYTHON_PATH} ${Python3_EXECUTABLE})
file(GLOB VESKARD_PYTHON_PACKAGE CONFIGURE_DEPENDS ${VESKARD_PYTHON_PATH}/veskard/*.py)
