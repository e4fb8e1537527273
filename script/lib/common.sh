# Shared by the scripts in script/: the project root, and installing what a
# fresh Debian machine lacks.
VESKARD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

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
    command -v "$command" >/dev/null 2>&1 || { echo "Installing $*" >&2; veskard_apt_install "$@"; }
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

veskard_test_tools() {
    veskard_build_tools
    veskard_sign_tools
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

# A quiet Wine prefix of the project's own, made once.
veskard_wine_prefix() {
    export WINEPREFIX=$VESKARD_ROOT/build/wineprefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    # Waits for the new prefix to be written out; a prefix made before needs
    # no wait (its server may linger some seconds after the last run).
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        local log=$WINEPREFIX/../wineprefix.log
        # With Linux's address randomisation off, as standIn/wineHost.py
        # runs every Wine program: a 64-bit heap placed at random may cover
        # the address Wine needs for the data Windows shares with processes.
        WINEDEBUG=fixme-all setarch -R wineboot -i >"$log" 2>&1 || true
        wineserver -w || true
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            echo "Wine could not make its prefix $WINEPREFIX; wineboot said:" >&2
            cat "$log" >&2
            return 1
        fi
    fi
}

# The table of host releases, cmake/releases.txt, as cmake/releases.py reads
# it for every script and test:
#   veskard_releases          every release, on one line
#   veskard_tags [RELEASE]    the tags of the modules of RELEASE (of every
#                             release when none is given), one a line: NN.x64
#                             for x86-64, NN for i386; fails when the table
#                             holds no such release
#   veskard_native_releases   the releases of the native build, on one line
#   veskard_years RELEASE     the product years of RELEASE (2021 to 2024)
veskard_release_facts() {
    veskard_need python3 python3
    python3 "$VESKARD_ROOT/cmake/releases.py" "$@"
}
veskard_releases() { veskard_release_facts releases; }
veskard_tags() { veskard_release_facts tags "$@"; }
veskard_native_releases() { veskard_release_facts native; }
veskard_years() { veskard_release_facts years "$1"; }
