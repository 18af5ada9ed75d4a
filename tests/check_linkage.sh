#!/usr/bin/env bash
# check_linkage.sh READELF OBJDUMP SHARED_LIBRARY UNIT_OBJECT PROCESSOR EXPORT...
#
# Checks the linked code of the four entry points with the target's tools,
# GNU binutils or LLVM's alike. On every build:
#   - the shared library's dynamic symbol table defines the EXPORT names and
#     nothing else;
#   - each entry point calls its core command once, directly, and calls
#     nothing through the PLT;
#   - on 32-bit PowerPC, the unit's calls to the core commands are relocated
#     R_PPC_LOCAL24PC (GCC) or R_PPC_REL24 (Clang), never R_PPC_PLTREL24, and
#     the unit sets up no GOT pointer.
# When the library was optimised (it holds the local symbol
# indirect_probe_optimised), also the shape of the code: no backward branch,
# exactly one call and, on 32-bit PowerPC, at most 44 instructions.
set -uo pipefail
readelf=$1 objdump=$2 library=$3 object=$4 processor=$5
shift 5
expected_exports=$(printf '%s\n' "$@" | sort -u)
here=$(dirname "$0")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
list() { tr '\n' ' ' <<<"$1" | sed 's/ $//'; }

exports=$("$here/defined_dynamic_symbols.sh" "$readelf" "$library")
if [ "$exports" = "$expected_exports" ]; then
    echo "$(basename "$library") exports $(list "$exports") and nothing else"
else
    fail "$(basename "$library") exports $(list "$exports"), expected $(list "$expected_exports") only"
fi

if "$readelf" -sW "$library" | awk '$8 ~ /indirect_probe_optimised/ { found = 1 } END { exit !found }'; then
    optimised=1
    echo "built optimised: checking the shape of the code too"
else
    optimised=
    echo "built without optimisation: not checking the shape of the code"
fi

case "$processor" in
x86_64 | i686 | i386) calls='call|callq|calll' ;;
powerpc | ppc) calls='bl|bla|blrl|bctrl' ;;
s390x) calls='brasl|bras|basr|bas' ;;
arm*) calls='bl|blx' ;;
*) echo "unknown processor $processor"; exit 2 ;;
esac
ppc32=
[[ $processor == powerpc || $processor == ppc ]] && ppc32=1

# Start and size, in hex, of each section that holds PLT entries.
plt_ranges=$("$readelf" -SW "$library" | sed -nE 's/^ *\[ *[0-9]+\] +//p' |
    awk '$1 ~ /^\.(plt|plt\.got|plt\.sec|iplt|glink)$/ { print $3, $5 }')
in_plt() {
    local address=$((16#$1)) start size
    while read -r start size; do
        [ -n "$start" ] || continue
        ((address >= 16#$start && address < 16#$start + 16#$size)) && return 0
    done <<<"$plt_ranges"
    return 1
}

disassembly=$("$objdump" -d --no-show-raw-insn "$library")
# The instructions of function $1, one a line as "ADDRESS MNEMONIC OPERANDS",
# less the alignment padding after it. GNU objdump separates the mnemonic
# from its operands with spaces, llvm-objdump with a tab.
body() {
    awk -v fn="<$1>:" '
        $2 == fn { on = 1; next }
        on && NF == 0 { exit }
        on && match($0, /^ *[0-9a-f]+:/) {
            address = substr($0, 1, RLENGTH - 1); gsub(/ /, "", address)
            rest = substr($0, RLENGTH + 1); sub(/^[ \t]+/, "", rest); sub(/[ \t]+$/, "", rest)
            mnemonic = rest; sub(/[ \t].*/, "", mnemonic)
            operands = substr(rest, length(mnemonic) + 1); sub(/^[ \t]+/, "", operands)
            line[++n] = address " " mnemonic " " operands
            padding = mnemonic ~ /^(nop[a-z]*|int3|data16|cs)$/ ||
                (mnemonic == "xchg" && operands ~ /%ax, ?%ax/) || (mnemonic == "bcr" && operands ~ /^0,/)
            if (!padding) last = n
        }
        END { for (i = 1; i <= last; i++) print line[i] }' <<<"$disassembly"
}

# A resolved target: "0x1310 <name>" (LLVM) or "1310 <name>" (GNU).
direct_call='(0x)?([0-9a-f]+) <([^>]+)>'
for kind in Load Mult; do
    for type in f d; do
        entry=__indirect_gl${kind}TransposeMatrix${type}ARB
        core=__indirect_gl${kind}Matrix${type}
        code=$(body "$entry")
        [ -n "$code" ] || { fail "$entry not found"; continue; }
        count=$(grep -c . <<<"$code")
        branch_within="(0x)?([0-9a-f]+) <$entry(\+0x[0-9a-f]+)?>"

        # Every call, as its target's name; and each one that does not go
        # straight to a function of the library.
        targets=() bad=()
        while read -r address mnemonic operands; do
            [[ $mnemonic =~ ^($calls)$ ]] || continue
            if [[ $operands =~ $direct_call && $operands != *'*'* ]]; then
                target=${BASH_REMATCH[2]} name=${BASH_REMATCH[3]}
                if [[ $name == "$entry"* ]]; then
                    bad+=("$mnemonic to itself at $target (a GOT pointer set-up)")
                elif [[ $name == *@plt* || $name == *plt_call* || $name == *plt_pic32* ]] || in_plt "$target"; then
                    bad+=("$name through the PLT")
                fi
                targets+=("$name")
            else
                bad+=("$mnemonic $operands (indirect)")
                targets+=("indirect")
            fi
        done <<<"$code"
        [ ${#bad[@]} -eq 0 ] || fail "$entry calls $(printf '%s; ' "${bad[@]}")"
        cores=$(printf '%s\n' "${targets[@]}" | grep -c '^__indirect_')
        own=$(printf '%s\n' "${targets[@]}" | grep -c "^$core\$")
        [ "$cores" -eq 1 ] && [ "$own" -eq 1 ] ||
            fail "$entry calls $core $own times and core commands $cores times, not $core once"
        if [ -n "$ppc32" ] && grep -qE '^[0-9a-f]+ bcl ' <<<"$code"; then
            fail "$entry sets up a GOT pointer (bcl)"
        fi
        found="$count instructions, ${#targets[@]} call$([ ${#targets[@]} -eq 1 ] || echo s) ($(list "$(printf '%s\n' "${targets[@]}")"))"
        [ ${#bad[@]} -gt 0 ] || found+=", all direct"

        if [ -n "$optimised" ]; then
            backward=$(while read -r address mnemonic operands; do
                if [[ $operands =~ $branch_within ]] &&
                    ((16#${BASH_REMATCH[2]} <= 16#$address)); then
                    echo "$address -> ${BASH_REMATCH[2]}"
                fi
            done <<<"$code")
            [ -z "$backward" ] || fail "$entry branches backward: $(list "$backward")"
            [ ${#targets[@]} -eq 1 ] || fail "$entry makes ${#targets[@]} calls, not one"
            if [ -n "$ppc32" ] && [ "$count" -gt 44 ]; then
                fail "$entry has $count instructions, more than 44"
            fi
            [ -n "$backward" ] || found+=", no backward branch"
        fi
        echo "$entry: $found"
    done
done

if [ -n "$ppc32" ]; then
    # The relocations of the code; debug information refers to the core
    # commands too, by address.
    relocations=$("$readelf" -rW "$object" |
        awk '/^Relocation section/ { code = $3 ~ /^.\.rela?\.text/ } code')
    for core in __indirect_glLoadMatrixf __indirect_glLoadMatrixd __indirect_glMultMatrixf __indirect_glMultMatrixd; do
        types=$(awk -v s="$core" '$5 == s { print $3 }' <<<"$relocations" | sort -u)
        if [ "$types" = R_PPC_LOCAL24PC ] || [ "$types" = R_PPC_REL24 ]; then
            echo "calls to $core relocated as $types"
        else
            fail "calls to $core relocated as $(list "${types:-nothing}"), not R_PPC_LOCAL24PC or R_PPC_REL24 alone"
        fi
    done
    got=$(grep -oE 'R_PPC_REL16[A-Z_]*|R_PPC_PLTREL24|R_PPC_GOT[A-Z0-9_]*|_GLOBAL_OFFSET_TABLE_' <<<"$relocations" | sort -u)
    if [ -z "$got" ]; then
        echo "the unit refers to neither the GOT nor the PLT"
    else
        fail "the unit refers to the GOT or the PLT: $(list "$got")"
    fi
fi

if [ "$failures" -eq 0 ]; then
    echo "linkage: all checks passed"
else
    echo "linkage: $failures checks failed"
    exit 1
fi
