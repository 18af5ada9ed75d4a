#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# any_path_test.sh CMAKE CTEST SOURCE_DIR WORK_DIR CC CXX CFLAGS CXXFLAGS LDFLAGS
#
# The whole suite from a copy of the sources and a build folder whose names
# hold spaces, built with the compilers and flags given: a path quoted
# nowhere, or matched as one word, fails here.
set -euo pipefail
cmake=$1 ctest=$2 source=$3 work=$4 cc=$5 cxx=$6 cflags=$7 cxxflags=$8 ldflags=$9
step=starting
trap 'echo "FAIL: $step: \"$BASH_COMMAND\" exited with status $?"' ERR
rm -rf "$work"
copy="$work/a clone with spaces/indirect sources" build="$work/a clone with spaces/build folder"
mkdir -p "$copy"
step="copying the sources, but for their build folders and git's"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
step="configuring"
CFLAGS=$cflags CXXFLAGS=$cxxflags LDFLAGS=$ldflags "$cmake" -S "$copy" -B "$build" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINDIRECT_WERROR=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; false; }
step="building"
"$cmake" --build "$build" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; false; }
step="running the suite"
"$ctest" --test-dir "$build" -j 2 --output-on-failure
echo "the whole suite passed from '$copy', built in '$build'"
