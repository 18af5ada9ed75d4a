#!/usr/bin/env bash
# check_linkage.sh READELF OBJDUMP LIBRARY UNIT_OBJECT REFERENCE_OBJECT PROCESSOR EXPORT...
#
# Checks the linked code of the four entry points with the target's tools,
# GNU binutils or LLVM's alike, against the code of a reference built into
# the same library with the same flags (tests/linkage_reference.cpp): the
# same transposition as plain copies, a null test and one call. What the
# reference does beyond that is the flags' own (a stack protector's canary
# and failure call, a GOT pointer for it), and an entry point may do it too;
# nothing else. On every build:
#   - the library's dynamic symbol table defines the EXPORT names and nothing
#     else, but for the symbols that the linker defines itself;
#   - each entry point calls its core command once, directly, and makes no
#     other call that its reference does not make (through the PLT, through
#     the GOT, or to the library's own code alike);
#   - it sets up a GOT pointer only where its reference does;
#   - on 32-bit PowerPC, the unit's calls to the core commands are relocated
#     R_PPC_LOCAL24PC (GCC) or R_PPC_REL24 (Clang), never R_PPC_PLTREL24, and
#     the unit refers to the GOT or the PLT only as the reference does.
# When the library was optimised (it holds the local symbol
# indirect_probe_optimised), also the shape of the code: no backward branch
# that the reference does not have and, on 32-bit PowerPC, no more
# instructions than the reference.
# Exit status 77 (skipped) on a processor whose instructions it does not know.
set -uo pipefail
readelf=$1 objdump=$2 library=$3 object=$4 reference_object=$5 processor=$6
shift 6
expected_exports=$(printf '%s\n' "$@" | sort -u)
here=$(dirname "$0")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
list() { tr '\n' ' ' <<<"$1" | sed 's/ $//'; }

# Per processor: the call instructions, an instruction that sets up a GOT
# pointer (beside a call to the function itself, Clang's way on PowerPC), and
# one that reaches global data relative to the code (where no GOT pointer is
# needed for it).
got_setup='^$' global_data='^$' ppc32=
case "$processor" in
x86_64 | amd64) call_mnemonics='call|callq' global_data='\(%rip\)' ;;
i?86 | x86) call_mnemonics='call|calll' got_setup='^call[l]? .*<__x86\.get_pc_thunk\.' ;;
aarch64 | arm64) call_mnemonics='bl|blr' global_data='^adrp ' ;;
arm*) call_mnemonics='bl|blx' global_data='\[pc' ;;
powerpc | ppc) call_mnemonics='bl|bla|blrl|bctrl' got_setup='^bcl ' ppc32=1 ;;
powerpc64* | ppc64*) call_mnemonics='bl|bla|blrl|bctrl' got_setup='^addis r2, ?r12,' global_data='^addis r[0-9]+, ?r2,' ;;
riscv64) call_mnemonics='call|jal|jalr' global_data='^auipc ' ;;
s390x) call_mnemonics='brasl|bras|basr|bas' global_data='^larl ' ;;
mips64*) call_mnemonics='jal|jalr|jalrc|bal|balc|jialc' got_setup='^(lui gp,|daddu gp, ?gp, ?t9)' global_data='\(gp\)' ;;
*)
    echo "skipped: no call, PLT or GOT patterns for processor '$processor'"
    exit 77
    ;;
esac

exports=$("$here/defined_dynamic_symbols.sh" "$readelf" "$library")
set_aside=$("$here/defined_dynamic_symbols.sh" "$readelf" "$library" --linker-defined)
if [ "$exports" = "$expected_exports" ]; then
    echo "$(basename "$library") exports $(list "$exports") and nothing else"
else
    fail "$(basename "$library") exports $(list "$exports"), expected $(list "$expected_exports") only"
fi
[ -z "$set_aside" ] ||
    echo "set aside from the exports: $(list "$set_aside"), which the linker defines itself in the libraries it links"

if "$readelf" -sW "$library" | awk '$8 ~ /indirect_probe_optimised/ { found = 1 } END { exit !found }'; then
    optimised=1
    echo "built optimised: checking the shape of the code too"
else
    optimised=
    echo "built without optimisation: not checking the shape of the code"
fi

# Start and size, in hex, of each section that holds PLT entries.
plt_ranges=$("$readelf" -SW "$library" | sed -nE 's/^ *\[ *[0-9]+\] +//p' |
    awk '$1 ~ /^\.(plt|plt\.got|plt\.sec|iplt|glink|MIPS\.stubs)$/ { print $3, $5 }')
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

# analyse FUNCTION: reads its code into
#   count      its instructions;
#   calls      each call, as the name of what it reaches: a function of the
#              library by name, "NAME through the PLT", "NAME through the GOT"
#              (an indirect call through a named slot), "a call to itself" (a GOT
#              pointer set-up) or "an indirect call";
#   got        the instruction that sets up a GOT pointer, if any;
#   data       the first instruction that reaches global data, if any;
#   backward   its backward branches, "FROM -> TO" one a line.
# A resolved target: "0x1310 <name>" (LLVM) or "1310 <name>" (GNU).
direct_call='(0x)?([0-9a-f]+) <([^>+]+)(\+0x[0-9a-f]+)?>'
analyse() {
    local fn=$1 code address mnemonic operands target name
    local within="(0x)?([0-9a-f]+) <$fn(\+0x[0-9a-f]+)?>"
    code=$(body "$fn")
    count=$(grep -c . <<<"$code")
    calls=()
    got= data= backward=
    while read -r address mnemonic operands; do
        [ -n "$address" ] || continue
        if [ -z "$got" ] && grep -qE -- "$got_setup" <<<"$mnemonic $operands"; then
            got="$mnemonic $operands"
        fi
        if [[ ! $mnemonic =~ ^($call_mnemonics)$ ]]; then
            if [ -z "$data" ] && grep -qE -- "$global_data" <<<"$mnemonic $operands"; then
                data=$(tr -s " \t" "  " <<<"$mnemonic $operands")
            fi
            if [[ $operands =~ $within ]] && ((16#${BASH_REMATCH[2]} <= 16#$address)); then
                backward+="$address -> ${BASH_REMATCH[2]}"$'\n'
            fi
            continue
        fi
        if [[ $operands =~ $direct_call ]]; then
            target=${BASH_REMATCH[2]} name=${BASH_REMATCH[3]}
            name=${name%%@*} name=${name%\$plt}
            if [[ $operands == *'*'* ]]; then
                calls+=("$name through the GOT")
            elif [ "$name" = "$fn" ]; then
                calls+=("a call to itself")
                [ -n "$got" ] || got="$mnemonic to itself"
            elif [[ $name == *plt_call* || $name == *plt_pic32* ]] || in_plt "$target"; then
                name=${name##*plt_call.} name=${name##*plt_pic32.}
                calls+=("$name through the PLT")
            else
                calls+=("$name")
            fi
        else
            calls+=("an indirect call")
        fi
    done <<<"$code"
}

# without_one ITEM LIST...: LIST, one a line, less the first ITEM in it.
without_one() {
    local item=$1 taken= x
    shift
    for x in "$@"; do
        if [ -z "$taken" ] && [ "$x" = "$item" ]; then taken=1; else echo "$x"; fi
    done
}

for kind in Load Mult; do
    for type in f d; do
        entry=__indirect_gl${kind}TransposeMatrix${type}ARB
        reference=reference_gl${kind}TransposeMatrix${type}ARB
        core=__indirect_gl${kind}Matrix${type}
        analyse "$reference"
        if [ "$count" -eq 0 ]; then
            fail "$reference not found"
            continue
        fi
        reference_count=$count reference_got=$got reference_data=$data reference_backward=$backward
        reference_calls=("${calls[@]}")
        analyse "$entry"
        if [ "$count" -eq 0 ]; then
            fail "$entry not found"
            continue
        fi

        # Take the core command out of both lists once; what is left of the
        # entry point's calls must each be one that the reference makes too.
        mapfile -t extra < <(without_one "$core" "${calls[@]}")
        own=$((${#calls[@]} - ${#extra[@]}))
        cores=$(printf '%s\n' "${calls[@]}" | grep -c '^__indirect_')
        mapfile -t left < <(without_one "$core" "${reference_calls[@]}")
        unmatched=() set_aside=()
        for call in "${extra[@]}"; do
            mapfile -t rest < <(without_one "$call" "${left[@]}")
            if [ ${#rest[@]} -lt ${#left[@]} ]; then
                set_aside+=("$call")
                left=("${rest[@]}")
            else
                unmatched+=("$call")
            fi
        done
        if [ "$own" -eq 1 ] && [ "$cores" -eq 1 ]; then
            found="calls $core once, directly"
        else
            found="calls $(printf '%s, ' "${calls[@]}" | sed 's/, $//')"
            [ ${#calls[@]} -gt 0 ] || found="makes no call"
            fail "$entry calls $core directly $own times and core commands $cores times, not $core once"
        fi
        [ ${#unmatched[@]} -eq 0 ] ||
            fail "$entry calls $(printf '%s; ' "${unmatched[@]}" | sed 's/; $//'), which the reference does not"
        if [ -n "$got" ] && [ -z "$reference_got" ]; then
            fail "$entry sets up a GOT pointer ($got), which the reference does not"
        fi
        if [ -n "$data" ] && [ -z "$reference_data" ]; then
            fail "$entry reaches global data ($data), which the reference does not"
        fi

        found="$count instructions (the reference: $reference_count), $found"
        if [ ${#set_aside[@]} -gt 0 ]; then
            found+="; set aside as the flags': $(printf '%s, ' "${set_aside[@]}" | sed 's/, $//') (the reference makes the same calls)"
        fi
        if [ -n "$got" ] && [ -n "$reference_got" ]; then
            found+="; set aside as the flags': a GOT pointer ($got; the reference sets one up too)"
        fi
        if [ -n "$data" ] && [ -n "$reference_data" ]; then
            found+="; set aside as the flags': global data ($data; the reference reaches it too)"
        fi
        if [ -n "$optimised" ]; then
            if [ -n "$backward" ] && [ -z "$reference_backward" ]; then
                fail "$entry branches backward: $(list "$backward")"
            elif [ -z "$backward" ]; then
                found+="; no backward branch"
            else
                found+="; set aside as the flags': backward branches, as in the reference"
            fi
            if [ -n "$ppc32" ] && [ "$count" -gt "$reference_count" ]; then
                fail "$entry has $count instructions, more than the reference's $reference_count"
            fi
        fi
        echo "$entry: $found"
    done
done

# The relocations of an object's code, "TYPE SYMBOL" one a line; empty when
# the object holds no machine code (an LTO object without fat code, or LLVM
# bitcode). Debug information refers to the core commands too, by address,
# so only the code's relocations count.
code_relocations() {
    "$readelf" -rW "$1" 2>/dev/null |
        awk '/^Relocation section/ { code = $3 ~ /^.\.rela?\.text/; next } code && $3 ~ /^R_/ { print $3, $5 }'
}
holds_code() {
    "$readelf" -SW "$1" 2>/dev/null | sed -nE 's/^ *\[ *[0-9]+\] +//p' |
        awk '$1 ~ /^\.text/ && $2 == "PROGBITS" && $5 !~ /^0+$/ { found = 1 } END { exit !found }'
}

if [ -n "$ppc32" ]; then
    if ! holds_code "$object"; then
        echo "$(basename "$object") holds no machine code, only LTO's intermediate code: its relocations are" \
            "not checked; the checks of the linked code above carry the proof"
    else
        relocations=$(code_relocations "$object")
        for core in __indirect_glLoadMatrixf __indirect_glLoadMatrixd __indirect_glMultMatrixf __indirect_glMultMatrixd; do
            types=$(awk -v s="$core" '$2 == s { print $1 }' <<<"$relocations" | sort -u)
            if [ "$types" = R_PPC_LOCAL24PC ] || [ "$types" = R_PPC_REL24 ]; then
                echo "calls to $core relocated as $types"
            else
                fail "calls to $core relocated as $(list "${types:-nothing}"), not R_PPC_LOCAL24PC or R_PPC_REL24 alone"
            fi
        done
        got_or_plt='^R_PPC_(REL16|PLTREL24|GOT)'
        ours=$(grep -E "$got_or_plt" <<<"$relocations" | sort -u)
        theirs=$(code_relocations "$reference_object" | grep -E "$got_or_plt" | sort -u)
        beyond=$(comm -23 <(echo "$ours") <(echo "$theirs") | grep .)
        if [ -n "$beyond" ]; then
            fail "the unit refers to the GOT or the PLT beyond what the reference does: $(list "$beyond")"
        elif [ -z "$ours" ]; then
            echo "the unit refers to neither the GOT nor the PLT"
        else
            echo "the unit refers to the GOT or the PLT only as the reference does, for the flags: $(list "$ours")"
        fi
    fi
fi

if [ "$failures" -eq 0 ]; then
    echo "linkage: all checks passed"
else
    echo "linkage: $failures checks failed"
    exit 1
fi
