# Shared by the scripts in script/: the project root, and installing what a
# fresh Debian machine lacks.
VESKARD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The project's Python package, python/veskard, for every Python program the
# scripts run, as the build gives it to its own: python3 -P -m veskard.releases
# (-P: the package is never looked for in the folder the user is in).
export PYTHONPATH=$VESKARD_ROOT/python${PYTHONPATH:+:$PYTHONPATH}

# Interrupts. After veskard_on_interrupt SCRIPT, SIGINT, SIGTERM and SIGHUP
# end the script with 130, 143 or 129 (as does a command that one of them
# ended), after veskard_cleanup, which a script may define, and one line:
# "SCRIPT: interrupted; $veskard_interrupted_state".
veskard_interrupted_state="nothing was changed"
veskard_cleanup() { :; }
veskard_on_interrupt() {
    veskard_interrupt_script=$1
    # The line goes where the script's errors go, also when the interrupt
    # comes while a command's own errors are sent elsewhere.
    [ -n "${veskard_stderr:-}" ] || exec {veskard_stderr}>&2
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    trap 'veskard_exit' EXIT
}
veskard_exit() {
    local status=$?
    trap '' INT TERM HUP
    veskard_cleanup
    case $status in
        129|130|143) echo "$veskard_interrupt_script: interrupted; $veskard_interrupted_state" >&"$veskard_stderr" ;;
    esac
}

veskard_apt_updated=
veskard_apt_install() {
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -z "$veskard_apt_updated" ]; then
        $sudo apt-get update -qq
        veskard_apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# veskard_need COMMAND PACKAGE...: installs the packages when COMMAND is missing.
veskard_need() {
    local command=$1
    shift
    command -v "$command" >/dev/null 2>&1 || { echo "Installing $*" >&2; veskard_apt_install "$@"; } ||
        { echo "$(basename -- "$0"): could not install $* (apt-get failed); install it and run again" >&2; return 1; }
}

veskard_build_tools() {
    veskard_need cmake cmake
    veskard_need ninja ninja-build
    veskard_need clang++ clang
    veskard_need lld-link lld
    veskard_need llvm-dlltool llvm
    veskard_need llvm-readobj llvm
    veskard_need llvm-objdump llvm
    veskard_need llvm-ar llvm
}

# Signing the modules (script/sign) and its tests.
veskard_sign_tools() {
    veskard_need osslsigncode osslsigncode
    veskard_need openssl openssl
}

# The Windows Installer package of script/package (wixl) and the tools that
# read one (msitools: msiinfo).
veskard_package_tools() {
    veskard_need wixl wixl
    veskard_need msiinfo msitools
}

veskard_test_tools() {
    veskard_build_tools
    veskard_sign_tools
    veskard_package_tools
    [ -e /usr/include/gtest/gtest.h ] || veskard_apt_install libgtest-dev libgmock-dev
    # libFuzzer and the sanitizer runtimes for the native-sanitized preset
    dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || veskard_apt_install libclang-rt-14-dev
    veskard_need python3 python3
    # The release test makes clones of its own.
    veskard_need git git
    if ! command -v wine >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
        echo "Installing Wine (wine, wine64, wine32:i386)" >&2
        local sudo=
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        # Wine's 32-bit half is an i386 package, which dpkg takes only once
        # the architecture is added: the one step that is not apt-get.
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            echo "Adding the i386 architecture to dpkg (dpkg --add-architecture i386)" >&2
            $sudo dpkg --add-architecture i386
        fi
        veskard_apt_updated=
        veskard_apt_install wine wine64 wine32:i386
    fi
}

# The project's own Wine prefix, made once. Every Wine program the project
# runs gets its environment from veskard.wineHost, which makes the prefix
# too, not from the shell.
veskard_wine_prefix() {
    veskard_need python3 python3
    WINEPREFIX=$(python3 -P -m veskard.wineHost make-prefix) && export WINEPREFIX
}

# veskard_python MODULE ARG...: asks the package, python3 -P -m veskard.MODULE
# ARG..., deaf to interrupts, as Python's start-up would print a trace of
# one; the script that asks hears them.
veskard_python() {
    veskard_need python3 python3
    (trap '' INT TERM HUP; exec python3 -P -m "veskard.$1" "${@:2}")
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

# Build trees. Every script that configures or builds a tree holds the
# tree's lock, TREE.lock beside it, meanwhile, so runs side by side wait for
# each other; one that only reads what a build writes (dist/) holds it
# shared. TREE is build/PRESET unless given.
#   veskard_lock_tree TREE [shared]     waits for the lock, saying so once
#   veskard_unlock_tree TREE
#   veskard_build_tree PRESET [-B TREE] [--target T]... [--whole-log] [--configure-once] [-DVAR=VALUE]...
#                                       configures (with --configure-once only
#                                       a tree never configured) and builds;
#                                       the output goes to TREE.log, and a
#                                       failure shows its last lines (all of
#                                       it with --whole-log) and where it is
declare -A veskard_tree_locks=()
veskard_lock_tree() {
    local tree=$1 mode=-x fd
    [ "${2:-}" != shared ] || mode=-s
    case $tree in /*) ;; *) tree=$VESKARD_ROOT/build/$tree ;; esac
    [ -z "${veskard_tree_locks[$tree]:-}" ] || return 0
    mkdir -p -- "${tree%/*}"
    exec {fd}>>"$tree.lock"
    if ! flock -n $mode $fd; then
        echo "$(basename -- "$0"): waiting for another run that builds ${tree#"$VESKARD_ROOT"/}" >&2
        flock $mode $fd
    fi
    veskard_tree_locks[$tree]=$fd
}
veskard_unlock_tree() {
    local tree=$1 fd
    case $tree in /*) ;; *) tree=$VESKARD_ROOT/build/$tree ;; esac
    fd=${veskard_tree_locks[$tree]:-}
    [ -n "$fd" ] || return 0
    exec {fd}>&-
    unset "veskard_tree_locks[$tree]"
}

veskard_build_tree() {
    local preset=$1 configure=() targets=() tree= log shown lines=15 once= home status=0
    shift
    while [ $# -gt 0 ]; do
        case $1 in
            -B) tree=$2; shift 2 ;;
            --target) targets+=(--target "$2"); shift 2 ;;
            --whole-log) lines=+1; shift ;;
            --configure-once) once=1; shift ;;
            *) configure+=("$1"); shift ;;
        esac
    done
    tree=${tree:-$VESKARD_ROOT/build/$preset}
    log=$tree.log
    shown=${tree#"$VESKARD_ROOT"/}
    veskard_lock_tree "$tree"
    # A configure that did not finish (interrupted, or run by an older script
    # that took no lock) leaves a tree that CMake would go on using as it is,
    # compiler and system included; the mark is written once one finished.
    if [ -e "$tree" ] && { [ ! -e "$tree/.veskard-configured" ] || [ ! -e "$tree/build.ninja" ]; }; then
        echo "$(basename -- "$0"): $shown was left half configured; configuring it anew" >&2
        rm -rf -- "$tree"
    fi
    # A tree kept from a copy of the sources at another path, which CMake
    # will not build again.
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$tree/CMakeCache.txt" 2>/dev/null) || home=
    if [ -n "$home" ] && [ "$(cd -- "$home" 2>/dev/null && pwd -P)" != "$(cd -- "$VESKARD_ROOT" && pwd -P)" ]; then
        echo "$(basename -- "$0"): $shown was configured for the sources in $home; configuring it anew" >&2
        rm -rf -- "$tree"
    fi
    {
        if [ -z "$once" ] || [ ! -e "$tree/.veskard-configured" ]; then
            rm -f -- "$tree/.veskard-configured"
            (cd -- "$VESKARD_ROOT" && cmake --preset "$preset" -B "$tree" ${configure[@]+"${configure[@]}"}) &&
                touch -- "$tree/.veskard-configured"
        fi &&
            cmake --build "$tree" ${targets[@]+"${targets[@]}"}
    } >"$log" 2>&1 || status=$?
    veskard_unlock_tree "$tree"
    if [ $status -ne 0 ]; then
        echo "$(basename -- "$0"): building $shown failed; $( [ "$lines" = +1 ] && echo "its output" || echo "the last lines of its output"):" >&2
        tail -n "$lines" -- "$log" | sed 's/^/    /' >&2
        echo "The whole output is in $log." >&2
    fi
    return $status
}

# veskard_windows_name_problem NAME: why Windows takes no file of that name
# (nothing, and status 1, when it takes one).
veskard_windows_name_problem() {
    local name=$1 stem
    case $name in
        *[\<\>:\"/\\\|\?\*]*) echo "it holds a character Windows allows in no file name (< > : \" / \\ | ? *)"; return 0 ;;
        *[$'\001'-$'\037']*) echo "it holds a control character"; return 0 ;;
        *. | *' ') echo "Windows drops a trailing full stop or space from a file name"; return 0 ;;
    esac
    stem=${name%%.*}
    stem=${stem^^}
    case $stem in
        CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])
            echo "$stem is a device name on Windows, in any letter case and with any extension"; return 0 ;;
    esac
    return 1
}
