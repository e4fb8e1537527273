"""Veskard's Python: the facts the build, the scripts, the tests and the
bench share, each read from its one home in the tree, and the programs made
of them. Every caller finds this package one way, with python/ on
PYTHONPATH: the build and CTest through VESKARD_PYTHON (cmake/python.cmake),
the scripts through script/lib/common.sh, which exports it. A program of the
package runs as a module:

    python3 -m veskard.releases tags 24
"""
import os

# The source tree this package lies in.
kRoot = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
