#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# unit_alone_test.sh SOURCE_DIR WORK_DIR READELF TARGET CXX CC [EMULATOR...]
#
# indirect_transpose_matrix.cpp as an integrator adds it to a C library's
# own build, without this project's flags: compiled by CXX with -fPIC alone,
# at -O0 and at -O2, its object defines the four entry points and refers to
# the four core commands, all hidden by their own declarations, and to
# nothing else: it needs no C++ runtime, so CC alone links it into a C
# program with core commands of its own, which then runs. And it compiles at
# its least standard, C++17, with warnings as errors. TARGET is the
# compiler's --target, or empty.
set -euo pipefail
source=$1 work=$2 readelf=$3 target=$4 cxx=$5 cc=$6
shift 6
emulator=("$@")
target_flag=()
[ -z "$target" ] || target_flag=(--target="$target")
unit=$source/indirect/indirect_transpose_matrix.cpp
consumer=$source/tests/consumer

step=starting
# A failing command names the step, and what failed in it: the command, or
# what a helper below says failed.
failed=
trap 'echo "FAIL: $step: \"${failed:-$BASH_COMMAND}\" exited with status $?"' ERR
# prefixed PREFIX COMMAND...: runs COMMAND, each line it prints after PREFIX.
# Not a pipe into sed, whose failure report would name sed: a failure here
# names COMMAND.
prefixed() {
    local prefix=$1 status=0
    shift
    "$@" >"$work/output" || status=$?
    sed "s/^/$prefix/" "$work/output"
    [ $status -eq 0 ] || { failed="$*"; return $status; }
}
rm -rf "$work"
mkdir -p "$work"

for level in -O0 -O2; do
    step="compiling the unit with $level -fPIC and no other flag"
    "$cxx" "${target_flag[@]}" "$level" -fPIC -c "$unit" -o "$work/unit$level.o" 2>"$work/unit$level.log"
    step="checking what the $level object defines and refers to"
    prefixed "$level -fPIC: " "$source/tests/linkage/elf_symbols.py" "$readelf" "$work/unit$level.o" --unit
    step="linking the $level object into a C program with $cc alone"
    "$cc" "${target_flag[@]}" -I"$source/indirect" "$consumer/own_core_main.c" "$consumer/own_core.c" \
        "$work/unit$level.o" -o "$work/program$level"
    step="running the C program built with the $level object"
    "${emulator[@]}" "$work/program$level" >/dev/null
    echo "$level -fPIC: linked by $(basename "$cc") alone, and ran"
done

step="compiling the unit at C++17, its least standard, with warnings as errors"
"$cxx" "${target_flag[@]}" -std=c++17 -Wall -Wextra -Wpedantic -Werror -O2 -fPIC -c "$unit" -o "$work/unit17.o"
echo "-std=c++17 -Wall -Wextra -Wpedantic -Werror: compiled"
