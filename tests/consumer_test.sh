#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR SOURCE_DIR WORK_DIR READELF MODE
#   MODE package:      installs BUILD_DIR into a staging prefix, then builds
#                      tests/consumer against it with find_package
#   MODE subdirectory: builds tests/consumer with the sources added by
#                      add_subdirectory
# Either way the consumer's shared library must work and export no
# __indirect_ name.
set -euo pipefail
build=$1 source=$2 work=$3 readelf=$4 mode=$5
rm -rf "$work"
if [ "$mode" = package ]; then
    cmake --install "$build" --prefix "$work/stage" >/dev/null
    configure=(-DCMAKE_PREFIX_PATH="$work/stage")
else
    configure=(-DINDIRECT_SOURCE_DIR="$source" -DINDIRECT_BUILD_TESTS=OFF -DINDIRECT_BUILD_EXAMPLES=OFF)
fi
cmake -S "$source/tests/consumer" -B "$work/build" "${configure[@]}" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/consumer_main"
exported=$("$readelf" --dyn-syms -W "$work/build/libconsumer.so" | grep -o '__indirect_[A-Za-z]*' || true)
[ -z "$exported" ] || { echo "libconsumer.so exports: $exported"; exit 1; }
echo "libconsumer.so exports no __indirect_ name"
