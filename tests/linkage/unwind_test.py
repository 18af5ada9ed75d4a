#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""unwind_test.py: the unwind tables as GNU readelf and llvm-dwarfdump print
them, read alike; and x86-64's entry point for GLfloat on the machine under
its own rows and under rows made wrong by an edit, each failing with what
the check says of it."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import library_fixture  # noqa: E402 (after the line above)
import machine  # noqa: E402
import unwind  # noqa: E402
import x86  # noqa: E402
from machine_x86_test import LIBRARY, X86_64_F, decoded  # noqa: E402

# GCC -O2's rows for X86_64_F, as readelf --debug-dump=frames-interp prints them.
GNU = """Contents of the .eh_frame section:


00000000 0000000000000014 00000000 CIE "zR" cf=1 df=-8 ra=16
   LOC           CFA      ra    
0000000000000000 rsp+8    c-8   

00000078 0000000000000014 0000007c FDE cie=00000000 pc=0000000000001130..0000000000001191
   LOC           CFA      ra    
0000000000001130 rsp+8    c-8   
0000000000001139 rsp+80   c-8   
000000000000118d rsp+8    c-8   

"""

# The same as llvm-dwarfdump --eh-frame prints it.
LLVM = """.eh_frame contents:

00000000 00000014 00000000 CIE
  Format:                DWARF32
  Return address column: 16

  DW_CFA_def_cfa: RSP +8
  DW_CFA_offset: RIP -8

  CFA=RSP+8: RIP=[CFA-8]

00000078 00000014 0000007c FDE cie=00000000 pc=00001130...00001191
  Format:       DWARF32
  DW_CFA_advance_loc: 9
  DW_CFA_def_cfa_offset: +80

  0x1130: CFA=RSP+8: RIP=[CFA-8]
  0x1139: CFA=RSP+80: RIP=[CFA-8]
  0x118d: CFA=RSP+8: RIP=[CFA-8]

"""


def edited(old, new):
    assert old in GNU, old
    return GNU.replace(old, new)


def run(tables, every=True):
    return library_fixture.run(x86.SEMANTICS["x86_64"], "x86_64", decoded("x86_64", X86_64_F),
                               "__indirect_glLoadMatrixf", 4,
                               machine.Run(LIBRARY["x86_64"], observe=unwind.observer(tables, "x86_64", every)))


# (what, the rows, at every instruction or at calls only, what the check says; None: it passes)
CASES = [
    ("GCC's own rows", GNU, True, None),
    ("the CFA 16 bytes off", edited("1139 rsp+80 ", "1139 rsp+96 "), True,
     "the CFA is rsp+96, sp+0x18, not the caller's stack pointer sp+0x8 (1139: movups (%rdi), %xmm0)"),
    ("the CFA's row an instruction early, before the frame is made", edited("1139 rsp+80 ", "1135 rsp+80 "), True,
     "the CFA is rsp+80, sp+0x50, not the caller's stack pointer sp+0x8 (1135: sub $0x48, %rsp)"),
    ("the return address a word from where the call left it", edited("1139 rsp+80   c-8", "1139 rsp+80   c-16"),
     True, "the return address is said to be at CFA-16 (sp-0x8), which does not hold it (1139: movups"),
    ("a saved register at a slot that does not hold it",
     edited("LOC           CFA      ra    \n0000000000001130 rsp+8    c-8   \n0000000000001139 rsp+80   c-8",
            "LOC           CFA      ra    rbx\n0000000000001130 rsp+8    c-8   u\n0000000000001139 rsp+80   c-8  c-16"),
     True, "%rbx is said to be at CFA-16 (sp-0x8), which does not hold it (1139: movups"),
    ("the table ended before the code", edited("1130..0000000000001191", "1130..0000000000001189"), True,
     "no unwind table covers it (1189: add $0x48, %rsp)"),
    ("a CFA the check cannot read", edited("1139 rsp+80 ", "1139 exp    "), True,
     "the CFA's rule 'exp' cannot be read (1139: movups"),
    ("the epilogue left undescribed, at every instruction", edited("000000000000118d rsp+8    c-8   \n", ""), True,
     "the CFA is rsp+80, sp+0x50, not the caller's stack pointer sp+0x8 (118d: ret)"),
    ("the epilogue left undescribed, at calls only", edited("000000000000118d rsp+8    c-8   \n", ""), False, None),
    ("the CFA 16 bytes off, at calls only", edited("1139 rsp+80 ", "1139 rsp+96 "), False,
     "the CFA is rsp+96, sp+0x18, not the caller's stack pointer sp+0x8 (1184: call 1370"),
]


class UnwindTest(unittest.TestCase):
    def test_gnu_and_llvm_read_alike(self):
        gnu, llvm = unwind.read_gnu(GNU), unwind.read_llvm(LLVM)
        self.assertEqual(gnu, llvm)
        self.assertEqual([start for start, _ in gnu[0][1]], [0x1130, 0x1139, 0x118d])
        self.assertEqual(unwind.row_at(gnu, 0x1184), unwind.Row(("rsp", 80), {"ra": ("slot", -8)}))

    def test_cases(self):
        for what, text, every, expected in CASES:
            with self.subTest(what):
                tables = unwind.read_gnu(text)
                if expected is None:
                    self.assertIn("a return after the core call", {what for what, _ in run(tables, every)})
                else:
                    with self.assertRaises(machine.Failed) as failed:
                        run(tables, every)
                    self.assertIn(expected, str(failed.exception))


if __name__ == "__main__":
    unittest.main()
