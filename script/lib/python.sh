# The project's Python package, python/veskard, for every Python program the
# scripts run, as the build gives it to its own: python3 -P -m veskard.releases
# (-P: the package is never looked for in the folder the user is in).
export PYTHONPATH=$VESKARD_ROOT/python${PYTHONPATH:+:$PYTHONPATH}

# veskard_python MODULE ARG...: asks the package, python3 -P -m veskard.MODULE
# ARG..., deaf to interrupts, as Python's start-up would print a trace of
# one; the script that asks hears them.
veskard_python() {
    veskard_need python3 python3
    (veskard_hold_interrupts; exec python3 -P -m "veskard.$1" "${@:2}")
}

# The table of host releases, cmake/releases.txt, as veskard.releases reads
# it for every script and test:
#   veskard_releases          every release, on one line
#   veskard_tags [RELEASE]    the tags of the modules of RELEASE (of every
#                             release when none is given), one a line: NN.x64
#                             for x86-64, NN for i386; fails when the table
#                             holds no such release
#   veskard_native_releases   the releases of the native build, on one line
#   veskard_years RELEASE     the product years of RELEASE (2021 to 2024)
veskard_release_facts() { veskard_python releases "$@"; }
veskard_releases() { veskard_release_facts releases; }
veskard_tags() { veskard_release_facts tags "$@"; }
veskard_native_releases() { veskard_release_facts native; }
veskard_years() { veskard_release_facts years "$1"; }
