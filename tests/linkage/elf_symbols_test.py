#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""elf_symbols_test.py: the symbol reader on the lines that each readelf and
linker prints, read by what the fields say rather than by column."""

import subprocess
import sys
import unittest
from unittest import mock

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import elf_symbols  # noqa: E402 (after the line above)

HEADER = "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
# Each line as a tool printed it, and what it must read as:
# (type, bind, visibility, section, name).
CASES = [
    ("GNU, a defined function",
     "     7: 0000000000001cc9    43 FUNC    GLOBAL DEFAULT   15 indirect_probe_load_transpose",
     ("FUNC", "GLOBAL", "DEFAULT", "15", "indirect_probe_load_transpose")),
    ("GNU, an undefined symbol with its version",
     "     4: 0000000000000000   450 FUNC    GLOBAL DEFAULT  UND __cxa_finalize@GLIBC_2.2.5 (3)",
     ("FUNC", "GLOBAL", "DEFAULT", "UND", "__cxa_finalize")),
    ("mold, an IFUNC as its system's own type",
     "     5: 0000000000000000   265 <OS specific>: 10 GLOBAL DEFAULT  UND memcpy@GLIBC_2.14 (4)",
     ("<OS specific>: 10", "GLOBAL", "DEFAULT", "UND", "memcpy")),
    ("a binding of the system's own",
     "     9: 0000000000001000    16 FUNC    <OS specific>: 10 DEFAULT   12 unique_one",
     ("FUNC", "<OS specific>: 10", "DEFAULT", "12", "unique_one")),
    ("64-bit PowerPC, a local entry noted after the visibility",
     "     3: 0000000000000000     0 FUNC    GLOBAL DEFAULT [<localentry>: 8]   UND memcpy@GLIBC_2.17 (2)",
     ("FUNC", "GLOBAL", "DEFAULT", "UND", "memcpy")),
    ("a size printed in hex",
     "    12: 0000000000004000 0x186a0 OBJECT  LOCAL  DEFAULT   24 big_table",
     ("OBJECT", "LOCAL", "DEFAULT", "24", "big_table")),
    ("LLVM, a hidden undefined symbol in an object",
     "     5: 00000000     0 NOTYPE  GLOBAL HIDDEN   UND __indirect_glLoadMatrixf",
     ("NOTYPE", "GLOBAL", "HIDDEN", "UND", "__indirect_glLoadMatrixf")),
]


def read(lines):
    out = HEADER + "".join(line + "\n" for line in lines)
    done = subprocess.CompletedProcess([], 0, stdout=out, stderr="")
    with mock.patch.object(elf_symbols.subprocess, "run", return_value=done):
        return elf_symbols.read_symbols("readelf", "file")


class ReadSymbols(unittest.TestCase):
    def test_every_field_read_by_what_it_says(self):
        for what, line, expected in CASES:
            with self.subTest(what):
                (symbol,) = read([line])
                self.assertEqual((symbol.type, symbol.bind, symbol.visibility, symbol.section, symbol.name), expected)

    def test_a_local_entry_point_as_each_tool_notes_it(self):
        """64-bit PowerPC's st_other: GNU prints the offset, LLVM the bits
        (3 in bits 5-7: two instructions); a function with one entry point
        has none."""
        for note, offset in (("[<localentry>: 8]", 8), ("[<other: 0x60>]", 8), ("[<other: 0x40>]", 4), ("", 0)):
            with self.subTest(note):
                (symbol,) = read([f"    58: 0000000000000cc0   196 FUNC    LOCAL  DEFAULT {note}  10 core"])
                self.assertEqual(elf_symbols.local_entry(symbol), offset)

    def test_the_symbol_without_a_name_is_no_symbol(self):
        self.assertEqual(read(["     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND "]), [])

    def test_exports_are_defined_and_not_local(self):
        with mock.patch.object(elf_symbols, "read_symbols", return_value=read(line for _, line, _ in CASES)):
            own, _ = elf_symbols.exported("readelf", "file")
            self.assertEqual(own, ["indirect_probe_load_transpose", "unique_one"])


if __name__ == "__main__":
    unittest.main()
