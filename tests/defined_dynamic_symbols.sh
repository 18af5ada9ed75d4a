#!/usr/bin/env bash
# defined_dynamic_symbols.sh READELF FILE [--linker-defined]
#
# Prints, one a line and sorted, the names that FILE exports: the global and
# weak symbols that its dynamic symbol table defines, without their versions.
# (Some linkers also put local section symbols there; they export nothing.)
# The symbols that a linker defines itself in every library it links (gold's
# _edata, _end and __bss_start; ARM's __bss_start__ and the like) are not the
# library's and are left out; with --linker-defined, only they are printed.
# Reads the output of GNU readelf and of llvm-readelf alike, and the note
# that 64-bit PowerPC adds to a function's visibility ("[<localentry>: 8]").
set -euo pipefail
readelf=$1 file=$2 select=${3:-}
linker_defined='^(_edata|_end|__bss_start|__bss_start__|_bss_end__|__bss_end__|__end__)$'
grep_mode=-v
[ "$select" != --linker-defined ] || grep_mode=
"$readelf" --dyn-syms -W "$file" | sed -E 's/ \[<localentry>: [0-9]+\]//' |
    awk '$1 ~ /^[0-9]+:$/ && NF >= 8 && $5 != "LOCAL" && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' |
    sort -u | { grep $grep_mode -E "$linker_defined" || true; }
