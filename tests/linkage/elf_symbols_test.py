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
        with mock.patch.object(elf_symbols, "read_symbols", return_value=read(line for _, line, _ in CASES)), \
                mock.patch.object(elf_symbols, "defined_names", return_value={"indirect_probe_load_transpose"}):
            own, _ = elf_symbols.exported("readelf", "file", ["probe.o"])
            self.assertEqual(own, ["indirect_probe_load_transpose"])


def section(index, name, type_, flags, size=16):
    return elf_symbols.Section(str(index), name, type_, 0, size, flags)


def symbol(name, type_, bind, visibility, where):
    return elf_symbols.Symbol(0, 4, type_, bind, visibility, where, name)


# A library's dynamic symbols as gold links them: the probe, and _end, which
# the linker defines; and what each object linked into it defines (None:
# its symbols cannot be read). (what, objects, its own, the linker's)
EXPORTS = [
    ("_end defined by no object is the linker's", [{"indirect_probe_load_transpose"}, {"__indirect_glLoadMatrixf"}],
     ["indirect_probe_load_transpose"], ["_end"]),
    ("_end that an object defines is the library's own, whatever its name",
     [{"indirect_probe_load_transpose"}, {"_end"}], ["_end", "indirect_probe_load_transpose"], []),
    ("an object whose symbols cannot be read leaves nothing to the linker",
     [{"indirect_probe_load_transpose"}, None], ["_end", "indirect_probe_load_transpose"], []),
]
# Which objects' symbols can be read, by their sections: (what, sections, can).
READABLE = [
    ("no ELF file (LLVM bitcode)", [], False),
    ("GCC's LTO intermediate code alone", [section(1, ".gnu.lto_.symtab.0", "PROGBITS", "E")], False),
    ("GCC's fat LTO object", [section(1, ".text", "PROGBITS", "AX"), section(2, ".gnu.lto_.symtab.0", "PROGBITS", "E")],
     True),
    ("an object without code", [section(1, ".rodata", "PROGBITS", "A")], True),
]


class Exported(unittest.TestCase):
    def test_the_linkers_symbols_are_those_no_object_defines(self):
        library = [symbol("indirect_probe_load_transpose", "FUNC", "GLOBAL", "DEFAULT", "12"),
                   symbol("_end", "NOTYPE", "GLOBAL", "DEFAULT", "17"),
                   symbol("__cxa_finalize", "FUNC", "WEAK", "DEFAULT", "UND")]
        for what, objects, own, linkers in EXPORTS:
            with self.subTest(what), mock.patch.object(elf_symbols, "read_symbols", return_value=library), \
                    mock.patch.object(elf_symbols, "defined_names", side_effect=objects):
                self.assertEqual(elf_symbols.exported("readelf", "lib.so", [f"{n}.o" for n in range(len(objects))]),
                                 (own, linkers))

    def test_an_objects_names_are_read_only_where_its_symbols_hold_them(self):
        for what, sections, can in READABLE:
            with self.subTest(what), mock.patch.object(elf_symbols, "read_sections", return_value=sections), \
                    mock.patch.object(elf_symbols, "read_symbols", return_value=[]):
                self.assertEqual(elf_symbols.defined_names("readelf", "x.o") is not None, can)


SECTIONS = [section(1, ".text", "PROGBITS", "AX"), section(2, ".note.unit", "PROGBITS", ""),
            section(3, ".text.__x86.get_pc_thunk.bx", "PROGBITS", "AXG"),
            section(4, ".gnu.debuglto_.debug_info", "PROGBITS", "E")]
UNIT = [symbol(name, "FUNC", "GLOBAL", "HIDDEN", "1") for name in elf_symbols.ENTRY_POINTS] + [
    symbol(name, "NOTYPE", "GLOBAL", "HIDDEN", "UND") for name in elf_symbols.CORE_COMMANDS]
LTO_MARKER = ("NOTYPE", "WEAK", "HIDDEN", "PROGBITS E")
# What the unit's object defines beside the entry points, with the kinds
# allowed: (what, symbol, allowed, the failure's words or None).
BESIDE = [
    ("a global _end in a section that is not loaded", symbol("_end", "OBJECT", "GLOBAL", "DEFAULT", "2"),
     {elf_symbols.PIC_HELPER}, "defines _end (OBJECT GLOBAL DEFAULT PROGBITS) beside"),
    ("a weak default function named as the reference's",
     symbol("reference_glLoadTransposeMatrixfARB", "FUNC", "WEAK", "DEFAULT", "1"), {LTO_MARKER},
     "defines reference_glLoadTransposeMatrixfARB (FUNC WEAK DEFAULT PROGBITS AX) beside"),
    ("an absolute global", symbol("indirect_flag", "NOTYPE", "GLOBAL", "DEFAULT", "ABS"), {elf_symbols.PIC_HELPER},
     "defines indirect_flag (NOTYPE GLOBAL DEFAULT ABS) beside"),
    ("a common global", symbol("indirect_count", "OBJECT", "GLOBAL", "DEFAULT", "COM"), {elf_symbols.PIC_HELPER},
     "defines indirect_count (OBJECT GLOBAL DEFAULT COM) beside"),
    ("a PC thunk's name, exported", symbol("__x86.get_pc_thunk.bx", "FUNC", "GLOBAL", "DEFAULT", "3"),
     {elf_symbols.PIC_HELPER}, "defines __x86.get_pc_thunk.bx (FUNC GLOBAL DEFAULT PROGBITS AXG) beside"),
    ("i686's PC thunk", symbol("__x86.get_pc_thunk.bx", "FUNC", "GLOBAL", "HIDDEN", "3"), {elf_symbols.PIC_HELPER},
     None),
    ("GCC's LTO marker, named by its file", symbol("unit.cpp.2e732643", "NOTYPE", "WEAK", "HIDDEN", "4"),
     {LTO_MARKER}, None),
]


class UnitObject(unittest.TestCase):
    def test_what_it_defines_beside_the_entry_points_is_allowed_by_its_kind(self):
        for what, extra, allowed, words in BESIDE:
            with self.subTest(what):
                _, failures = elf_symbols.check_unit_object(UNIT + [extra], SECTIONS, allowed, set(), "as allowed")
                if words is None:
                    self.assertEqual(failures, [])
                else:
                    self.assertTrue(any(words in f for f in failures), failures)


if __name__ == "__main__":
    unittest.main()
