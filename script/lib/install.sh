# Installing what a fresh Debian machine lacks, once a run.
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
