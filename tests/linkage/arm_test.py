#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""arm_test.py: arm.decode on lines as GNU and LLVM objdump print them for
aarch64 and for 32-bit ARM (Thumb-2 and ARM), read as check_linkage reads
them, and on the lines it must refuse."""

import dataclasses
import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import arm  # noqa: E402 (after the line above)
import check_linkage  # noqa: E402
import check_linkage_test  # noqa: E402
import printed_lines  # noqa: E402
from records import (FLAGS_NONE, FLAGS_READ, FLAGS_SET, GENERAL, SPECIAL, VECTOR, Imm, Mem, Reg, Target,  # noqa: E402
                     Unknown)

AT = 0x1000


def read(key, line):
    """LINE as check_linkage reads it from objdump's output, at AT."""
    (ins,) = check_linkage.read_disassembly(f"{AT:8x}:\t{line}\n", check_linkage.PROCESSORS[key])
    return ins


def x(n, width=8):
    return Reg(f"x{n}", GENERAL, width)


def v(n, width, offset=0, lane=None, element=None):
    return Reg(f"v{n}", VECTOR, width, offset, lane, element)


def r(name):
    return Reg(name, GENERAL, 4)


def q(n, width, offset=0, lane=None, element=None):
    return Reg(f"q{n}", VECTOR, width, offset, lane, element)


SP64, SP32, PC = Reg("sp", GENERAL, 8), Reg("sp", GENERAL, 4), Reg("pc", SPECIAL, 4)
R, W, RW, NO = "r", "w", "rw", ""

# (key, the line as a tool prints it, its op, its operands with how each is
# used, and the other fields that matter: flags, sp, condition).
CASES = [
    # Loads and stores: the register's width is the access's; a writeback
    # writes the base too, and moves sp by a fixed amount.
    ("aarch64", "ldr\tx1, [x0, #8]", "ldr", [(x(1), W), (Mem(x(0), disp=8, width=8), R)], {}),
    ("aarch64", "ldur\tw1, [x0, #-4]", "ldur", [(x(1, 4), W), (Mem(x(0), disp=-4, width=4), R)], {}),
    ("aarch64", "stur\tq0, [x1, #3]", "stur", [(v(0, 16), R), (Mem(x(1), disp=3, width=16), W)], {}),
    ("aarch64", "ldr\tx3, [x0, #16]!", "ldr",
     [(x(3), W), (Mem(x(0), disp=16, width=8, writeback="pre"), R), (x(0), RW)], {}),
    ("aarch64", "str\td0, [x1], #16", "str",
     [(v(0, 8), R), (Mem(x(1), width=8, writeback="post", post=16), W), (x(1), RW)], {}),
    ("aarch64", "ldr\tx0, [x1, x2, lsl #3]", "ldr", [(x(0), W), (Mem(x(1), x(2), 8, width=8), R)], {}),
    ("aarch64", "ldrb\tw0, [x1]", "ldrb", [(x(0, 4), W), (Mem(x(1), width=1), R)], {}),
    ("aarch64", "str\txzr, [sp, #24]", "str", [(Reg("xzr", GENERAL, 8), R), (Mem(SP64, disp=24, width=8), W)], {}),
    ("aarch64", "stp\tx29, x30, [sp, #-80]!", "stp",
     [(x(29), R), (x(30), R), (Mem(SP64, disp=-80, width=16, writeback="pre"), W), (SP64, RW)], {"sp": -80}),
    ("aarch64", "ldp\tx29, x30, [sp], #80", "ldp",
     [(x(29), W), (x(30), W), (Mem(SP64, width=16, writeback="post", post=80), R), (SP64, RW)], {"sp": 80}),
    ("aarch64", "ldp\tq0, q1, [x0, #32]", "ldp", [(v(0, 16), W), (v(1, 16), W), (Mem(x(0), disp=32, width=32), R)],
     {}),
    ("aarch64", "ldp\td3, d1, [x1]", "ldp", [(v(3, 8), W), (v(1, 8), W), (Mem(x(1), width=16), R)], {}),
    ("arm", "ldr.w\tr3, [r0, #-4]!", "ldr",
     [(r("r3"), W), (Mem(r("r0"), disp=-4, width=4, writeback="pre"), R), (r("r0"), RW)], {}),
    ("arm", "str\tr3, [r0], #4", "str",
     [(r("r3"), R), (Mem(r("r0"), width=4, writeback="post", post=4), W), (r("r0"), RW)], {}),
    ("arm", "ldr\tip, [fp, #0]", "ldr", [(r("r12"), W), (Mem(r("r11"), width=4), R)], {}),
    ("arm", "ldr.w\tr1, [r2, r3, lsl #2]", "ldr", [(r("r1"), W), (Mem(r("r2"), r("r3"), 4, width=4), R)], {}),
    ("arm", "ldrd\tr2, r3, [r0, #8]", "ldrd",
     [(r("r2"), W), (r("r3"), W), (Mem(r("r0"), disp=8, width=8, align=4), R)], {}),
    ("arm", "strd\tr2, r3, [sp, #-8]!", "strd",
     [(r("r2"), R), (r("r3"), R), (Mem(SP32, disp=-8, width=8, writeback="pre", align=4), W), (SP32, RW)], {"sp": -8}),
    # d1 is q0's upper half, s1 the second word of q0 (of d0).
    ("arm", "vldr\td1, [r0, #8]", "vldr", [(q(0, 8, 8), W), (Mem(r("r0"), disp=8, width=8, align=4), R)], {}),
    ("arm", "vstr\ts3, [sp, #4]", "vstr", [(q(0, 4, 12), R), (Mem(SP32, disp=4, width=4, align=4), W)], {}),
    ("arm", "vld1.32\t{d16-d17}, [r0 :64]", "vld1",
     [(q(8, 8, 0, element=4), W), (q(8, 8, 8, element=4), W), (Mem(r("r0"), width=16, align=8), R)], {}),
    # Several registers: each an operand, then the memory, from the base.
    ("arm", "push\t{r4, lr}", "push",
     [(r("r4"), R), (r("lr"), R), (Mem(SP32, disp=-8, width=8, writeback="pre", align=4), W), (SP32, RW)], {"sp": -8}),
    ("arm", "stmdb\tsp!, {r4, r5, sl, fp, lr}", "push",
     [(r("r4"), R), (r("r5"), R), (r("r10"), R), (r("r11"), R), (r("lr"), R),
      (Mem(SP32, disp=-20, width=20, writeback="pre", align=4), W), (SP32, RW)], {"sp": -20}),
    ("arm", "pop\t{r4, pc}", "pop",
     [(r("r4"), W), (PC, W), (Mem(SP32, width=8, writeback="post", post=8, align=4), R), (SP32, RW)], {"sp": 8}),
    ("arm", "popeq\t{fp, pc}", "pop",
     [(r("r11"), W), (PC, W), (Mem(SP32, width=8, writeback="post", post=8, align=4), R), (SP32, RW)],
     {"sp": 8, "flags": FLAGS_READ, "condition": "eq"}),
    ("arm", "vpush\t{d8-d9}", "vpush",
     [(q(4, 8), R), (q(4, 8, 8), R), (Mem(SP32, disp=-16, width=16, writeback="pre", align=4), W), (SP32, RW)],
     {"sp": -16}),
    ("arm", "ldr.w\tpc, [sp], #4", "ldr",
     [(PC, W), (Mem(SP32, width=4, writeback="post", post=4), R), (SP32, RW)], {"sp": 4}),
    ("arm", "ldmia\tr0!, {r1, r2}", "ldm",
     [(r("r1"), W), (r("r2"), W), (Mem(r("r0"), width=8, writeback="post", post=8, align=4), R), (r("r0"), RW)], {}),
    ("arm", "stmib\tr0, {r1, lr}", "stmib",
     [(r("r1"), R), (r("lr"), R), (Mem(r("r0"), disp=4, width=8, align=4), W)], {}),
    ("arm", "vldmia\tr1, {d0-d1}", "vldm", [(q(0, 8), W), (q(0, 8, 8), W), (Mem(r("r1"), width=16, align=4), R)], {}),
    # Shuffles, by their elements' width; lanes, by their bytes.
    ("aarch64", "zip1\tv16.2s, v3.2s, v4.2s", "zip1",
     [(v(16, 8, element=4), W), (v(3, 8, element=4), R), (v(4, 8, element=4), R)], {}),
    ("aarch64", "trn2\tv1.2d, v2.2d, v3.2d", "trn2",
     [(v(1, 16, element=8), W), (v(2, 16, element=8), R), (v(3, 16, element=8), R)], {}),
    ("aarch64", "uzp1\tv1.8h, v2.8h, v3.8h", "uzp1",
     [(v(1, 16, element=2), W), (v(2, 16, element=2), R), (v(3, 16, element=2), R)], {}),
    ("aarch64", "mov\tv1.s[2], w0", "mov", [(v(1, 4, 8, lane=2), W), (x(0, 4), R)], {}),
    ("aarch64", "ins\tv1.d[1], v2.d[0]", "mov", [(v(1, 8, 8, lane=1), W), (v(2, 8, 0, lane=0), R)], {}),
    ("aarch64", "umov\tw0, v1.h[3]", "umov", [(x(0, 4), W), (v(1, 2, 6, lane=3), R)], {}),
    ("aarch64", "fmov\td0, x1", "fmov", [(v(0, 8), W), (x(1), R)], {}),
    ("arm", "vzip.32\td16, d17", "vzip", [(q(8, 8, 0, element=4), RW), (q(8, 8, 8, element=4), RW)], {}),
    ("arm", "vmov\tr0, r1, d1", "vmov", [(r("r0"), W), (r("r1"), W), (q(0, 8, 8), R)], {}),
    ("arm", "vmov.32\td3[1], r0", "vmov", [(q(1, 4, 12, lane=1), W), (r("r0"), R)], {}),
    ("arm", "vorr\td0, d1, d1", "vmov", [(q(0, 8), W), (q(0, 8, 8), R)], {}),
    # Branches: their conditions and what they test.
    ("aarch64", "cbz\tw0, 1030 <f+0x30>", "cbz", [(x(0, 4), R), (Target(0x1030, "f+0x30"), NO)],
     {"condition": "zero"}),
    ("aarch64", "cbnz\tx1, 0x1030 <f+0x30>", "cbnz", [(x(1), R), (Target(0x1030, "f+0x30"), NO)],
     {"condition": "nonzero"}),
    ("aarch64", "tbz\tw0, #3, 1030 <f+0x30>", "tbz", [(x(0, 4), R), (Imm(3), R), (Target(0x1030, "f+0x30"), NO)],
     {"condition": "zero"}),
    ("aarch64", "b.ne\t1030 <f+0x30>", "b", [(Target(0x1030, "f+0x30"), NO)],
     {"flags": FLAGS_READ, "condition": "ne"}),
    ("arm", "cbz\tr0, 1030 <f+0x30>", "cbz", [(r("r0"), R), (Target(0x1030, "f+0x30"), NO)],
     {"condition": "zero"}),
    ("arm", "beq.n\t1030 <f+0x30>", "b", [(Target(0x1030, "f+0x30"), NO)], {"flags": FLAGS_READ, "condition": "eq"}),
    ("arm", "b.w\t1030 <f+0x30>", "b", [(Target(0x1030, "f+0x30"), NO)], {}),
    ("arm", "it\tne", "it", [], {"condition": "ne"}),
    ("arm", "moveq\tr0, #1", "mov", [(r("r0"), W), (Imm(1), R)], {"flags": FLAGS_READ, "condition": "eq"}),
    ("arm", "cmpne\tr1, #0", "cmp", [(r("r1"), R), (Imm(0), R)], {"flags": FLAGS_SET, "condition": "ne"}),
    # Calls write the link register; returns read it.
    ("aarch64", "bl\t1370 <__indirect_glLoadMatrixf>", "bl",
     [(Target(0x1370, "__indirect_glLoadMatrixf"), NO), (x(30), W)], {}),
    ("aarch64", "blr\tx16", "blr", [(Target(register=x(16)), R), (x(30), W)], {}),
    ("aarch64", "ret", "ret", [(Target(register=x(30)), R)], {}),
    ("aarch64", "ret\tx16", "ret", [(Target(register=x(16)), R)], {}),
    ("arm", "blx\tr3", "blx", [(Target(register=r("r3")), R), (r("lr"), W)], {}),
    ("arm", "blx\t3000 <__stack_chk_fail@plt>", "blx", [(Target(0x3000, "__stack_chk_fail@plt"), NO), (r("lr"), W)],
     {}),
    ("arm", "bx\tlr", "bx", [(Target(register=r("lr")), R)], {}),
    ("arm", "bxeq\tlr", "bx", [(Target(register=r("lr")), R)], {"flags": FLAGS_READ, "condition": "eq"}),
    ("aarch64", "paciasp", "paciasp", [(x(30), RW), (SP64, R)], {}),
    ("aarch64", "bti\tc", "bti c", [], {}),
    ("aarch64", "xpaclri", "xpaclri", [(x(30), RW)], {}),
    ("aarch64", "pacia\tx30, sp", "pacia", [(x(30), RW), (SP64, R)], {}),
    ("aarch64", "retaa", "retaa", [(Target(register=x(30)), R), (x(30), RW), (SP64, R)], {}),
    # ARM mode's ldrd and strd of a pair, as GNU prints them: its first register.
    ("arm", "ldrd\tr2, [r0, #56]", "ldrd",
     [(r("r2"), W), (r("r3"), W), (Mem(r("r0"), disp=56, width=8, align=4), R)], {}),
    ("arm", "strd\tr2, [sp, #8]", "strd", [(r("r2"), R), (r("r3"), R), (Mem(SP32, disp=8, width=8, align=4), W)], {}),
    # Compares set the flags; conditional selects read them.
    ("aarch64", "cmp\tx0, #0x10", "cmp", [(x(0), R), (Imm(16), R)], {"flags": FLAGS_SET}),
    ("aarch64", "tst\tw0, #0xff", "tst", [(x(0, 4), R), (Imm(255), R)], {"flags": FLAGS_SET}),
    ("aarch64", "subs\tx1, x1, x2", "subs", [(x(1), W), (x(1), R), (x(2), R)], {"flags": FLAGS_SET}),
    ("aarch64", "csel\tx0, x1, x2, ne", "csel", [(x(0), W), (x(1), R), (x(2), R)],
     {"flags": FLAGS_READ, "condition": "ne"}),
    ("aarch64", "cset\tw0, eq", "cset", [(x(0, 4), W)], {"flags": FLAGS_READ, "condition": "eq"}),
    ("arm", "eors\tr2, r2", "eors", [(r("r2"), RW), (r("r2"), R)], {"flags": FLAGS_SET}),
    ("arm", "tst.w\tr0, #1", "tst", [(r("r0"), R), (Imm(1), R)], {"flags": FLAGS_SET}),
    # Arithmetic and moves, and what they do to sp.
    ("aarch64", "add\tx0, x1, #0x1, lsl #12", "add", [(x(0), W), (x(1), R), (Imm(4096), R)], {}),
    ("aarch64", "movk\tx0, #0x1234, lsl #16", "movk", [(x(0), RW), (Imm(0x12340000), R)], {}),
    ("aarch64", "sub\tsp, sp, #0x20", "sub", [(SP64, W), (SP64, R), (Imm(32), R)], {"sp": -32}),
    ("aarch64", "mov\tsp, x29", "mov", [(SP64, W), (x(29), R)], {"sp": "other"}),
    ("aarch64", "mov\tx29, sp", "mov", [(x(29), W), (SP64, R)], {"sp": None}),
    ("aarch64", "eor\tw0, w0, w0", "eor", [(x(0, 4), W), (x(0, 4), R), (x(0, 4), R)], {}),
    ("arm", "sub\tsp, #64", "sub", [(SP32, RW), (Imm(64), R)], {"sp": -64}),
    ("arm", "subw\tsp, sp, #1044", "sub", [(SP32, W), (SP32, R), (Imm(1044), R)], {"sp": -1044}),
    ("arm", "addeq\tsp, sp, #16", "add", [(SP32, W), (SP32, R), (Imm(16), R)],
     {"sp": 16, "flags": FLAGS_READ, "condition": "eq"}),
    ("arm", "mov\tsp, r7", "mov", [(SP32, W), (r("r7"), R)], {"sp": "other"}),
    ("arm", "movt\tr0, #22136", "movt", [(r("r0"), RW), (Imm(22136), R)], {}),
    ("arm", "movw\tr0, #4660", "movw", [(r("r0"), W), (Imm(4660), R)], {}),
    ("arm", "adds\tr3, #8", "adds", [(r("r3"), RW), (Imm(8), R)], {"flags": FLAGS_SET}),
    # Addresses relative to the code: the instruction's own plus disp.
    ("aarch64", "adrp\tx0, 1f000 <__FRAME_END__+0x1dac8>", "adrp",
     [(x(0), W), (Mem(disp=0x1f000 - AT, pc_relative=True), NO)], {}),
    ("aarch64", "adr\tx1, #-152", "adr", [(x(1), W), (Mem(disp=-152, pc_relative=True), NO)], {}),
    ("aarch64", "ldr\td0, 110c <lit>", "ldr", [(v(0, 8), W), (Mem(disp=0x10c, width=8, pc_relative=True), R)], {}),
    ("arm", "ldr\tr3, [pc, #8]\t@ (100c <f+0xc>)", "ldr",
     [(r("r3"), W), (Mem(disp=12, width=4, pc_relative=True), R)], {}),
    ("arm", "vldr\td1, [pc, #192]\t@ 0x10c4 <lit>", "vldr",
     [(q(0, 8, 8), W), (Mem(disp=0xc4, width=8, pc_relative=True, align=4), R)], {}),
    ("arm", "add\tr3, pc", "add", [(r("r3"), RW), (PC, R)], {}),
    ("arm", "add\tr0, pc, #8\t@ (adr r0, 100c <lit>)", "add", [(r("r0"), W), (PC, R), (Imm(8), R)], {}),
    # Special registers, for a later check to refuse.
    ("aarch64", "mrs\tx0, tpidr_el0", "mrs", [(x(0), W), (Reg("tpidr_el0", SPECIAL, 8), R)], {}),
    ("aarch64", "mrs\tx0, TPIDR_EL0", "mrs", [(x(0), W), (Reg("tpidr_el0", SPECIAL, 8), R)], {}),
    ("arm", "mrc\t15, 0, r0, cr13, cr0, {3}", "mrc", [(r("r0"), W), (Reg("tpidruro", SPECIAL, 4), R)], {}),
    # Data inside code, and no-ops.
    ("arm", ".word\t0x00001a68", "data", [(Imm(0x1a68), NO)], {}),
    ("arm", "68 1a 00 00\t.word\t0x00001a68", "data", [(Imm(0x1a68), NO)], {}),
    ("aarch64", ".inst\t0xd503201f", "data", [(Imm(0xd503201f), NO)], {}),
    ("arm", "nop.w", "nop", [], {}),
    ("arm", "nop\t{0}", "nop", [], {}),  # GNU's ARM-state nop, hint 0
    ("aarch64", "nop", "nop", [], {}),
]

# The same instruction as GNU and as LLVM print it: one record.
SPELLINGS = [
    ("aarch64", "paciasp", "hint\t#25"),
    ("aarch64", "autiasp", "hint\t#29"),
    ("aarch64", "xpaclri", "hint\t#7"),
    ("arm", "ldrd\tr2, [r0, #56]", "ldrd\tr2, r3, [r0, #56]"),
    ("aarch64", "bti\tc", "hint\t#34"),
    ("aarch64", "b.cs\t1030 <f+0x30>  // b.hs, b.nlast", "b.hs\t0x1030 <f+0x30>"),
    ("aarch64", "b.cc\t1030 <f+0x30>", "b.lo\t0x1030 <f+0x30>"),
    ("aarch64", "mov\tx0, #0xffffffffffffffff    \t// #-1", "mov\tx0, #-1"),
    ("aarch64", "mov\tw0, #0xffffffff", "mov\tw0, #-1"),
    ("aarch64", "add\tx0, sp, #0x10", "add\tx0, sp, #16"),
    ("aarch64", "adr\tx1, f98 <f-0x68>", "adr\tx1, #-104"),
    ("aarch64", "cmp\tx0, #0x10", "cmp\tx0, #16"),
    ("arm", "stmdb\tsp!, {r4, r5, r6, r7, r8, r9, sl, fp, lr}", "push.w\t{r4, r5, r6, r7, r8, r9, r10, r11, lr}"),
    ("arm", "ldmia.w\tsp!, {r4, r5, sl, fp, pc}", "pop.w\t{r4, r5, r10, r11, pc}"),
    ("arm", "vpush\t{d8-d15}", "vpush\t{d8, d9, d10, d11, d12, d13, d14, d15}"),
    ("arm", "ldmia\tr0!, {r1, r2}", "ldm\tr0!, {r1, r2}"),
    ("arm", "stmia.w\tr3, {r0, r1}", "stm.w\tr3, {r0, r1}"),
    ("arm", "ldr.w\tpc, [sp], #4", "ldr\tpc, [sp], #4"),
    ("arm", "ldr\tr1, [r0, #0]", "ldr\tr1, [r0]"),
    ("arm", "bcs.n\t1030 <f+0x30>", "bhs\t0x1030 <f+0x30>"),
    ("arm", "bcc.n\t1030 <f+0x30>", "blo\t0x1030 <f+0x30>"),
    ("arm", "add\tfp, r0, #16", "add\tr11, r0, #16"),
    ("arm", "mvn.w\tr0, #0", "mvn\tr0, #0"),
    ("arm", "sub\tsp, #64\t@ 0x40", "sub\tsp, #64"),
    ("arm", "ldr\tr3, [pc, #8]\t@ (100c <f+0xc>)", "ldr\tr3, [pc, #8]          @ 0x100c <$d>"),
    ("arm", "mrc\t15, 0, r0, cr13, cr0, {3}", "mrc\tp15, #0, r0, c13, c0, #3"),
    ("arm", "add\tr0, pc, #8\t@ (adr r0, 100c <lit>)", "adr\tr0, #8 <f+0x8>"),
    ("arm", "vld1.32\t{d16-d17}, [r0]", "vld1.32\t{d16, d17}, [r0]"),
    ("arm", "vld1.32\t{d16-d17}, [r0 :128]", "vld1.32\t{d16, d17}, [r0:128]"),
    ("arm", ".word\t0x0000151c", "1c 15 00 00\t.word\t0x0000151c"),
]

# Lines a decoder must refuse, and the reason it gives.
REFUSED = [
    ("aarch64", "brk\t#0x3e8", "no aarch64 operation"),
    ("aarch64", "(bad)", "no aarch64 operation"),
    ("aarch64", "hint\t#16", "no hint"),
    ("arm", "ldrd\tr3, [r0, #56]", "ldrd of the pair from r3, which ARM mode has not"),
    ("aarch64", "ldr\tw0, [x1, w2, sxtw #2]", "no memory operand of the shape"),
    ("aarch64", "ldr\tx0, [x1], x2", "no operand shape"),
    ("aarch64", "mrs\tx0, cntvct_el0", "no operand"),
    ("aarch64", "mov\tx31, x0", "no operand"),
    ("aarch64", "zip1\tv1.3s, v2.2s, v3.2s", "no operand"),
    ("aarch64", "mov\tv1.s[4], w0", "no operand"),
    ("aarch64", "add\tx0, x1, x2, lsl #3", "no operand shape"),
    ("aarch64", "fmov\td0, #1.0", "no operand"),
    # The vector immediates, whose every element the machine would have to fill.
    ("aarch64", "movi\tv0.4s, #0x10, lsl #24", "no aarch64 operation"),
    ("aarch64", "movi\td0, #0xff00ff", "no aarch64 operation"),
    ("aarch64", "mvni\tv0.2s, #0x1", "no aarch64 operation"),
    ("arm", "vmvn.i32\td0, #0", "no arm operation"),
    ("aarch64", "cbz\tx0", "no operand shape"),
    ("aarch64", "bti\tx", "no operand shape"),
    ("arm", "udf\t#0", "no arm operation"),
    ("arm", "<unknown>", "no arm operation"),
    ("arm", "ff ff ff ff\t<unknown>", "no data of this shape"),
    ("arm", "1c 15 00 00\t.word\t0x0000151d", "no data of this shape"),
    ("arm", "ldr\tr0, [r16]", "no base register"),
    ("arm", "vldr\td32, [r0]", "no operand"),
    ("arm", "ldr\tr3, [pc, #8]", "did not resolve"),
    ("arm", "ldr\tr0, [r1], r2", "no operand shape"),
    ("arm", "stmib\tr0!, {r1, r2}", "no writeback"),
    ("arm", "vorr\td0, d1, d2", "a vorr of two registers"),
    ("arm", "mrc\t15, 0, r0, cr1, cr0, {0}", "no coprocessor register"),
    ("arm", "add\tr0, r1, r2, lsl #2", "no operand shape"),
    ("arm", "vmov.f32\ts0, #1.0", "no operand"),
    ("arm", "push\tr4", "no operand shape"),
    ("arm", "blt\tr3", "no operand shape"),
]


def used(operand):
    return ("r" if operand.read else "") + ("w" if operand.written else "")


class Decode(unittest.TestCase):
    def test_each_line_as_its_record(self):
        for key, line, op, operands, fields in CASES:
            with self.subTest(line):
                record = arm.decode(read(key, line), key)
                self.assertEqual(record.op, op)
                self.assertEqual([(o.value, used(o)) for o in record.operands], operands)
                self.assertEqual(record.flags, fields.get("flags", FLAGS_NONE))
                self.assertEqual(record.sp, fields.get("sp"))
                self.assertEqual(record.condition, fields.get("condition"))
                self.assertEqual(record.address, AT)

    def test_gnu_and_llvm_spellings_are_one_record(self):
        for key, gnu, llvm in SPELLINGS:
            with self.subTest(gnu):
                ours, theirs = (dataclasses.replace(arm.decode(read(key, line), key), text="") for line in (gnu, llvm))
                # A resolved target's name is the tool's; its address is the instruction's.
                strip = [dataclasses.replace(o, value=dataclasses.replace(o.value, name=None))
                         if isinstance(o.value, Target) else o for o in ours.operands]
                self.assertEqual(strip, [dataclasses.replace(o, value=dataclasses.replace(o.value, name=None))
                                         if isinstance(o.value, Target) else o for o in theirs.operands])
                self.assertEqual(dataclasses.replace(ours, operands=()), dataclasses.replace(theirs, operands=()))

    def test_what_it_does_not_know_is_refused(self):
        for key, line, why in REFUSED:
            with self.subTest(line):
                with self.assertRaises(Unknown) as caught:
                    arm.decode(read(key, line), key)
                self.assertIn(why, caught.exception.why)
                self.assertTrue(str(caught.exception).startswith(f"{AT:x}: "), str(caught.exception))

    def test_an_unknown_processor_is_refused(self):
        with self.assertRaises(Unknown):
            arm.decode(read("arm", "nop"), "thumb")

    def test_every_line_check_linkage_passes_decodes(self):
        """The lines of printed_lines' references and cases for both
        processors: the shapes the builds hold, which the decoder reads."""
        cases = [(k, lines) for _, k, lines, expected in printed_lines.CASES if expected is None]
        cases += list(printed_lines.REFERENCES.items())
        for key, lines in cases:
            key = key.split()[0]
            if key not in ("aarch64", "arm"):
                continue
            for ins in check_linkage_test.code(lines, check_linkage.PROCESSORS[key])[1]:
                with self.subTest(ins.text):
                    arm.decode(ins, key)


if __name__ == "__main__":
    unittest.main()
