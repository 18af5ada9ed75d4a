# SPDX-License-Identifier: MIT
# packages.sh: need PACKAGE...: makes sure Debian packages are installed,
# installing the missing ones when run as root. Sourced by the scripts.
# Where there is no dpkg-query (not Debian), it says so once and goes on
# with what is installed; a missing tool then shows when the build needs it.

apt_updated=
no_dpkg_said=
need() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        if [ -z "$no_dpkg_said" ]; then
            echo "no dpkg-query, so not checking or installing Debian packages: going on with what is installed" >&2
            no_dpkg_said=1
        fi
        return 0
    fi
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: ${missing[*]} (run as root, or apt-get install them)" >&2
        return 1
    fi
    if [ -z "$apt_updated" ]; then
        apt-get update -qq
        apt_updated=1
    fi
    echo "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# packages_for PRESET: the Debian packages that building and testing a
# preset needs: a compiler, GoogleTest (its sources, or for
# gtest-package its installed build), Python and Unicorn's Python module for
# check_linkage and its emulator, and for the
# host's consumer tests meson and pkg-config; for a cross target its GCC
# toolchain, whose libraries and binutils Clang uses too, and qemu-user;
# lld, gold or mold for the builds they link. The presets that run the
# linkage proof's own tests (those no flag changes) also get every
# processor's C driver, binutils and C library, and qemu-user: the
# emulator's tests build and run each processor's code, and read its hook;
# and LLVM's binutils, with which check_linkage's tests read objects too.
packages_for() {
    local consumers="meson ninja-build pkg-config" base="cmake make python3 python3-unicorn"
    local processors="gcc-i686-linux-gnu gcc-aarch64-linux-gnu gcc-arm-linux-gnueabihf gcc-powerpc-linux-gnu
        gcc-powerpc64le-linux-gnu gcc-riscv64-linux-gnu gcc-s390x-linux-gnu gcc-mips64el-linux-gnuabi64
        libc6-i386-cross libc6-armhf-cross libc6-powerpc-cross libc6-s390x-cross libc6-mips64el-cross qemu-user llvm"
    case "$1" in
    host) echo $base g++ gcc googletest $consumers $processors ;;
    debug | distro-host | pg) echo $base g++ gcc googletest $consumers ;;
    gold) echo $base g++ gcc binutils googletest $consumers ;;
    mold | mold-debug) echo $base g++ gcc mold googletest $consumers ;;
    clang-thinlto) echo $base clang llvm lld googletest $consumers ;;
    asan | tsan) echo $base g++ gcc googletest $processors ;;
    clang) echo $base clang llvm googletest $consumers $processors ;;
    gtest-package) echo $base g++ gcc libgtest-dev libgmock-dev $consumers ;;
    powerpc-linux-gnu-clang | powerpc-linux-gnu-clang-ssp)
        echo $base clang llvm googletest g++-powerpc-linux-gnu qemu-user ;;
    powerpc-linux-gnu-debug | distro-powerpc-linux-gnu) echo $base googletest g++-powerpc-linux-gnu qemu-user ;;
    i686-linux-gnu-sse2-debug) echo $base googletest g++-i686-linux-gnu qemu-user ;;
    powerpc-linux-gnu | i686-linux-gnu | s390x-linux-gnu | arm-linux-gnueabihf | aarch64-linux-gnu | \
        riscv64-linux-gnu | powerpc64le-linux-gnu | mips64el-linux-gnuabi64)
        echo $base googletest "g++-$1" qemu-user ;;
    distro-aarch64-linux-gnu) echo $base googletest g++-aarch64-linux-gnu qemu-user ;;
    arm-linux-gnueabihf-marm | aarch64-linux-gnu-pg | s390x-linux-gnu-pg | riscv64-linux-gnu-pg)
        echo $base googletest "g++-${1%-*}" qemu-user ;;
    *) return 1 ;;
    esac
}
