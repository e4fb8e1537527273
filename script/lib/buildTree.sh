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
