#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR SOURCE_DIR WORK_DIR READELF CC CXX MODE
#
# Builds tests/consumer the way an integrator would, with the compilers CC
# and CXX, and runs it. MODE is one of
#   package:      against a staged install, with find_package;
#   subdirectory: with the project's sources added by add_subdirectory;
#   pkg-config:   consumer.c against a staged install, with a plain
#                 cc $(pkg-config --cflags indirect) ... $(pkg-config --libs --static indirect);
#   meson:        the Meson project, with dependency('indirect').
# The CMake consumers must keep their own C++11 and C11, and their shared
# library must export nothing but its own function.
set -euo pipefail
build=$1 source=$2 work=$3 readelf=$4 cc=$5 cxx=$6 mode=$7
consumer=$source/tests/consumer
rm -rf "$work"
# Exit status 77: skipped, for want of a tool the consumer builds with.
require() {
    command -v "$1" >/dev/null || { echo "no $1: skipped"; exit 77; }
}
stage() {
    cmake --install "$build" --prefix "$work/stage" >/dev/null
    export PKG_CONFIG_PATH="$work/stage/lib/pkgconfig"
}

# The one -std= option that the compile command of $1 carries.
standard_of() {
    grep -F '"command"' "$work/build/compile_commands.json" | grep -F -- "-c $consumer/$1\"" |
        grep -oE -- '-std=[^ ]+' | tr '\n' ' ' | sed 's/ $//'
}

case "$mode" in
package | subdirectory)
    if [ "$mode" = package ]; then
        stage
        configure=(-DCMAKE_PREFIX_PATH="$work/stage")
    else
        configure=(-DINDIRECT_SOURCE_DIR="$source" -DINDIRECT_BUILD_TESTS=OFF -DINDIRECT_BUILD_EXAMPLES=OFF)
    fi
    cmake -S "$consumer" -B "$work/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        "${configure[@]}" >/dev/null
    cmake --build "$work/build" >/dev/null
    "$work/build/consumer_main"
    "$work/build/consumer_c"
    for file in consumer.cpp:-std=gnu++11 consumer_main.cpp:-std=gnu++11 consumer.c:-std=gnu11; do
        found=$(standard_of "${file%%:*}")
        [ "$found" = "${file#*:}" ] || { echo "${file%%:*} compiled with '$found', not ${file#*:}"; exit 1; }
        echo "${file%%:*} compiled with $found"
    done
    exports=$("$(dirname "$0")/defined_dynamic_symbols.sh" "$readelf" "$work/build/libconsumer.so")
    [ "$exports" = consumer_translated_x ] ||
        { echo "libconsumer.so exports $(tr '\n' ' ' <<<"$exports"), not consumer_translated_x alone"; exit 1; }
    echo "libconsumer.so exports consumer_translated_x and nothing else"
    ;;
pkg-config)
    require pkg-config
    stage
    mkdir -p "$work/build"
    # shellcheck disable=SC2046 # pkg-config's output is a list of options
    "$cc" $(pkg-config --cflags indirect) -std=c11 -Wall -Wextra -Wpedantic -Werror \
        "$consumer/consumer.c" -o "$work/build/consumer_c" $(pkg-config --libs --static indirect)
    "$work/build/consumer_c"
    ;;
meson)
    require meson
    require pkg-config
    stage
    CC=$cc meson setup "$work/build" "$consumer" >/dev/null
    meson compile -C "$work/build" >/dev/null
    "$work/build/consumer_c"
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
