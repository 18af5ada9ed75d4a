#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""mips_test.py: the mips64 (n64) decoder on lines as GNU and LLVM objdump
print them, and on what it must refuse."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import decoder_cases  # noqa: E402 (after the line above)
import mips  # noqa: E402

# (the spellings of one instruction, what each decodes to); lines at 0x1000.
CASES = [
    # GNU's n64 names and LLVM's numbers are the same registers.
    (["ld a1,8(a0)", "ld $5, 8($4)"], "ld >a1:8, <[a0+8]:8"),
    (["lw a7,0(a0)", "lw $11, 0($4)"], "lw >a7:8, <[a0+0]:4"),
    (["lw t0,4(a0)", "lw $12, 4($4)"], "lw >t0:8, <[a0+4]:4"),
    (["lwu t9,4(a0)", "lwu $25, 4($4)"], "lwu >t9:8, <[a0+4]:4"),
    (["sd a1,16(sp)", "sd $5, 16($sp)"], "sd <a1:8, >[sp+16]:8"),
    (["sw v0,16(s8)", "sw $2, 16($fp)", "sw v0,16(fp)"], "sw <v0:4, >[s8+16]:4"),
    (["ldc1 $f0,8(a0)", "ldc1 $f0, 8($4)"], "ldc1 >f0:8/float, <[a0+8]:8"),
    (["sdc1 $f12,0(sp)"], "sdc1 <f12:8/float, >[sp+0]:8"),
    (["ld k0,0(sp)", "ld $26, 0($sp)", "ld $k0, 0($sp)"], "ld >k0:8, <[sp+0]:8"),
    # The stack pointer; LLVM's guess at a symbol after an immediate is dropped.
    (["daddiu sp,sp,-144", "daddiu $sp, $sp, -144 <completed.0+0xfffffffffffee240>"],
     "daddiu >sp:8, <sp:8, <#-144 | sp -144"),
    (["move sp,s8", "move $sp, $fp"], "move >sp:8, <s8:8 | sp other"),
    (["ld sp,0(a0)"], "ld >sp:8, <[a0+0]:8 | sp other"),
    # The GOT pointer's set-up and a call through the GOT.
    (["lui gp,0x2", "lui $gp, 2 <crtstuff.c+0x2>"], "lui >gp:8, <#2"),
    (["daddu gp,gp,t9", "daddu $gp, $gp, $25"], "daddu >gp:8, <gp:8, <t9:8"),
    (["daddiu gp,gp,-29184", "daddiu $gp, $gp, -29184 <completed.0+0xfffffffffffe5780>"],
     "daddiu >gp:8, <gp:8, <#-29184"),
    (["ld t9,-32616(gp)", "ld $25, -32616($gp)"], "ld >t9:8, <[gp-32616]:8"),
    (["jalr t9", "jalr $25", "jalr ra,t9"], "jalr >ra:8, <@t9"),
    # Constants and copies, however each tool spells them.
    (["li v0,1", "addiu $2, $zero, 1 <memcpy@GLIBC_2.0+0x1>", "ori v0,zero,0x1"], "li >v0:8, <#1"),
    (["move a0,sp", "move $4, $sp", "or a0,sp,zero", "daddu $4, $sp, $zero"], "move >a0:8, <sp:8"),
    (["move k1,zero", "move $27, $zero"], "move >k1:8, <zero:8"),
    (["addiu a0,a0,1"], "addiu >a0:8, <a0:4, <#1"),
    (["dins a1,s3,0x0,0x20", "dins $5, $19, 0, 32 <crtstuff.c+0x20>"], "dins =a1:8, <s3:8, <#0, <#32"),
    (["dins a1,t2,0x20,0x20", "dinsu $5, $14, 32, 32"], "dins =a1:8, <t2:8, <#32, <#32"),
    (["dsll32 a0,a0,0x0", "dsll32 $4, $4, 0"], "dsll >a0:8, <a0:8, <#32"),
    (["sltu v0,a0,a1"], "sltu >v0:8, <a0:8, <a1:8"),
    # The thread pointer is hardware register 29.
    (["rdhwr v1,$29", "rdhwr $3, $29"], "rdhwr >v1:8, <hwr29:8/special"),
    # Branches: GNU prints the target's address in hex, LLVM its distance in decimal.
    (["beqz a0,1370 <f+0x370>", "beqz $4, 880 <f+0x370>", "beq a0,zero,1370 <f+0x370>"],
     "beq <a0:8, <zero:8, <@0x1370 | if eq"),
    (["bnez v0,1014 <f+0x14>", "bnez $2, 20 <f+0x14>", "bne $2, $zero, 20 <f+0x14>"],
     "bne <v0:8, <zero:8, <@0x1014 | if ne"),
    (["bgez a0,1370 <f+0x370>"], "bgez <a0:8, <@0x1370 | if gez"),
    (["b 13ac <f+0x3ac>"], "b <@0x13ac"),
    (["b -4 <e+0x10>"], "b <@0xffc"),
    (["bal d80 <g>"], "bal >ra:8, <@0xd80"),
    (["bal -2084 <g>"], "bal >ra:8, <@0x7dc"),
    # No register, no hex digit and no sign: which tool printed it the symbol says.
    (["bal 1370 <g>", "bal 604 <g>"], "bal >ra:8, <@g"),
    (["jr ra", "jr $ra"], "jr <@ra"),
    (["jrc ra"], "jrc <@ra"),
    (["nop", "nop <crtstuff.c>", "ssnop"], "nop"),
    ([".word 0x0"], "data <#0"),
]
UNKNOWN = [
    ("teq a0,zero,0x7", "no operation 'teq'"),
    ("syscall", "no operation 'syscall'"),
    ("(bad)", "no operation '(bad)'"),
    ("lw t4,0(a0)", "unknown register 't4'"),  # an o32 name, no n64 one
    ("move $t0, $4", "unknown register '$t0'"),  # $8 under o32, $12 under n64
    ("ld a0,0($32)", "operand shape"),
    ("lw a0,a1", "operand shape"),
    ("ldc1 a0,8(sp)", "operand shape"),
    ("b", "operand shape"),
    ("jr 8", "operand shape"),
]


class Decode(unittest.TestCase):
    def test_each_spelling_as_it_must_be_read(self):
        decoder_cases.check_cases(self, mips.decode, "mips64", CASES)

    def test_what_the_table_lacks_is_unknown(self):
        decoder_cases.check_unknown(self, mips.decode, "mips64", UNKNOWN)

    def test_the_linkage_cases_lines(self):
        decoder_cases.check_linkage_lines(self, mips.decode, "mips64")


if __name__ == "__main__":
    unittest.main()
