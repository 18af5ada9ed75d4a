#!/usr/bin/env bash
# defined_dynamic_symbols.sh READELF FILE
#
# Prints, one a line and sorted, the names that FILE exports: the global and
# weak symbols that its dynamic symbol table defines, without their versions.
# (Some linkers also put local section symbols there; they export nothing.)
# Reads the output of GNU readelf and of llvm-readelf alike, and the note
# that 64-bit PowerPC adds to a function's visibility ("[<localentry>: 8]").
set -euo pipefail
readelf=$1 file=$2
"$readelf" --dyn-syms -W "$file" | sed -E 's/ \[<localentry>: [0-9]+\]//' |
    awk '$1 ~ /^[0-9]+:$/ && NF >= 8 && $5 != "LOCAL" && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u
