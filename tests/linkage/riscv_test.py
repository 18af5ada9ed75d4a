#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""riscv_test.py: the riscv64 decoder on lines as GNU and LLVM objdump
print them, compressed or not, and on what it must refuse."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import decoder_cases  # noqa: E402 (after the line above)
import riscv  # noqa: E402

# (the spellings of one instruction, what each decodes to)
CASES = [
    # The stack pointer moved by a fixed amount, and otherwise.
    (["add sp,sp,-96", "addi sp, sp, -96", "c.addi16sp sp, -96"], "addi >sp:8, <sp:8, <#-96 | sp -96"),
    (["add s0,sp,16", "addi s0, sp, 16", "c.addi4spn s0, sp, 16"], "addi >s0:8, <sp:8, <#16"),
    (["add sp,sp,a0", "c.add sp, a0"], "add >sp:8, <sp:8, <a0:8 | sp other"),
    (["mv sp,s0", "mv sp, fp", "c.mv sp, s0"], "mv >sp:8, <s0:8 | sp other"),
    (["ld sp,8(a0)"], "ld >sp:8, <[a0+8]:8 | sp other"),
    # Loads write the whole register; stores read the bytes they store.
    (["lw a4,16(a5)", "lw a4, 16(a5)", "c.lw a4, 16(a5)"], "lw >a4:8, <[a5+16]:4"),
    (["lwu t1,32(a0)"], "lwu >t1:8, <[a0+32]:4"),
    (["ld ra,8(sp)", "c.ldsp ra, 8(sp)"], "ld >ra:8, <[sp+8]:8"),
    (["sw a1,12(sp)", "c.swsp a1, 12(sp)"], "sw <a1:4, >[sp+12]:4"),
    (["sd zero,-24(s0)", "sd zero, -24(fp)"], "sd <zero:8, >[s0-24]:8"),
    (["fld ft0,8(a0)", "c.fld ft0, 8(a0)", "fld f0, 8(a0)"], "fld >ft0:8/float, <[a0+8]:8"),
    (["fsd fa5,-40(s0)", "fsd f15, -40(s0)"], "fsd <fa5:8/float, >[s0-40]:8"),
    (["flw fs0,4(a0)"], "flw >fs0:8/float, <[a0+4]:4"),
    # GNU's resolution of an auipc pair is no operand.
    (["ld a0,-1996(a0) # 3fd0 <__stack_chk_guard@GLIBC_2.27>", "ld a0, -1996(a0)"], "ld >a0:8, <[a0-1996]:8"),
    (["ld a5,-16(tp)"], "ld >a5:8, <[tp-16]:8"),
    (["sd a0,8(gp)"], "sd <a0:8, >[gp+8]:8"),
    # Shifts, masks and the register-register forms GNU prints with an immediate.
    (["sll s1,s1,0x20", "slli s1, s1, 32", "c.slli s1, 32"], "slli >s1:8, <s1:8, <#32"),
    (["srl a5,a5,0x20", "srli a5, a5, 32", "c.srli a5, 32"], "srli >a5:8, <a5:8, <#32"),
    (["and t1,t1,a5", "c.and t1, a5"], "and >t1:8, <t1:8, <a5:8"),
    (["or a4,a0,t4"], "or >a4:8, <a0:8, <t4:8"),
    (["li a5,-1", "c.li a5, -1"], "li >a5:8, <#-1"),
    (["mv a0,a5", "c.mv a0, a5"], "mv >a0:8, <a5:8"),
    (["sext.w a0,a0"], "sext.w >a0:8, <a0:4"),
    (["addw a0,a0,1", "addiw a0, a0, 1", "c.addiw a0, 1"], "addiw >a0:8, <a0:4, <#1"),
    (["auipc ra,0x0", "auipc ra, 0"], "auipc >ra:8, <#0"),
    (["lui a0,0x12", "lui a0, 18"], "lui >a0:8, <#18"),
    # Branches compare two registers; zero stands in for the aliases' missing one.
    (["beqz a0,1370 <f+0x10>", "beqz a0, 0x1370 <f+0x10>", "beq a0, zero, 0x1370 <f+0x10>",
      "c.beqz a0, 0x1370 <f+0x10>"], "beq <a0:8, <zero:8, <@0x1370 | if eq"),
    (["bnez a5,1014 <f+0x14>", "bne a5, zero, 0x1014"], "bne <a5:8, <zero:8, <@0x1014 | if ne"),
    (["bgt a0,a1,1370 <f+0x10>", "blt a1, a0, 0x1370 <f+0x10>"], "blt <a1:8, <a0:8, <@0x1370 | if lt"),
    (["blez a0,1370 <f+0x10>", "bge zero, a0, 0x1370"], "bge <zero:8, <a0:8, <@0x1370 | if ge"),
    (["bleu a0,a1,1370 <f+0x10>"], "bgeu <a1:8, <a0:8, <@0x1370 | if geu"),
    # Jumps and calls: a link into zero is none.
    (["jal 1370 <g>", "jal 0x1370 <g>", "jal ra, 0x1370 <g>", "call 1370 <g>"], "jal >ra:8, <@0x1370"),
    (["jal t0,1370 <g>"], "jal >t0:8, <@0x1370"),
    (["j 1370 <f+0x10>", "c.j 0x1370 <f+0x10>", "jal zero, 0x1370"], "j <@0x1370"),
    (["tail 1370 <g>"], "j <@0x1370, >t1:8"),
    (["jalr -1396(ra) # 5b0 <puts@plt>", "jalr -1396(ra)", "jalr ra, -1396(ra)", "jalr ra, ra, -1396"],
     "jalr >ra:8, <@ra, <#-1396"),
    (["jalr a5", "c.jalr a5", "jalr ra, 0(a5)"], "jalr >ra:8, <@a5, <#0"),
    (["ret", "jr ra", "c.jr ra", "jalr zero, 0(ra)"], "jr <@ra, <#0"),
    (["jr 12(t1)"], "jr <@t1, <#12"),
    (["nop", "c.nop"], "nop"),
    ([".2byte 0x1"], "data <#1"),
    ([".word 0x12345678"], "data <#305419896"),
]
UNKNOWN = [
    ("ecall", "no operation 'ecall'"),
    ("c.ebreak", "no operation 'c.ebreak'"),
    ("(bad)", "no operation '(bad)'"),
    ("unimp", "no operation 'unimp'"),
    ("csrr a0,fcsr", "no operation 'csrr'"),
    ("ld a0,8(x32)", "unknown register"),
    ("mv a0,q1", "unknown register 'q1'"),
    ("lw a0,a1", "operand shape"),
    ("add a0,a1", "operand shape"),
    ("sd fa0,8(sp)", "operand shape"),
    ("jalr", "operand shape"),
]


class Decode(unittest.TestCase):
    def test_each_spelling_as_it_must_be_read(self):
        decoder_cases.check_cases(self, riscv.decode, "riscv64", CASES)

    def test_what_the_table_lacks_is_unknown(self):
        decoder_cases.check_unknown(self, riscv.decode, "riscv64", UNKNOWN)

    def test_the_linkage_cases_lines(self):
        decoder_cases.check_linkage_lines(self, riscv.decode, "riscv64")


if __name__ == "__main__":
    unittest.main()
