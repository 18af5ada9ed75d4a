#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# packages_test.sh SOURCE_DIR: off Debian, with no dpkg-query on the PATH,
# the scripts' need() says so once and goes on, however often it is called.
set -uo pipefail
source_dir=$1
bash=$(command -v bash)
output=$(PATH=/nonexistent "$bash" -c '. "$1/scripts/packages.sh" && need cmake g++ && need googletest && echo went on' \
    packages_test "$source_dir" 2>&1)
said=$(grep -c 'no dpkg-query' <<<"$output")
if [ "$said" -eq 1 ] && grep -qx 'went on' <<<"$output"; then
    echo "without dpkg-query: said so once and went on"
else
    echo "FAIL: without dpkg-query need() printed:"
    echo "$output"
    exit 1
fi
