#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# configure_test.sh CMAKE SOURCE_DIR WORK_DIR CC CXX
#
# What a configure of the project on its own makes of what it is given, as
# a packager or a user gives it, case by case: the build type and flags the
# unit is compiled with (from compile_commands.json), the status line that
# says so, the flags of the one C source (tests/c_header_test.c) where
# tests are configured, and whether any test is configured. With no build
# type, flags given are the whole story for their language, and a language
# given none gets RelWithDebInfo's; with neither, RelWithDebInfo. BUILD_TESTING=OFF
# configures no test, with neither GoogleTest nor Python to be found. The
# documents go to share/doc/indirect unless CMAKE_INSTALL_DOCDIR is given.
# BUILD_SHARED_LIBS with no RPATH leaves the tests able to start.
set -uo pipefail
cmake=$1 source=$2 work=$3 cc=$4 cxx=$5
rm -rf "$work"
mkdir -p "$work"
unset CFLAGS CXXFLAGS LDFLAGS CMAKE_BUILD_TYPE

failed=0 case=0
# The -O options and -DNDEBUG the compile command of SOURCE carries, in
# order; - where it has none. The source's path ends in a quote, escaped
# where the path holds a space.
compiled_with() {
    local flags
    flags=$(grep -F '"command"' "$1/compile_commands.json" | grep -F -e "/$2\"" -e "/$2\\\"" |
        grep -oE -- ' (-O[^ ]*|-DNDEBUG)' | tr -d ' ' | tr '\n' ' ' | sed 's/ $//')
    echo "${flags:--}"
}
# environment|configure options|a status line|the unit's -O options|C's|tests
while IFS='|' read -r environment options status flags c_flags tests; do
    case=$((case + 1))
    dir=$work/$case
    # shellcheck disable=SC2086 # words
    env $environment "$cmake" -S "$source" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DINDIRECT_BUILD_EXAMPLES=OFF $options >"$dir.log" 2>&1
    result=$?
    name="${environment:+$environment }cmake ${options}"
    got_flags=$(compiled_with "$dir" indirect/indirect_transpose_matrix.cpp)
    got_c_flags=$(compiled_with "$dir" tests/c_header_test.c)
    got_tests=$(cd "$dir" && ctest -N | sed -n 's/^Total Tests: //p')
    # A build type given: the project says nothing of build types.
    said=$(grep -oE -- 'No CMAKE_BUILD_TYPE[^.]*' "$dir.log")
    some=none
    [ "${got_tests:-0}" -eq 0 ] || some=some
    if [ $result -ne 0 ] || [ "$said" != "$status" ] || [ "$got_flags" != "$flags" ] ||
        [ "$got_c_flags" != "$c_flags" ] || [ "$some" != "$tests" ]; then
        echo "FAIL: $name: status $result, said '$said' (not '$status'), the unit compiled with '$got_flags'" \
            "(not '$flags'), C with '$got_c_flags' (not '$c_flags'), ${got_tests:-no} tests (not $tests); printed:"
        cat "$dir.log"
        failed=1
    else
        echo "$name: said '$said'; the unit compiled with '$got_flags', C with '$got_c_flags'; tests: $got_tests"
    fi
done <<'CASES'
||No CMAKE_BUILD_TYPE and no flags given: building RelWithDebInfo|-O2 -DNDEBUG|-O2 -DNDEBUG|some
CFLAGS=-O3 CXXFLAGS=-O3||No CMAKE_BUILD_TYPE: compiling with the flags given (CMAKE_C_FLAGS and CMAKE_CXX_FLAGS) alone|-O3|-O3|some
CXXFLAGS=-O3||No CMAKE_BUILD_TYPE: compiling with the flags given (CMAKE_CXX_FLAGS) alone, and C with RelWithDebInfo's flags, as none were given for it|-O3|-O2 -DNDEBUG|some
CFLAGS=-O3||No CMAKE_BUILD_TYPE: compiling with the flags given (CMAKE_C_FLAGS) alone, and C++ with RelWithDebInfo's flags, as none were given for it|-O2 -DNDEBUG|-O3|some
|-DCMAKE_CXX_FLAGS=-O1|No CMAKE_BUILD_TYPE: compiling with the flags given (CMAKE_CXX_FLAGS) alone, and C with RelWithDebInfo's flags, as none were given for it|-O1|-O2 -DNDEBUG|some
CFLAGS=-O3 CXXFLAGS=-O3|-DCMAKE_BUILD_TYPE=None||-O3|-O3|some
CXXFLAGS=-Os|-DCMAKE_BUILD_TYPE=Release||-Os -O3 -DNDEBUG|-O3 -DNDEBUG|some
|-DBUILD_TESTING=OFF -DINDIRECT_GOOGLETEST_SOURCE=/nonexistent -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON|No CMAKE_BUILD_TYPE and no flags given: building RelWithDebInfo|-O2 -DNDEBUG|-|none
|-DBUILD_TESTING=ON|No CMAKE_BUILD_TYPE and no flags given: building RelWithDebInfo|-O2 -DNDEBUG|-O2 -DNDEBUG|some
CASES

# Where LICENSE and CHANGELOG.md go: the package's name, unless given; and
# nowhere with INDIRECT_INSTALL_DOCS=OFF.
for given in "" -DCMAKE_INSTALL_DOCDIR=share/doc/mine -DINDIRECT_INSTALL_DOCS=OFF; do
    case=$((case + 1))
    dir=$work/$case
    # shellcheck disable=SC2086 # none or one word
    "$cmake" -S "$source" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DINDIRECT_BUILD_TESTS=OFF \
        -DINDIRECT_BUILD_EXAMPLES=OFF $given >"$dir.log" 2>&1 || { cat "$dir.log"; failed=1; continue; }
    case $given in
    *DOCDIR=*) expected=${given#*=} ;;
    *DOCS=OFF) expected= ;;
    *) expected=share/doc/indirect ;;
    esac
    # The directory of the install rule that LICENSE is listed under.
    went=$(awk -F'"' '/TYPE FILE FILES/ { dir = $2 } /\/LICENSE"$/ { print dir }' "$dir/cmake_install.cmake" |
        sed 's|^\${CMAKE_INSTALL_PREFIX}/||')
    if [ "$went" = "$expected" ]; then
        echo "${given:-no option}: the documents go to ${expected:-no directory}"
    else
        echo "FAIL: ${given:-no option}: the documents go to '${went}', not '${expected}':"
        grep -F 'TYPE FILE FILES' "$dir/cmake_install.cmake"
        failed=1
    fi
done
# A packager's BUILD_SHARED_LIBS with no RPATH at all (Fedora's %cmake with
# _cmake_skip_rpath): the GoogleTest built in the tree stays static, so a
# test program starts where nothing tells the loader where the build's
# libraries are.
case=$((case + 1))
dir=$work/$case
if "$cmake" -S "$source" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DINDIRECT_BUILD_EXAMPLES=OFF \
    -DBUILD_SHARED_LIBS=ON -DCMAKE_SKIP_RPATH=ON >"$dir.log" 2>&1 &&
    "$cmake" --build "$dir" --target indirect_transpose_test --parallel >>"$dir.log" 2>&1 &&
    "$dir/tests/transpose_test" >>"$dir.log" 2>&1; then
    echo "BUILD_SHARED_LIBS=ON CMAKE_SKIP_RPATH=ON: transpose_test starts and passes"
else
    echo "FAIL: BUILD_SHARED_LIBS=ON CMAKE_SKIP_RPATH=ON: transpose_test did not build, start or pass:"
    tail -20 "$dir.log"
    failed=1
fi
exit $failed
