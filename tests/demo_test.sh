#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# demo_test.sh [EMULATOR...] DEMO: the demo's command line, case by case:
# what it accepts, what it refuses with status 2, that a signalling NaN
# reaches each core command unchanged, that no line ends in a space and that
# an output it cannot write is an error.
set -uo pipefail
demo=("$@")
identity=(0 0 0 0 1 0 0 0 0 1 0 0 0 0 1) # m1..m15 of the identity
failures=0

# status, a text the output must hold, then the arguments.
cases=(
    "2|argument 1 is out of range for GLdouble: '1e400'|1e400 ${identity[*]}"
    "2|argument 1 is out of range for GLfloat: '1e39'|1e39 ${identity[*]}"
    "2|argument 2 is out of range for GLfloat: '-0x1p200'|--bits -0x1p200 ${identity[*]}"
    "2|argument 1 is not a number: 'x'|x ${identity[*]}"
    "2|argument 1 is not a number: '1abc'|1abc ${identity[*]}"
    "2|argument 1 is not a number: '-1abc'|-1abc ${identity[*]}"
    "2|argument 2 is not a number: '-.5e'|--bits -.5e ${identity[*]}"
    "2|expected 16 numbers, got 2|1 2"
    "2|unknown option '--frob'|--frob"
    "2|unknown option '-x'|-x ${identity[*]}"
    "0|usage: transpose_demo|--help"
    "0|usage: transpose_demo|-h"
    "0|point (1, 2, 3, 1) becomes (-1, 2, 3, 1)|-1 ${identity[*]}"
    "0|point (1, 2, 3, 1) becomes (inf, 2, 3, 1)|inf ${identity[*]}"
    "0|point (1, 2, 3, 1) becomes (0, 2, 3, 1)|1e-400 ${identity[*]}"
    "0|point (1, 2, 3, 1) becomes (21, 42, 63, 1)|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r status text args <<<"$c"
    # shellcheck disable=SC2086 # the arguments are words
    output=$("${demo[@]}" $args 2>&1)
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" <<<"$output"; then
        echo "FAIL: '$args': status $got, expected $status with \"$text\"; printed:"
        echo "$output"
        failures=$((failures + 1))
    fi
done

# The usage asked for goes to standard output.
for option in --help -h; do
    if ! "${demo[@]}" "$option" 2>/dev/null | grep -q '^usage: transpose_demo'; then
        echo "FAIL: $option: no usage on standard output"
        failures=$((failures + 1))
    fi
done

# With --bits, the first element of the array at each core command, the
# first cell of the middle grid, in the line under the grids' titles.
at_core=$("${demo[@]}" --bits snan "${identity[@]}" |
    awk '/^gl/ { title = NR + 1 } NR == title + 1 { print $5 }' | tr '\n' ' ')
expected="0x7fa00000 0x7fa00000 0x7ff4000000000000 0x7ff4000000000000 "
if [ "$at_core" != "$expected" ]; then
    echo "FAIL: signalling NaNs at the core commands: $at_core, expected $expected"
    failures=$((failures + 1))
fi

# Every line as it stands: no padding at the end.
trailing=$("${demo[@]}" | grep -c ' $')
if [ "$trailing" -ne 0 ]; then
    echo "FAIL: $trailing lines end in a space"
    failures=$((failures + 1))
fi

# A full device: the write fails, and the demo says so and fails too.
if [ -w /dev/full ]; then
    output=$("${demo[@]}" 2>&1 >/dev/full)
    got=$?
    if [ "$got" -eq 0 ] || ! grep -qF 'cannot write the output' <<<"$output"; then
        echo "FAIL: writing to /dev/full: status $got, printed: $output"
        failures=$((failures + 1))
    fi
fi

[ "$failures" -eq 0 ] && echo "demo: $((${#cases[@]} + 5)) cases passed" || exit 1
