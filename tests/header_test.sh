#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# header_test.sh INCLUDE_DIR TARGET CC CXX CFLAGS CXXFLAGS
#
# indirect.h as the first include of a C file at C99, C11 and C17 and of a
# C++ file at C++11 to C++20, compiled by CC and CXX with -pedantic-errors
# and warnings as errors: no standard's extension may slip in, and no other
# header may have to come first. At each standard its compile-time check must
# still work: a true condition compiles, and a false one stops the compile
# where it is written. TARGET is the compilers' --target, or empty.
set -euo pipefail
include=$1 target=$2 cc=$3 cxx=$4
read -ra cflags <<<"$5"
read -ra cxxflags <<<"$6"
target_flag=()
[ -z "$target" ] || target_flag=(--target="$target")

# compile COMPILER LANGUAGE STANDARD CONDITION: a file that includes
# indirect.h, then checks CONDITION with the header's own check.
compile() {
    local compiler=$1 language=$2 standard=$3 condition=$4 flags
    if [ "$language" = c ]; then flags=("${cflags[@]}"); else flags=("${cxxflags[@]}"); fi
    printf '#include "indirect.h"\nINDIRECT_STATIC_ASSERT(%s, "the condition");\n' "$condition" |
        "$compiler" "${target_flag[@]}" "${flags[@]}" -x "$language" -std="$standard" -pedantic-errors \
            -Wall -Wextra -Werror -I"$include" -fsyntax-only - 2>&1
}

failed=0
for case in "$cc c c99" "$cc c c11" "$cc c c17" \
    "$cxx c++ c++11" "$cxx c++ c++14" "$cxx c++ c++17" "$cxx c++ c++20"; do
    read -r compiler language standard <<<"$case"
    name="$(basename "$compiler") -std=$standard"
    if ! output=$(compile "$compiler" "$language" "$standard" "sizeof(GLfloat) == 4"); then
        echo "FAIL: $name: indirect.h as the first include did not compile:"
        echo "$output"
        failed=1
    elif output=$(compile "$compiler" "$language" "$standard" "sizeof(GLfloat) == 8"); then
        echo "FAIL: $name: a false compile-time check compiled"
        failed=1
    elif ! grep -q '^<stdin>:2:' <<<"$output"; then
        echo "FAIL: $name: a false compile-time check stopped the compile elsewhere than where it is written:"
        echo "$output"
        failed=1
    else
        echo "$name -pedantic-errors: indirect.h compiles first, and a false check stops it"
    fi
done
exit $failed
