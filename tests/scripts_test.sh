#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts_test.sh SOURCE_DIR: scripts/test as its user meets it, in a clone of
# the scripts alone whose cmake, ctest and dpkg-query are stand-ins that note
# each call and do what the case plans for a preset: fail at configure, hang
# in ctest with a child of their own (as ctest waits on qemu), or leave a
# process behind. Checks: --help and -h, the target list against the README's
# table and the test presets, a name given twice, a configure, build or
# ctest that fails after an earlier run passed, no tests found, a skipped test, a second run while one runs,
# SIGTERM and SIGINT, and the lock after a run that left a process behind.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
clone=$work/clone
export FAKE=$work/fake
mkdir -p "$clone/scripts" "$work/bin" "$FAKE"
cp "$source_dir/scripts/test" "$source_dir/scripts/packages.sh" "$clone/scripts/"

# stop_left: stops every process the stand-ins started that is still there,
# whatever the script left behind.
stop_left() {
    local pid
    for pid in $(cat "$FAKE"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null; done
}
trap 'stop_left; rm -rf "$work"' EXIT

cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
printf 'install ok installed'
EOF
# cmake --preset P, cmake --build --preset P ..., ctest --preset P ...
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
step=configure
[ "$(basename "$0")" = ctest ] && step=ctest
[ "$1" = --build ] && { step=build; shift; }
preset=$2
echo "$step $preset" >>"$FAKE/calls"
case "$step $(cat "$FAKE/plan.$preset" 2>/dev/null)" in
"configure configure-fails" | "build build-fails")
    echo "Error: no compiler"
    exit 1
    ;;
"ctest ctest-fails")
    echo "90% tests passed, 1 tests failed out of 10"
    echo "	  7 - transpose_test (Failed)"
    exit 8
    ;;
"ctest no-tests")
    echo "No tests were found!!!"
    exit 0
    ;;
"ctest skips")
    echo "100% tests passed, 0 tests failed out of 3"
    printf 'The following tests did not run:\n\t 82 - consumer_meson (Skipped)\n'
    exit 0
    ;;
"ctest hangs")
    sleep 300 &
    echo "$$ $!" >"$FAKE/$preset.pid"
    wait
    ;;
"ctest leaves-a-process")
    sleep 300 </dev/null >/dev/null 2>&1 &
    echo "$!" >"$FAKE/$preset.pid"
    ;;
esac
[ "$step" != ctest ] || echo "100% tests passed, 0 tests failed out of 3"
EOF
ln -s cmake "$work/bin/ctest"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"
export PATH=$work/bin:$PATH

failures=0
ok() { echo "ok: $1"; }
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
# fresh PRESET=PLAN...: a clone with no build folder, no calls noted, and
# these plans.
fresh() {
    local plan
    stop_left
    rm -rf "$clone/build" "${FAKE:?}"/*
    for plan in "$@"; do echo "${plan#*=}" >"$FAKE/plan.${plan%%=*}"; done
}
# run ARGUMENT...: scripts/test in the clone, its output in $out, its exit
# status in $status; thirty seconds at most.
run() {
    out=$(timeout 30 "$clone/scripts/test" "$@" 2>&1)
    status=$?
}
# start ARGUMENT...: scripts/test in the background, in a process group of
# its own as a shell with job control starts it (so SIGINT reaches it), its
# output in $FAKE/started.out; $started is its process id.
start() {
    set -m
    "$clone/scripts/test" "$@" >"$FAKE/started.out" 2>&1 &
    started=$!
    set +m
}
# until_there FILE...: waits up to thirty seconds for the files.
until_there() {
    local file missing
    for _ in $(seq 300); do
        missing=
        for file in "$@"; do [ -e "$file" ] || missing=1; done
        [ -n "$missing" ] || return 0
        sleep 0.1
    done
    return 1
}
# until_gone PID...: waits up to thirty seconds for the processes to end.
until_gone() {
    local _
    for _ in $(seq 300); do
        kill -0 "$@" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}
calls() { grep -cx "$1" "$FAKE/calls" 2>/dev/null; }

# The usage, and the same targets in the script, in the README's table and
# among the test presets.
for option in --help -h; do
    fresh
    run "$option"
    listed=$(sed -n '/^targets/,$p' <<<"$out" | sed -n 's/^  \([a-z0-9-]*\)$/\1/p' | sort)
    if [ $status -eq 0 ] && grep -q '^usage: scripts/test' <<<"$out" && [ -n "$listed" ] && [ ! -e "$FAKE/calls" ]; then
        ok "$option: the usage and the targets, exit status 0, nothing run"
    else
        fail "$option: exit status $status, printed:"
        echo "$out"
    fi
done
in_readme=$(sed -n '/^## Targets/,/^## /s/^| `\([a-z0-9-]*\)` |.*/\1/p' "$source_dir/README.md" | sort)
presets=$(python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["testPresets"]:
    if not p.get("hidden"): print(p["name"])' "$source_dir/CMakePresets.json" | sort)
if [ -n "$listed" ] && [ "$listed" = "$in_readme" ] && [ "$listed" = "$presets" ]; then
    ok "--help lists the README's table of targets, which are the test presets"
else
    fail "the targets differ: --help, the README's table, the test presets:"
    diff3 <(echo "$listed") <(echo "$in_readme") <(echo "$presets")
fi

# A name given twice runs once, where it was first given.
fresh
run host debug host
summary=$(grep -E '^(host|debug):' <<<"$out" | cut -d: -f1 | tr '\n' ' ')
if [ $status -eq 0 ] && [ "$(calls 'configure host')" -eq 1 ] && [ "$summary" = "host debug " ]; then
    ok "host debug host: host configured once, summary lines host, debug"
else
    fail "host debug host: exit status $status, host configured $(calls 'configure host') times, printed:"
    echo "$out"
fi

# A step that fails is a failure, named, whatever an earlier run left, and a
# skipped test is said apart from the passed ones: plan, whether the run
# must fail, and a line it prints.
while IFS='|' read -r plan must_fail expected; do
    fresh host="$plan"
    mkdir -p "$clone/build"
    echo "100% tests passed, 0 tests failed out of 65" >"$clone/build/host.log"
    echo 0 >"$clone/build/host.status"
    run host
    if [ $((status != 0)) = "$must_fail" ] && grep -qxF "$expected" <<<"$out"; then
        ok "$plan after a run that passed: exit status $status, printed '$expected'"
    else
        fail "$plan after a run that passed: exit status $status, printed:"
        echo "$out"
    fi
done <<'EOF'
configure-fails|1|host: FAILED at its configure (exit status 1, see build/host.log)
build-fails|1|host: FAILED at its build (exit status 1, see build/host.log)
ctest-fails|1|host: 9 passed, 0 skipped, 1 failed; FAILED (ctest exited with status 8, see build/host.log)
ctest-fails|1|    7 - transpose_test (Failed)
no-tests|1|host: FAILED (exit status 0, no counts from ctest; see build/host.log)
skips|0|host: 2 passed, 1 skipped, 0 failed
EOF

# A second run in the same clone is refused at once, whatever its targets.
fresh host=hangs
start host
if until_there "$FAKE/host.pid"; then
    run debug
    if [ $status -ne 0 ] && grep -q 'already running' <<<"$out" && [ "$(calls 'configure debug')" -eq 0 ]; then
        ok "a second run while one runs: refused, exit status $status: $out"
    else
        fail "a second run while one runs: exit status $status, debug configured $(calls 'configure debug') times, printed:"
        echo "$out"
    fi
else
    fail "the first run's ctest never started"
fi
kill -TERM "$started" 2>/dev/null
until_gone "$started"

# SIGTERM or SIGINT stops the script, every target's processes with it, and
# it exits with a failure; the next run is not refused. Where this test
# itself was started with SIGINT ignored, so is the script, which cannot
# trap it then.
for signal in TERM INT; do
    if [ $signal = INT ] && [ -n "$(trap -p INT)" ]; then
        echo "skipped: SIGINT, ignored where this test runs"
        continue
    fi
    fresh host=hangs debug=hangs
    start host debug
    if ! until_there "$FAKE/host.pid" "$FAKE/debug.pid"; then
        fail "SIG$signal: the targets' ctest never started"
        continue
    fi
    read -ra children < <(cat "$FAKE/host.pid" "$FAKE/debug.pid" | tr '\n' ' ')
    kill -"$signal" "$started"
    if ! until_gone "$started"; then
        fail "SIG$signal: scripts/test still runs thirty seconds after it"
        continue
    fi
    wait "$started"
    status=$?
    if [ $status -ne 0 ] && until_gone "${children[@]}"; then
        ok "SIG$signal: exit status $status, the targets' processes stopped"
    else
        fail "SIG$signal: exit status $status, still running: $(ps -o pid=,args= -p "${children[*]}" | tr '\n' ';')"
        cat "$FAKE/started.out"
    fi
    fresh
    run host
    [ $status -eq 0 ] || fail "SIG$signal: the run after it: exit status $status: $out"
done

# A process that a target leaves behind does not hold the lock.
fresh host=leaves-a-process
run host
first=$status
run debug
if [ $first -eq 0 ] && [ $status -eq 0 ]; then
    ok "a process left behind by a target: the next run goes ahead"
else
    fail "a process left behind by a target: exit status $first, then $status: $out"
fi

[ $failures -eq 0 ]
