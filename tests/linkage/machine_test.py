#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""machine_test.py: entry points as objdump prints them, run on the abstract
machine by their processor's semantics: the shapes that must be proven, and
wrong units, each with what the machine must say of it."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import check_linkage_test  # noqa: E402
import machine  # noqa: E402

CORE = "__indirect_glLoadMatrixf"
CALL = f"bl 2000 <{CORE}>"


def ppc32(element=None, before_call=(), epilogue=None):
    """A 32-bit PowerPC GLfloat entry point: the null test, a frame, the 16
    words at their transposed places (ELEMENT: k -> the lines that fill
    element k instead), the call and the return."""
    element = element or {}
    lines = ["mr. r9, r3", "beqlr", "stwu r1, -80(r1)", "mflr r0", "stw r0, 84(r1)"]
    for k in range(16):
        lines += element.get(k, [f"lwz r10, {4 * (4 * (k % 4) + k // 4)}(r9)", f"stw r10, {8 + 4 * k}(r1)"])
    lines += list(before_call) + ["addi r3, r1, 8", CALL]
    return lines + (epilogue or ["lwz r0, 84(r1)", "addi r1, r1, 80", "mtlr r0", "blr"])


# (what, key, lines, what the machine must say: None where it proves them).
# A key with " canary" runs as where the reference checks a canary.
CASES = [
    ("the transposition as 16 word copies", "powerpc", ppc32(), None),
    ("element 4 from m[5]", "powerpc", ppc32({4: ["lwz r10, 20(r9)", "stw r10, 24(r1)"]}),
     "element 4 holds bytes 20 to 23 of the matrix, not m[1]"),
    ("a zero in element 4", "powerpc", ppc32({4: ["li r10, 0", "stw r10, 24(r1)"]}),
     "element 4 holds bytes of c, not m[1]"),
    ("a byte of the frame, the saved link register, in element 4", "powerpc",
     ppc32({4: ["lwz r10, 84(r1)", "stw r10, 24(r1)"]}), "element 4 holds bytes of in, not m[1]"),
    ("element 4 left unwritten", "powerpc", ppc32({4: []}), "element 4 holds bytes of nothing written"),
    ("m[1] over the caller's back chain", "powerpc",
     ppc32(before_call=["lwz r11, 0(r1)", "lwz r10, 4(r9)", "stw r10, 0(r11)"]),
     "a store at sp+0x0 in its caller's frame"),
    ("a store below the stack pointer", "powerpc", ppc32(before_call=["stw r10, -4(r1)"]),
     "below the stack pointer"),
    ("a store into the matrix", "powerpc", ppc32(before_call=["stw r10, 0(r9)"]), "a store into the matrix"),
    ("a read past m[15]", "powerpc", ppc32({15: ["lwz r10, 64(r9)", "stw r10, 68(r1)"]}),
     "reads bytes 64 to 67 of the matrix"),
    ("a read before m[0]", "powerpc", ppc32(before_call=["lwz r10, -4(r9)"]), "reads bytes -4 to -1"),
    ("an address taken from the matrix", "powerpc", ppc32(before_call=["lwz r11, 4(r9)", "lwz r10, 0(r11)"]),
     "an address through r11, which holds data"),
    ("a branch on a matrix word", "powerpc",
     ppc32(before_call=["lwz r11, 4(r9)", "cmpwi r11, 4660", "beq {last}"]),
     "decides on something other than the matrix's address or the canary"),
    ("the stack pointer 16 bytes low at the return", "powerpc",
     ppc32(epilogue=["lwz r0, 84(r1)", "addi r1, r1, 64", "mtlr r0", "blr"]), "returns with the stack pointer at sp-0x10"),
    ("a preserved register not restored", "powerpc", ppc32(before_call=["li r31, 0"]), "returns with r31 not as it came in"),
    ("a return elsewhere", "powerpc", ppc32(epilogue=["addi r1, r1, 80", "blr"]), "returns elsewhere than to its caller"),
    ("no null test", "powerpc", ["mr r9, r3"] + ppc32()[2:], "returns without testing the matrix's address for null"),
    ("the core command through the PLT", "powerpc",
     ppc32()[:-5] + [f"bl 3000 <{CORE}@plt>"] + ppc32()[-4:], "through the PLT"),
    ("no canary check where the reference has one", "powerpc canary", ppc32(),
     "returns after writing the array without checking the canary"),
]


def run(key, lines):
    """What the machine says of LINES, or None where it proves them."""
    processor = check_linkage.PROCESSORS[key.split()[0]]
    _, instructions = check_linkage_test.code(lines, processor)
    decoder = check_linkage.DECODERS[key.split()[0]]
    decoded = [decoder.decode(i, key.split()[0]) for i in instructions]
    try:
        machine.run(decoder.SEMANTICS[key.split()[0]], key.split()[0], decoded, CORE, 4,
                    needs_canary=key.endswith(" canary"))
    except machine.Failed as failed:
        return str(failed)
    return None


class Machine(unittest.TestCase):
    def test_each_entry_point_as_it_must_be_judged(self):
        for what, key, lines, expected in CASES:
            with self.subTest(what):
                said = run(key, lines)
                if expected is None:
                    self.assertIsNone(said)
                else:
                    self.assertIsNotNone(said, "it was proven")
                    self.assertIn(expected, said)


if __name__ == "__main__":
    unittest.main()
