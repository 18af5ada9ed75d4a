#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# debian_cross_test.sh CMAKE CTEST SOURCE_DIR WORK_DIR TRIPLET PROCESSOR
#
# A cross build configured as debhelper configures one (dpkg-buildpackage
# -a ARCH): the system, the processor and the compilers on the command line,
# the multiarch libdir, Debian's flags in the environment, and no toolchain
# file or emulator of the project's. The build finds the target's qemu-user
# itself and the whole suite passes under it. Then, told of an emulator that
# is not there, the tests that run the target's programs are not registered
# and a status line says why, while check_linkage still runs, and the suite
# still passes.
set -euo pipefail
cmake=$1 ctest=$2 source=$3 work=$4 triplet=$5 processor=$6
step=starting
trap 'echo "FAIL: $step: \"$BASH_COMMAND\" exited with status $?"' ERR
rm -rf "$work"
mkdir -p "$work"
build=$work/build
debhelper=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_SYSCONFDIR=/etc
    -DCMAKE_INSTALL_LOCALSTATEDIR=/var -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON
    -DCMAKE_INSTALL_RUNSTATEDIR=/run -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_INSTALL_LIBDIR=lib/"$triplet"
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor" -DCMAKE_C_COMPILER="$triplet"-gcc
    -DCMAKE_CXX_COMPILER="$triplet"-g++ -DPKG_CONFIG_EXECUTABLE=/usr/bin/"$triplet"-pkg-config)
flags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"

# configure LOG OPTION...: configures the build, its output in LOG.
configure() {
    local log=$1
    shift
    CFLAGS=$flags CXXFLAGS=$flags LDFLAGS="-Wl,-z,relro" "$cmake" -S "$source" -B "$build" "${debhelper[@]}" "$@" \
        >"$log" 2>&1 || { cat "$log"; false; }
}
# The names of the tests configured.
tests() { "$ctest" --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p'; }

step="configuring as debhelper cross-configures for $processor"
configure "$work/configure.log"
step="reading which emulator the configure found"
grep -F "The target's programs run under " "$work/configure.log"
step="building"
"$cmake" --build "$build" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; false; }
step="running the suite under the emulator the build found"
"$ctest" --test-dir "$build" -j 2 --output-on-failure >"$work/ctest.log" 2>&1 || { cat "$work/ctest.log"; false; }
tail -n 3 "$work/ctest.log"
step="finding the target's programs among the tests run"
grep -qE 'EntryPoint[.]' <(tests)

step="configuring again, with an emulator that is not there"
configure "$work/no-emulator.log" -DINDIRECT_EMULATOR_PROGRAM=/nonexistent/qemu
step="reading why the target's tests are not registered"
grep -F "Not registering the tests that run the target's programs: there is no emulator at '/nonexistent/qemu'" \
    "$work/no-emulator.log"
step="listing the tests left"
left=$(tests)
grep -qx check_linkage <<<"$left"
if grep -E 'EntryPoint[.]|^unit_alone$|^demo_test$|^no_heap_test$' <<<"$left"; then
    echo "FAIL: without an emulator, tests that run the target's programs are registered (above)"
    exit 1
fi
step="running the tests left"
"$ctest" --test-dir "$build" -j 2 --output-on-failure >"$work/ctest-left.log" 2>&1 ||
    { cat "$work/ctest-left.log"; false; }
tail -n 3 "$work/ctest-left.log"
echo "without an emulator: $(wc -l <<<"$left") tests registered, check_linkage among them, and none that runs" \
    "the target's programs"
