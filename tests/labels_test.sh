#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# labels_test.sh CTEST BUILD_DIR: every test of the build carries exactly
# one of the labels a packager's run chooses by (unit, linkage, packaging,
# tooling), so that `ctest -LE tooling`, say, leaves out just the project's
# own tooling tests and nothing falls between the labels.
set -uo pipefail
ctest=$1 build=$2
labels=(unit linkage packaging tooling)
count() { "$ctest" --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: //p'; }
total=$(count)
[ -n "$total" ] && [ "$total" -gt 0 ] || { echo "FAIL: ctest -N lists no tests in $build"; exit 1; }
failed=0 sum=0
for label in "${labels[@]}"; do
    n=$(count -L "^$label\$")
    echo "$label: $n tests"
    sum=$((sum + n))
done
unlabelled=$("$ctest" --test-dir "$build" -N -LE "^($(IFS='|'; echo "${labels[*]}"))\$" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
    echo "FAIL: tests with none of the labels ${labels[*]}:" $unlabelled
    failed=1
fi
if [ "$sum" -ne "$total" ]; then
    echo "FAIL: the labels count $sum tests, the build has $total: a test carries more than one of them"
    failed=1
fi
exit $failed
