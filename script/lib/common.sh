# What every script in script/ sources: the project root, and the library,
# a file a job:
#   interrupts.sh  interrupts, the cleanup list, veskard_fail/veskard_ensure
#   python.sh      the Python package (PYTHONPATH, veskard_python) and the
#                  release table
#   install.sh     installing what a fresh Debian machine lacks
#   wine.sh        the project's Wine prefix
#   buildTree.sh   building a tree under its lock
#   names.sh       the file names Windows takes
# place.sh (all-or-nothing placing) and sign.sh (signing) are sourced by the
# scripts that need them, and source this file.
# Sourced once, by whichever file comes first.
[ -z "${veskard_library:-}" ] || return 0
veskard_library=1
VESKARD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$VESKARD_ROOT/script/lib/interrupts.sh"
source "$VESKARD_ROOT/script/lib/python.sh"
source "$VESKARD_ROOT/script/lib/install.sh"
source "$VESKARD_ROOT/script/lib/wine.sh"
source "$VESKARD_ROOT/script/lib/buildTree.sh"
source "$VESKARD_ROOT/script/lib/names.sh"
