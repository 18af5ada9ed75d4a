#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""s390x_test.py: the s390x decoder on lines as GNU and LLVM objdump print
them, and on what it must refuse."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import decoder_cases  # noqa: E402 (after the line above)
import s390x  # noqa: E402

# (the spellings of one instruction, what each decodes to)
CASES = [
    # Loads and stores; a 32-bit one names the low four bytes.
    (["lg %r1,0(%r2)", "lg %r1, 0(%r2)"], "lg >%r1:8, <[%r2+0]:8"),
    (["l %r4,32(%r2)"], "l >%r4:4, <[%r2+32]:4"),
    (["l %r1,4(%r3,%r2)", "l %r1, 4(%r3, %r2)"], "l >%r1:4, <[%r2+%r3*1+4]:4"),
    (["llgf %r3,16(%r2)"], "llgf >%r3:8, <[%r2+16]:4"),
    (["st %r1,160(%r15)"], "st <%r1:4, >[%r15+160]:4"),
    (["stg %r1,168(%r15)"], "stg <%r1:8, >[%r15+168]:8"),
    (["ld %f0,8(%r2)"], "ld >%f0:8/float, <[%r2+8]:8"),
    (["std %f0,160(%r11)"], "std <%f0:8/float, >[%r11+160]:8"),
    (["lgr %r11,%r15"], "lgr >%r11:8, <%r15:8"),
    (["ldgr %f0,%r11", "ldgr %f0, %r11"], "ldgr >%f0:8/float, <%r11:8"),
    (["lgdr %r11,%f0"], "lgdr >%r11:8, <%f0:8/float"),
    (["lgr %r15,%r11"], "lgr >%r15:8, <%r11:8 | sp other"),
    (["lghi %r1,0"], "lghi >%r1:8, <#0"),
    # Register ranges, every register of them, wrapping after %r15.
    (["stmg %r14,%r15,112(%r15)", "stmg %r14, %r15, 112(%r15)"], "stmg <%r14:8, <%r15:8, >[%r15+112]:16"),
    (["stmg %r15,%r1,8(%r15)"], "stmg <%r15:8, <%r0:8, <%r1:8, >[%r15+8]:24"),
    (["lmg %r14,%r15,336(%r15)"], "lmg >%r14:8, >%r15:8, <[%r15+336]:16 | sp other"),
    # Addresses computed, not accessed; the stack pointer moved.
    (["lay %r15,-224(%r15)", "lay %r15, -224(%r15)"], "la >%r15:8, [%r15-224]:0 | sp -224"),
    (["la %r2,160(%r15)"], "la >%r2:8, [%r15+160]:0"),
    (["larl %r1,2000 <x>", "larl %r1, 0x2000"], "larl >%r1:8, [pc+4096]:0"),
    (["lgrl %r1,2000 <x>"], "lgrl >%r1:8, <[pc+4096]:8"),
    (["aghi %r15,-160"], "aghi =%r15:8, <#-160 | flags set | sp -160"),
    (["aghi %r1,16"], "aghi =%r1:8, <#16 | flags set"),
    (["aghik %r1,%r11,168"], "aghik >%r1:8, <%r11:8, <#168 | flags set"),
    (["mvghi 160(%r11),0"], "mvghi >[%r11+160]:8, <#0"),
    # Compares and the condition code.
    (["ltgr %r2,%r2"], "ltgr >%r2:8, <%r2:8 | flags set"),
    (["cgr %r1,%r2"], "cgr <%r1:8, <%r2:8 | flags set"),
    (["cghi %r0,0"], "cghi <%r0:8, <#0 | flags set"),
    # Memory to memory, as long as the first operand says.
    (["clc 160(8,%r15),40(%r1)", "clc 160(8, %r15), 40(%r1)"], "clc <[%r15+160]:8, <[%r1+40]:8 | flags set"),
    (["mvc 160(8,%r15),40(%r1)"], "mvc >[%r15+160]:8, <[%r1+40]:8"),
    (["mvc 0(4,%r15),16(%r2)"], "mvc >[%r15+0]:4, <[%r2+16]:4"),
    (["xc 160(8,%r15),160(%r15)"], "xc =[%r15+160]:8, <[%r15+160]:8 | flags set"),
    # The thread pointer's access registers.
    (["ear %r1,%a0"], "ear >%r1:4, <%a0:4/special"),
    (["sllg %r1,%r1,32"], "sllg >%r1:8, <%r1:8, <#32"),
    # Bits inserted: the first register read unless the zero bit is set.
    (["risbg %r1,%r4,0,31,32", "risbg %r1, %r4, 0, 31, 32"], "risbg =%r1:8, <%r4:8, <#0, <#31, <#32 | flags set"),
    (["risbgn %r1,%r4,32,191,0"], "risbgn >%r1:8, <%r4:8, <#32, <#191, <#0"),
    (["rosbg %r3,%r4,0,31,32"], "rosbg =%r3:8, <%r4:8, <#0, <#31, <#32 | flags set"),
    # Calls, returns and branches, by their masks.
    (["brasl %r14,1370 <g>", "brasl %r14, 0x1370"], "bras >%r14:8, <@0x1370"),
    (["basr %r14,%r1"], "basr >%r14:8, <@%r1"),
    (["br %r14", "bcr 15,%r14", "bcr 15, %r14"], "bcr <@%r14"),
    (["ber %r14", "bzr %r14", "bcr 8, %r14"], "bcr <@%r14 | flags read | if e"),
    (["bnhr %r14", "bnpr %r14", "bcr 13,%r14"], "bcr <@%r14 | flags read | if nh"),
    (["jg 1370 <g>", "j 0x1370", "brcl 15, 0x1370"], "brc <@0x1370"),
    (["jne 1370 <f+0x10>", "jnz 0x1370", "brc 7, 0x1370"], "brc <@0x1370 | flags read | if ne"),
    (["jgh 1370 <g>", "jgp 0x1370"], "brc <@0x1370 | flags read | if h"),
    (["jlh 1370 <f+0x10>"], "brc <@0x1370 | flags read | if lh"),
    (["cgije %r2,0,1370 <f+0x10>", "cgije %r2, 0, 0x1370"], "cgij <%r2:8, <#0, <@0x1370 | if e"),
    (["crjlh %r1,%r2,1370 <f+0x10>", "crjne %r1, %r2, 0x1370"], "crj <%r1:4, <%r2:4, <@0x1370 | if lh"),
    (["nopr", "nopr %r7", "bcr 0,%r0", "bcr 0, %r7", "nop", "nop 0"], "nop"),
    ([".long 0x07070707"], "data <#117901063"),
]
UNKNOWN = [
    ("<unknown>", "no operation '<unknown>'"),  # LLVM's default processor lacks z196's aghik
    ("(bad)", "no operation '(bad)'"),
    ("svc 0", "no operation 'svc'"),
    ("jxz 1370 <f>", "no operation 'jxz'"),
    ("bcr 16,%r14", "no operation 'bcr'"),
    ("ear %r1,%a16", "unknown register '%a16'"),
    ("lg %r1,8(%x2)", "unknown register '%x2'"),
    ("lg %r1,8", "operand shape"),
    ("l %r1,%r2", "operand shape"),
    ("risbg %r1,%r4,0,31", "operand shape"),
    ("ld %r1,8(%r2)", "operand shape"),
]


class Decode(unittest.TestCase):
    def test_each_spelling_as_it_must_be_read(self):
        decoder_cases.check_cases(self, s390x.decode, "s390x", CASES)

    def test_what_the_table_lacks_is_unknown(self):
        decoder_cases.check_unknown(self, s390x.decode, "s390x", UNKNOWN)

    def test_the_linkage_cases_lines(self):
        decoder_cases.check_linkage_lines(self, s390x.decode, "s390x")


if __name__ == "__main__":
    unittest.main()
