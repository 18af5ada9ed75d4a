#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""powerpc_test.py: the PowerPC decoder on lines as GNU and LLVM objdump
print them, each instruction in both tools' spellings decoding to one
record, and the lines it must refuse."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import check_linkage_test  # noqa: E402
import printed_lines  # noqa: E402
import powerpc  # noqa: E402
from records import (FLAGS_NONE, FLAGS_READ, FLAGS_SET, FLOAT, GENERAL, SPECIAL, VECTOR, Imm, Mem,  # noqa: E402
                     Operand, Reg, Target, Unknown)

PPC32, PPC64 = "powerpc", "powerpc64"
R, W, RW = (True, False), (False, True), (True, True)


def r(n, width=4):
    return Reg(f"r{n}", GENERAL, width)


def r64(n, width=8):
    return r(n, width)


def cr(n):
    return Reg(f"cr{n}", SPECIAL, 1)


def special(name, width=4):
    return Reg(name, SPECIAL, width)


def vs(n):
    return Reg(f"vs{n}", VECTOR, 16)


def at(address, name):
    return Target(address=address, name=name)


LR, CTR, PC = special("lr"), special("ctr"), special("pc")
LR64, CTR64, PC64 = special("lr", 8), special("ctr", 8), special("pc", 8)

# (what, key, the instruction as GNU and as LLVM print it, op, its operands
# as (value, (read, written)), flags, sp, condition).
CASES = [
    # Loads and stores: the access's width is the mnemonic's, the register
    # a bare number in LLVM's line because of its position.
    ("a word load", PPC32, ["lwz r9,4(r3)", "lwz 9, 4(3)"], "lwz",
     [(r(9), W), (Mem(base=r(3), disp=4, width=4), R)], FLAGS_NONE, None, None),
    ("a word store", PPC32, ["stw r9,8(r1)", "stw 9, 8(1)"], "stw",
     [(r(9), R), (Mem(base=r(1), disp=8, width=4), W)], FLAGS_NONE, None, None),
    ("a double load, into a register of its own on 32-bit PowerPC", PPC32, ["lfd f0,0(r3)", "lfd 0, 0(3)"], "lfd",
     [(Reg("f0", FLOAT, 8), W), (Mem(base=r(3), width=8), R)], FLAGS_NONE, None, None),
    ("a double store", PPC32, ["stfd f1,-16(r31)", "stfd 1, -16(31)"], "stfd",
     [(Reg("f1", FLOAT, 8), R), (Mem(base=r(31), disp=-16, width=8), W)], FLAGS_NONE, None, None),
    ("a double load, into doubleword 0 of a VSX register on 64-bit PowerPC", PPC64, ["lfd f12,8(r9)", "lfd 12, 8(9)"],
     "lfd", [(Reg("vs12", FLOAT, 8), W), (Mem(base=r64(9), disp=8, width=8), R)], FLAGS_NONE, None, None),
    ("a word into a 64-bit register, zero-extended, its address all 64 bits", PPC64,
     ["lwz r10,4(r9)", "lwz 10, 4(9)"], "lwz", [(r64(10), W), (Mem(base=r64(9), disp=4, width=4), R)],
     FLAGS_NONE, None, None),
    ("a doubleword relative to the thread pointer", PPC64, ["ld r9,-28688(r13)", "ld 9, -28688(13)"], "ld",
     [(r64(9), W), (Mem(base=r64(13), disp=-28688, width=8), R)], FLAGS_NONE, None, None),
    ("a doubleword store", PPC64, ["std r0,16(r1)", "std 0, 16(1)"], "std",
     [(r64(0), R), (Mem(base=r64(1), disp=16, width=8), W)], FLAGS_NONE, None, None),
    ("an address of register 0, which reads as zero", PPC32, ["lwz r9,8(0)", "lwz 9, 8(0)"], "lwz",
     [(r(9), W), (Mem(disp=8, width=4), R)], FLAGS_NONE, None, None),
    # The update forms store and write their base back: the frame's set-up.
    ("a frame made by a word store with update", PPC32, ["stwu r1,-80(r1)", "stwu 1, -80(1)"], "stwu",
     [(r(1), R), (Mem(base=r(1), disp=-80, width=4, writeback="pre"), W), (r(1), RW)], FLAGS_NONE, -80, None),
    ("a frame made by a doubleword store with update", PPC64, ["stdu r1,-112(r1)", "stdu 1, -112(1)"], "stdu",
     [(r64(1), R), (Mem(base=r64(1), disp=-112, width=8, writeback="pre"), W), (r64(1), RW)], FLAGS_NONE, -112,
     None),
    ("an update of another base than the stack pointer's", PPC32, ["stwu r9,4(r10)", "stwu 9, 4(10)"], "stwu",
     [(r(9), R), (Mem(base=r(10), disp=4, width=4, writeback="pre"), W), (r(10), RW)], FLAGS_NONE, None, None),
    # VSX: indexed addresses, and the doubleword permutes folded into one op.
    ("a vector load indexed by a register", PPC64, ["lxvd2x vs0,r9,r10", "lxvd2x 0, 9, 10"], "lxvd2x",
     [(vs(0), W), (Mem(base=r64(9), index=r64(10), width=16), R)], FLAGS_NONE, None, None),
    ("an AltiVec store, v20 being vs52", PPC64, ["stvx v20,r1,r0", "stvx 20, 1, 0"], "stvx",
     [(vs(52), R), (Mem(base=r64(1), index=r64(0), width=16), W)], FLAGS_NONE, None, None),
    ("an AltiVec load on 32-bit PowerPC, v31 its own", PPC32, ["lvx v31,r1,r0", "lvx 31, 1, 0"], "lvx",
     [(Reg("v31", VECTOR, 16), W), (Mem(base=r(1), index=r(0), width=16), R)], FLAGS_NONE, None, None),
    ("a vector load from register 0, which reads as zero", PPC64, ["lxvd2x vs7,0,r3", "lxvd2x 7, 0, 3"], "lxvd2x",
     [(vs(7), W), (Mem(index=r64(3), width=16), R)], FLAGS_NONE, None, None),
    ("a vector store", PPC64, ["stxvd2x vs8,r1,r10", "stxvd2x 8, 1, 10"], "stxvd2x",
     [(vs(8), R), (Mem(base=r64(1), index=r64(10), width=16), W)], FLAGS_NONE, None, None),
    ("the high doublewords merged", PPC64, ["xxmrghd vs5,vs6,vs10", "xxmrghd 5, 6, 10"], "xxpermdi",
     [(vs(5), W), (vs(6), R), (vs(10), R), (Imm(0), R)], FLAGS_NONE, None, None),
    ("the low doublewords merged", PPC64, ["xxmrgld vs0,vs9,vs0", "xxmrgld 0, 9, 0"], "xxpermdi",
     [(vs(0), W), (vs(9), R), (vs(0), R), (Imm(3), R)], FLAGS_NONE, None, None),
    ("the doublewords swapped, a register beyond the floating-point ones", PPC64,
     ["xxswapd vs34,vs35", "xxswapd 34, 35"], "xxpermdi",
     [(vs(34), W), (vs(35), R), (vs(35), R), (Imm(2), R)], FLAGS_NONE, None, None),
    ("a permute as it is", PPC64, ["xxpermdi vs0,vs1,vs2,1", "xxpermdi 0, 1, 2, 1"], "xxpermdi",
     [(vs(0), W), (vs(1), R), (vs(2), R), (Imm(1), R)], FLAGS_NONE, None, None),
    # Register moves and constants: the last operand of li and addi is a number.
    ("a register move", PPC32, ["mr r3,r9", "mr 3, 9"], "mr", [(r(3), W), (r(9), R)], FLAGS_NONE, None, None),
    ("an or of a register with itself, a move", PPC32, ["or r3,r4,r4", "or 3, 4, 4"], "mr",
     [(r(3), W), (r(4), R)], FLAGS_NONE, None, None),
    ("a move that tests the value it moves", PPC64, ["mr. r9,r3", "mr. 9, 3"], "mr",
     [(r64(9), W), (r64(3), R), (cr(0), W)], FLAGS_SET, None, None),
    ("an exclusive or that tests its result", PPC64, ["xor. r10,r10,r9", "xor. 10, 10, 9"], "xor",
     [(r64(10), W), (r64(10), R), (r64(9), R), (cr(0), W)], FLAGS_SET, None, None),
    ("a constant", PPC32, ["li r9,15", "li 9, 15"], "li", [(r(9), W), (Imm(15), R)], FLAGS_NONE, None, None),
    ("a shifted constant", PPC32, ["lis r9,-2", "lis 9, -2"], "lis", [(r(9), W), (Imm(-2), R)], FLAGS_NONE, None,
     None),
    ("an address on the stack", PPC32, ["addi r3,r1,16", "addi 3, 1, 16"], "addi",
     [(r(3), W), (r(1), R), (Imm(16), R)], FLAGS_NONE, None, None),
    ("an addi of register 0, which reads as zero: li", PPC32, ["addi r3,0,5", "addi 3, 0, 5"], "li",
     [(r(3), W), (Imm(5), R)], FLAGS_NONE, None, None),
    ("the TOC pointer's set-up", PPC64, ["addis r2,r12,2", "addis 2, 12, 2"], "addis",
     [(r64(2), W), (r64(12), R), (Imm(2), R)], FLAGS_NONE, None, None),
    ("the GOT pointer's set-up", PPC32, ["addi r30,r30,27436", "addi 30, 30, 27436"], "addi",
     [(r(30), W), (r(30), R), (Imm(27436), R)], FLAGS_NONE, None, None),
    # What the stack pointer becomes.
    ("a frame taken down", PPC32, ["addi r1,r1,80", "addi 1, 1, 80"], "addi",
     [(r(1), W), (r(1), R), (Imm(80), R)], FLAGS_NONE, 80, None),
    ("a frame taken down by 64 KiB steps", PPC64, ["addis r1,r1,1", "addis 1, 1, 1"], "addis",
     [(r64(1), W), (r64(1), R), (Imm(1), R)], FLAGS_NONE, 0x10000, None),
    ("the stack pointer restored from another register", PPC32, ["mr r1,r11", "mr 1, 11"], "mr",
     [(r(1), W), (r(11), R)], FLAGS_NONE, "other", None),
    ("the stack pointer loaded", PPC32, ["lwz r1,0(r1)", "lwz 1, 0(1)"], "lwz",
     [(r(1), W), (Mem(base=r(1), width=4), R)], FLAGS_NONE, "other", None),
    # Compares: into cr0 where no field is printed.
    ("a compare with a number into cr0", PPC32, ["cmpwi r9,0", "cmpwi 9, 0"], "cmpwi",
     [(cr(0), W), (r(9), R), (Imm(0), R)], FLAGS_SET, None, None),
    ("a compare into cr7", PPC32, ["cmpwi cr7,r9,0", "cmpwi 7, 9, 0"], "cmpwi",
     [(cr(7), W), (r(9), R), (Imm(0), R)], FLAGS_SET, None, None),
    ("an unsigned compare of two words", PPC32, ["cmplw r4,r3", "cmplw 4, 3"], "cmplw",
     [(cr(0), W), (r(4), R), (r(3), R)], FLAGS_SET, None, None),
    ("a compare of words on 64-bit PowerPC", PPC64, ["cmpw cr7,r9,r10", "cmpw 7, 9, 10"], "cmpw",
     [(cr(7), W), (r(9), R), (r(10), R)], FLAGS_SET, None, None),
    ("an unsigned compare of a doubleword with a number", PPC64, ["cmpldi r3,0", "cmpldi 3, 0"], "cmpldi",
     [(cr(0), W), (r64(3), R), (Imm(0), R)], FLAGS_SET, None, None),
    ("a compare of doublewords", PPC64, ["cmpd cr1,r3,r4", "cmpd 1, 3, 4"], "cmpd",
     [(cr(1), W), (r64(3), R), (r64(4), R)], FLAGS_SET, None, None),
    # Special registers.
    ("the link register read", PPC32, ["mflr r0", "mflr 0"], "mflr", [(r(0), W), (LR, R)], FLAGS_NONE, None, None),
    ("the link register written", PPC64, ["mtlr r0", "mtlr 0"], "mtlr", [(r64(0), R), (special("lr", 8), W)],
     FLAGS_NONE, None, None),
    ("the count register written", PPC32, ["mtctr r12", "mtctr 12"], "mtctr", [(r(12), R), (CTR, W)], FLAGS_NONE,
     None, None),
    ("the condition register read, every field", PPC32, ["mfcr r12", "mfcr 12"], "mfcr",
     [(r(12), W)] + [(cr(n), R) for n in range(8)], FLAGS_READ, None, None),
    ("fields of the condition register written", PPC32, ["mtcrf 56,r12", "mtcrf 56, 12"], "mtcrf",
     [(r(12), R), (cr(2), W), (cr(3), W), (cr(4), W)], FLAGS_NONE, None, None),
    ("one field written", PPC64, ["mtocrf 8,r11", "mtocrf 8, 11"], "mtocrf", [(r(11), R), (cr(4), W)],
     FLAGS_NONE, None, None),
    # Branches and calls: GNU's extended mnemonics and LLVM's bt/bf/bclr
    # with BO and BI are the same instruction.
    ("a branch", PPC32, ["b 1010 <f+0x10>", "b 0x1010 <f+0x10>"], "b", [(at(0x1010, "f+0x10"), R)], FLAGS_NONE,
     None, None),
    ("a branch if equal", PPC32, ["beq 143c <f+0xb8>", "bt 2, 0x143c <f+0xb8>"], "bc",
     [(at(0x143c, "f+0xb8"), R), (cr(0), R)], FLAGS_READ, None, "eq cr0"),
    ("a branch if not equal", PPC32, ["bne 1460 <f+0xdc>", "bf 2, 0x1460 <f+0xdc>"], "bc",
     [(at(0x1460, "f+0xdc"), R), (cr(0), R)], FLAGS_READ, None, "ne cr0"),
    ("a hinted branch on cr7", PPC32, ["beq+ cr7,1040 <f+0x40>", "bt+ 30, 0x1040 <f+0x40>"], "bc",
     [(at(0x1040, "f+0x40"), R), (cr(7), R)], FLAGS_READ, None, "eq cr7"),
    ("bc with BO and BI", PPC32, ["beq- cr7,1040 <f+0x40>", "bc 14, 30, 0x1040 <f+0x40>"], "bc",
     [(at(0x1040, "f+0x40"), R), (cr(7), R)], FLAGS_READ, None, "eq cr7"),
    ("a bit named as GNU names it, and by number", PPC32,
     ["bc 12,4*cr7+so,1040 <f+0x40>", "bt 31, 0x1040 <f+0x40>", "bso cr7,1040 <f+0x40>"], "bc",
     [(at(0x1040, "f+0x40"), R), (cr(7), R)], FLAGS_READ, None, "so cr7"),
    ("a branch on the count register", PPC64, ["bdnz 1040 <f+0x40>", "bdnz 0x1040 <f+0x40>"], "bc",
     [(at(0x1040, "f+0x40"), R), (CTR64, RW)], FLAGS_NONE, None, "ctr != 0"),
    ("a call", PPC32, ["bl a68 <__indirect_glLoadMatrixf>", "bl 0xa68 <__indirect_glLoadMatrixf>"], "bl",
     [(at(0xa68, "__indirect_glLoadMatrixf"), R), (PC, R), (LR, W)], FLAGS_NONE, None, None),
    ("a call through the secure PLT", PPC32,
     ["bl 1730 <00008000.got2.plt_pic32.__stack_chk_fail@@GLIBC_2.4>",
      "bl 0x1730 <00008000.got2.plt_pic32.__stack_chk_fail@@GLIBC_2.4>"], "bl",
     [(at(0x1730, "00008000.got2.plt_pic32.__stack_chk_fail@@GLIBC_2.4"), R), (PC, R), (LR, W)], FLAGS_NONE, None,
     None),
    ("a call of a local entry point through a PLT stub", PPC64,
     ["bl cc8 <__indirect_glLoadMatrixf@plt+0x8>", "bl 0xcc8 <__indirect_glLoadMatrixf@plt+0x8>"], "bl",
     [(at(0xcc8, "__indirect_glLoadMatrixf@plt+0x8"), R), (PC64, R), (LR64, W)], FLAGS_NONE, None, None),
    ("the GOT pointer's branch to the next instruction, which reads the program counter", PPC32,
     ["bcl 20,4*cr7+so,1398 <f+0x14>", "bcl 20, 31, 0x1398 <f+0x14>"], "bl",
     [(at(0x1398, "f+0x14"), R), (PC, R), (LR, W)], FLAGS_NONE, None, None),
    ("a conditional call by BO and BI", PPC32, ["beql 1020 <f+0x20>", "bcl 12, 2, 0x1020 <f+0x20>"], "bcl",
     [(at(0x1020, "f+0x20"), R), (PC, R), (LR, W), (cr(0), R)], FLAGS_READ, None, "eq cr0"),
    ("a conditional call if a bit is clear", PPC32, ["bnsl cr7,1020 <f+0x20>", "bfl 31, 0x1020 <f+0x20>"], "bcl",
     [(at(0x1020, "f+0x20"), R), (PC, R), (LR, W), (cr(7), R)], FLAGS_READ, None, "ns cr7"),
    ("a call through the count register", PPC64, ["bctrl", "bctrl"], "bctrl",
     [(Target(register=CTR64), R), (PC64, R), (LR64, W)], FLAGS_NONE, None, None),
    ("the return", PPC32, ["blr", "blr"], "blr", [(Target(register=LR), R)], FLAGS_NONE, None, None),
    ("a return if equal", PPC64, ["beqlr", "bclr 12, 2"], "bclr", [(Target(register=LR64), R), (cr(0), R)],
     FLAGS_READ, None, "eq cr0"),
    ("a return if not equal on cr7", PPC32, ["bnelr cr7", "bclr 4, 30"], "bclr",
     [(Target(register=LR), R), (cr(7), R)], FLAGS_READ, None, "ne cr7"),
    ("a return if greater or equal", PPC32, ["bgelr cr7", "bclr 4, 28"], "bclr",
     [(Target(register=LR), R), (cr(7), R)], FLAGS_READ, None, "ge cr7"),
    ("a hinted return, BO's hint bits set", PPC32, ["bltlr+", "bclr 15, 0"], "bclr",
     [(Target(register=LR), R), (cr(0), R)], FLAGS_READ, None, "lt cr0"),
    ("a return with a BH hint", PPC32, ["beqlr cr0,1", "bclr 12, 2, 1"], "bclr",
     [(Target(register=LR), R), (cr(0), R)], FLAGS_READ, None, "eq cr0"),
    # No-ops and data.
    ("a no-op", PPC32, ["nop", "nop"], "nop", [], FLAGS_NONE, None, None),
    ("64-bit PowerPC's group-ending no-op", PPC64, ["ori r2,r2,0", "ori 2, 2, 0"], "nop", [], FLAGS_NONE, None,
     None),
    ("a word of the traceback table", PPC64, [".long 0x1000900"], "data", [(Imm(0x1000900), (False, False))],
     FLAGS_NONE, None, None),
    ("a word that is no instruction, which LLVM prints without its value", PPC64, ["<unknown>"], "data", [],
     FLAGS_NONE, None, None),
]

# (what, key, a line the decoder must refuse, what its reason says).
REFUSED = [
    ("what objdump cannot decode", PPC32, "(bad)", "no row"),
    ("a string load, two for eight words", PPC32, "lswi r5,r3,8", "no row"),
    ("a single-precision load, which converts", PPC32, "lfs f0,0(r3)", "no row"),
    ("a system call", PPC64, "sc", "no row"),
    ("a trap", PPC32, "tw 31,r0,r0", "no row"),
    ("a branch to the target address register", PPC64, "bctar", "no row"),
    ("a general register beyond r31", PPC32, "lwz r32,0(r3)", "r32 is no gpr register"),
    ("a floating-point register where a general one goes", PPC32, "lwz f9,0(r3)", "f9 is no gpr register"),
    ("a general register where a floating-point one goes", PPC32, "lfd r0,0(r3)", "r0 is no fpr register"),
    ("a VSX register beyond vs63", PPC64, "lxvd2x vs64,r9,r10", "vs64 is no vsr register"),
    ("a condition register field beyond cr7", PPC32, "cmpwi cr8,r9,0", "cr8 is no condition register field"),
    ("mtocrf of two fields", PPC64, "mtocrf 24,r11", "mtocrf of the mask 0x18"),
    ("mtcrf of no field", PPC32, "mtcrf 0,r12", "mtcrf of the mask 0x0"),
    ("a doubleword on 32-bit PowerPC", PPC32, "ld r9,0(r3)", "holds no 8 bytes"),
    ("VSX on 32-bit PowerPC", PPC32, "lxvd2x 0, 9, 10", "no VSX"),
    ("a load of an address with no displacement", PPC32, "lwz r9,r3", "no address of the form disp(rA)"),
    ("a load with an operand too many", PPC32, "lwz 9, 4(3), 1", "3 operands where lwz takes 2"),
    ("a constant with no value", PPC32, "li r9", "1 operands where li takes 2"),
    ("a register where li's number goes", PPC32, "li r9,r3", "r3 is no number"),
    ("an update with no base", PPC32, "stwu r1,-16(0)", "no base"),
    ("a permute with its selector left out", PPC64, "xxmrghd vs0,vs1", "takes 3 operands"),
    ("a branch with no target", PPC32, "b", "operand shape"),
    ("a return with an operand of no meaning", PPC32, "blr r3", "operand shape"),
    ("bc without its BI", PPC32, "bc 12, 0x1040 <f+0x40>", "is no condition register bit"),
    ("a target that is no address", PPC32, "bl r3", "no branch target"),
    ("a branch through ctr that decrements it", PPC64, "bcctr 16, 0", "invalid form"),
    ("a data directive of two values", PPC64, ".long 0x0, 0x1", "other than one value"),
]


def instruction(line, key):
    """LINE as check_linkage reads it from objdump's output, at 0x1000."""
    return check_linkage.read_disassembly(f"    1000:\t{line}\n", check_linkage.PROCESSORS[key])[0]


class Decode(unittest.TestCase):
    def test_each_line_in_both_tools_spellings(self):
        for what, key, lines, op, operands, flags, sp, condition in CASES:
            expected = (op, tuple(Operand(value, *access) for value, access in operands), flags, sp, condition)
            for line in lines:
                with self.subTest(what, line=line):
                    record = powerpc.decode(instruction(line, key), key)
                    self.assertEqual((record.op, record.operands, record.flags, record.sp, record.condition),
                                     expected)
                    self.assertEqual((record.address, record.text, record.prefixes), (0x1000, line_text(line), ()))

    def test_what_no_row_knows_is_refused(self):
        for what, key, line, why in REFUSED:
            with self.subTest(what, line=line):
                with self.assertRaises(Unknown) as raised:
                    powerpc.decode(instruction(line, key), key)
                self.assertIn(why, raised.exception.why)
                self.assertTrue(str(raised.exception).startswith("1000: "), str(raised.exception))

    def test_prefixes_and_other_processors_are_refused(self):
        prefixed = check_linkage.Instruction(0x1000, "lwz", "r9, 4(r3)", ("ds",))
        for ins, key in ((prefixed, PPC32), (instruction("lwz r9,4(r3)", PPC32), "s390x")):
            with self.subTest(key=key, prefixes=ins.prefixes):
                with self.assertRaises(Unknown):
                    powerpc.decode(ins, key)

    def test_the_lines_that_check_linkage_passes_all_decode(self):
        lines = [(key, lines) for _, key, lines, expected in printed_lines.CASES if expected is None]
        lines += list(printed_lines.REFERENCES.items())
        for key, code in ((k, c) for k, c in lines if k.split()[0] in (PPC32, PPC64)):
            key = key.split()[0]
            _, instructions = check_linkage_test.code(code, check_linkage.PROCESSORS[key])
            for ins in instructions:
                with self.subTest(key=key, line=ins.text):
                    powerpc.decode(ins, key)


def line_text(line):
    """LINE as an Instruction's text: one space after each comma."""
    return instruction(line, PPC32).text


if __name__ == "__main__":
    unittest.main()
