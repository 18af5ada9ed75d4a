#!/usr/bin/env bash
# check_linkage.sh READELF OBJDUMP SHARED_LIBRARY UNIT_OBJECT PROCESSOR
#
# Checks the linked code of the four entry points with the target's own
# binutils: no __indirect_ name in the dynamic symbol table, one call each,
# straight to its core command (never through the PLT), and no backward
# branch. On 32-bit PowerPC also: calls relocated R_PPC_LOCAL24PC, no GOT
# pointer set up, and at most 44 instructions per entry point.
set -uo pipefail
readelf=$1 objdump=$2 library=$3 object=$4 processor=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exported=$("$readelf" --dyn-syms -W "$library" | grep -o '__indirect_[A-Za-z]*' | sort -u)
[ -z "$exported" ] || fail "exported from $(basename "$library"): $exported"

case "$processor" in
x86_64 | i686 | i386) call='call' ;;
powerpc | ppc) call='bl' ;;
s390x) call='brasl|basr|bras' ;;
arm*) call='bl|blx' ;;
*) echo "unknown processor $processor"; exit 2 ;;
esac

disassembly=$("$objdump" -d --no-show-raw-insn "$library")
# The instructions of function $1, less the alignment padding after it.
body() {
    awk -v fn="<$1>:" '
        $2 == fn { on = 1; next }
        on && NF == 0 { exit }
        on { line[++n] = $0; if ($0 !~ /\t(nop|xchg +%ax,%ax|cs nopw|data16|int3)/) last = n }
        END { for (i = 1; i <= last; i++) print line[i] }' <<<"$disassembly"
}

for kind in Load Mult; do
    for type in f d; do
        entry=__indirect_gl${kind}TransposeMatrix${type}ARB
        core=__indirect_gl${kind}Matrix${type}
        code=$(body "$entry")
        [ -n "$code" ] || { fail "$entry not found"; continue; }
        count=$(grep -c . <<<"$code")
        calls=$(grep -E $'^ *[0-9a-f]+:\t('"$call"')[[:space:]]' <<<"$code" | grep -o '<[^>]*>' || true)
        [ "$calls" = "<$core>" ] || fail "$entry calls $(tr '\n' ' ' <<<"${calls:-nothing}"), not <$core> alone"
        backward=$(sed -nE "s/^ *([0-9a-f]+):.* ([0-9a-f]+) <$entry(\+0x[0-9a-f]+)?>.*/\1 \2/p" <<<"$code" |
            while read -r here target; do
                [ $((16#$target)) -gt $((16#$here)) ] || echo "$here -> $target"
            done)
        [ -z "$backward" ] || fail "$entry branches backward: $backward"
        if [[ $processor == powerpc || $processor == ppc ]]; then
            grep -qE $'\tbcl[ \t]' <<<"$code" && fail "$entry sets up a GOT pointer"
            [ "$count" -le 44 ] || fail "$entry has $count instructions, more than 44"
        fi
        echo "$entry: $count instructions, one direct call to $core, no backward branch"
    done
done

if [[ $processor == powerpc || $processor == ppc ]]; then
    relocations=$("$readelf" -rW "$object")
    for core in __indirect_glLoadMatrixf __indirect_glLoadMatrixd __indirect_glMultMatrixf __indirect_glMultMatrixd; do
        types=$(awk -v s="$core" '$5 == s { print $3 }' <<<"$relocations" | sort -u)
        [ "$types" = R_PPC_LOCAL24PC ] || fail "calls to $core relocated as ${types:-nothing}, not R_PPC_LOCAL24PC"
    done
    grep -qE 'R_PPC_REL16|_GLOBAL_OFFSET_TABLE_|R_PPC_PLTREL24' <<<"$relocations" &&
        fail "the unit refers to the GOT or the PLT"
fi

[ "$failures" -eq 0 ] && echo "linkage: all checks passed" || exit 1
