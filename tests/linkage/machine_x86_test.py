#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""machine_test.py: the abstract machine on entry points as objdump prints
them, under each family's semantics: the shapes the builds hold, the
references' among them, each proven; and wrong units made from them by a
few edits, each failing with what the machine says of it."""

import re
import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import library_fixture  # noqa: E402
import machine  # noqa: E402
import proof  # noqa: E402
import records  # noqa: E402


def listing(text):
    """A function's lines as objdump prints them, one a line."""
    return [line for line in text.strip().splitlines()]


def edited(lines, changes):
    """LINES with the instruction at each address CHANGES names replaced:
    by nothing (None), by another, or by several, those after the first at
    the addresses after it."""
    out = []
    taken = {int(line.split(":")[0], 16) for line in lines}
    for line in lines:
        address = int(line.split(":")[0], 16)
        if address not in changes:
            out.append(line)
            continue
        new = changes[address]
        for n, text in enumerate([] if new is None else [new] if isinstance(new, str) else new):
            assert n == 0 or address + n not in taken, f"{address + n:x} is taken"
            out.append(f"{address + n:x}:  {text}")
    assert set(changes) <= taken, "a change at no address of the listing"
    return out


# x86-64, GCC -O2: the entry point for GLfloat, its rows shuffled in xmm registers
# (unpcklps, unpckhps, shufps, movlhps).
X86_64_F = listing("""
1130:  test %rdi,%rdi
1133:  je 1190 <__indirect_glLoadTransposeMatrixfARB+0x60>
1135:  sub $0x48,%rsp
1139:  movups (%rdi),%xmm0
113c:  movups 0x20(%rdi),%xmm1
1140:  movups 0x30(%rdi),%xmm4
1144:  movups 0x10(%rdi),%xmm5
1148:  mov %rsp,%rdi
114b:  movaps %xmm0,%xmm2
114e:  movaps %xmm1,%xmm3
1151:  unpcklps %xmm4,%xmm3
1154:  unpcklps %xmm5,%xmm2
1157:  unpckhps %xmm5,%xmm0
115a:  unpckhps %xmm4,%xmm1
115d:  movaps %xmm2,%xmm4
1160:  shufps $0xee,%xmm3,%xmm2
1164:  movaps %xmm2,0x10(%rsp)
1169:  movaps %xmm0,%xmm2
116c:  movlhps %xmm3,%xmm4
116f:  shufps $0xee,%xmm1,%xmm0
1173:  movaps %xmm0,0x30(%rsp)
1178:  movlhps %xmm1,%xmm2
117b:  movaps %xmm4,(%rsp)
117f:  movaps %xmm2,0x20(%rsp)
1184:  call 1370 <__indirect_glLoadMatrixf>
1189:  add $0x48,%rsp
118d:  ret
118e:  xchg %ax,%ax
1190:  ret
""")

# x86-64, GCC -O2: the entry point for GLdouble, lane by lane (movsd, movhpd).
X86_64_D = listing("""
11a0:  test %rdi,%rdi
11a3:  je 1240 <__indirect_glLoadTransposeMatrixdARB+0xa0>
11a9:  sub $0x88,%rsp
11b0:  movsd (%rdi),%xmm0
11b4:  movhpd 0x20(%rdi),%xmm0
11b9:  movaps %xmm0,(%rsp)
11bd:  movsd 0x40(%rdi),%xmm0
11c2:  movhpd 0x60(%rdi),%xmm0
11c7:  movaps %xmm0,0x10(%rsp)
11cc:  movsd 0x8(%rdi),%xmm0
11d1:  movhpd 0x28(%rdi),%xmm0
11d6:  movaps %xmm0,0x20(%rsp)
11db:  movsd 0x48(%rdi),%xmm0
11e0:  movhpd 0x68(%rdi),%xmm0
11e5:  movaps %xmm0,0x30(%rsp)
11ea:  movsd 0x10(%rdi),%xmm0
11ef:  movhpd 0x30(%rdi),%xmm0
11f4:  movaps %xmm0,0x40(%rsp)
11f9:  movsd 0x50(%rdi),%xmm0
11fe:  movhpd 0x70(%rdi),%xmm0
1203:  movaps %xmm0,0x50(%rsp)
1208:  movsd 0x18(%rdi),%xmm0
120d:  movhpd 0x38(%rdi),%xmm0
1212:  movaps %xmm0,0x60(%rsp)
1217:  movsd 0x58(%rdi),%xmm0
121c:  movhpd 0x78(%rdi),%xmm0
1221:  mov %rsp,%rdi
1224:  movaps %xmm0,0x70(%rsp)
1229:  call 1400 <__indirect_glLoadMatrixd>
122e:  add $0x88,%rsp
1235:  ret
1236:  cs nopw 0x0(%rax,%rax,1)
1240:  ret
""")

# x86-64, GCC -O2: the reference for GLfloat, words into lanes (movd, punpckldq,
# punpcklqdq).
X86_64_REFERENCE_F = listing("""
17f0:  test %rdi,%rdi
17f3:  je 18a0 <reference_glLoadTransposeMatrixfARB+0xb0>
17f9:  sub $0x48,%rsp
17fd:  movd 0x34(%rdi),%xmm5
1802:  movd 0x14(%rdi),%xmm6
1807:  movd 0x24(%rdi),%xmm0
180c:  movd 0x4(%rdi),%xmm2
1811:  movd 0x38(%rdi),%xmm7
1816:  movd 0x8(%rdi),%xmm1
181b:  punpckldq %xmm5,%xmm0
181f:  punpckldq %xmm6,%xmm2
1823:  movd 0x18(%rdi),%xmm5
1828:  movd 0x3c(%rdi),%xmm6
182d:  punpcklqdq %xmm0,%xmm2
1831:  movd 0x28(%rdi),%xmm0
1836:  movd 0x2c(%rdi),%xmm3
183b:  punpckldq %xmm5,%xmm1
183f:  movd 0x20(%rdi),%xmm4
1844:  movd 0x30(%rdi),%xmm5
1849:  movaps %xmm2,0x10(%rsp)
184e:  punpckldq %xmm7,%xmm0
1852:  movd 0x1c(%rdi),%xmm7
1857:  punpckldq %xmm6,%xmm3
185b:  movd 0x10(%rdi),%xmm6
1860:  punpcklqdq %xmm0,%xmm1
1864:  movd 0xc(%rdi),%xmm0
1869:  punpckldq %xmm5,%xmm4
186d:  movaps %xmm1,0x20(%rsp)
1872:  punpckldq %xmm7,%xmm0
1876:  punpcklqdq %xmm3,%xmm0
187a:  movd (%rdi),%xmm3
187e:  mov %rsp,%rdi
1881:  movaps %xmm0,0x30(%rsp)
1886:  punpckldq %xmm6,%xmm3
188a:  punpcklqdq %xmm4,%xmm3
188e:  movaps %xmm3,(%rsp)
1892:  call 1370 <__indirect_glLoadMatrixf>
1897:  add $0x48,%rsp
189b:  ret
189c:  nopl 0x0(%rax)
18a0:  ret
""")

# x86-64, GCC -O2: the reference for GLdouble, rows unpacked (movupd, unpcklpd, unpckhpd).
X86_64_REFERENCE_D = listing("""
18b0:  test %rdi,%rdi
18b3:  je 1958 <reference_glLoadTransposeMatrixdARB+0xa8>
18b9:  sub $0x88,%rsp
18c0:  movupd (%rdi),%xmm3
18c4:  movupd 0x20(%rdi),%xmm7
18c9:  movupd 0x40(%rdi),%xmm2
18ce:  movupd 0x60(%rdi),%xmm6
18d3:  movapd %xmm3,%xmm8
18d8:  movupd 0x10(%rdi),%xmm1
18dd:  movupd 0x30(%rdi),%xmm5
18e2:  unpckhpd %xmm7,%xmm3
18e6:  unpcklpd %xmm7,%xmm8
18eb:  movupd 0x50(%rdi),%xmm0
18f0:  movupd 0x70(%rdi),%xmm4
18f5:  mov %rsp,%rdi
18f8:  movaps %xmm8,(%rsp)
18fd:  movapd %xmm2,%xmm8
1902:  unpckhpd %xmm6,%xmm2
1906:  movaps %xmm2,0x30(%rsp)
190b:  movapd %xmm1,%xmm2
190f:  unpcklpd %xmm6,%xmm8
1914:  unpckhpd %xmm5,%xmm1
1918:  unpcklpd %xmm5,%xmm2
191c:  movaps %xmm8,0x10(%rsp)
1922:  movaps %xmm2,0x40(%rsp)
1927:  movapd %xmm0,%xmm2
192b:  unpckhpd %xmm4,%xmm0
192f:  unpcklpd %xmm4,%xmm2
1933:  movaps %xmm3,0x20(%rsp)
1938:  movaps %xmm2,0x50(%rsp)
193d:  movaps %xmm1,0x60(%rsp)
1942:  movaps %xmm0,0x70(%rsp)
1947:  call 1400 <__indirect_glLoadMatrixd>
194c:  add $0x88,%rsp
1953:  ret
1954:  nopl 0x0(%rax)
1958:  ret
""")

# x86-64, GCC -O2 with a distribution's flags: endbr64, a frame pointer, the canary at
# %fs:0x28 and its failure call through the PLT.
X86_64_CANARY_F = listing("""
1150:  endbr64
1154:  push %rbp
1155:  mov %rsp,%rbp
1158:  sub $0x50,%rsp
115c:  mov %fs:0x28,%rax
1165:  mov %rax,-0x8(%rbp)
1169:  xor %eax,%eax
116b:  test %rdi,%rdi
116e:  je 11be <__indirect_glLoadTransposeMatrixfARB+0x6e>
1170:  movups (%rdi),%xmm0
1173:  movups 0x20(%rdi),%xmm1
1177:  movups 0x30(%rdi),%xmm4
117b:  movups 0x10(%rdi),%xmm5
117f:  lea -0x50(%rbp),%rdi
1183:  movaps %xmm0,%xmm2
1186:  movaps %xmm1,%xmm3
1189:  unpcklps %xmm4,%xmm3
118c:  unpcklps %xmm5,%xmm2
118f:  unpckhps %xmm5,%xmm0
1192:  unpckhps %xmm4,%xmm1
1195:  movaps %xmm2,%xmm4
1198:  shufps $0xee,%xmm3,%xmm2
119c:  movaps %xmm2,-0x40(%rbp)
11a0:  movaps %xmm0,%xmm2
11a3:  movlhps %xmm3,%xmm4
11a6:  shufps $0xee,%xmm1,%xmm0
11aa:  movaps %xmm0,-0x20(%rbp)
11ae:  movlhps %xmm1,%xmm2
11b1:  movaps %xmm4,-0x50(%rbp)
11b5:  movaps %xmm2,-0x30(%rbp)
11b9:  call 1750 <__indirect_glLoadMatrixf>
11be:  mov -0x8(%rbp),%rax
11c2:  sub %fs:0x28,%rax
11cb:  jne 11cf <__indirect_glLoadTransposeMatrixfARB+0x7f>
11cd:  leave
11ce:  ret
11cf:  call 1030 <__stack_chk_fail@plt>
""")

# x86-64, Clang -O2 -fstack-protector-strong, as LLVM's objdump prints it: the canary
# compared with `cmp`, the lanes filled with movsd and movhps.
X86_64_LLVM_D = listing("""
11c0:  subq $136, %rsp
11c7:  movq %fs:40, %rax
11d0:  movq %rax, 128(%rsp)
11d8:  testq %rdi, %rdi
11db:  je 0x1253 <__indirect_glLoadTransposeMatrixdARB+0x93>
11dd:  movsd (%rdi), %xmm0  # xmm0 = mem[0],zero
11e1:  movhps 32(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
11e5:  movaps %xmm0, (%rsp)
11e9:  movsd 64(%rdi), %xmm0  # xmm0 = mem[0],zero
11ee:  movhps 96(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
11f2:  movaps %xmm0, 16(%rsp)
11f7:  movsd 8(%rdi), %xmm0  # xmm0 = mem[0],zero
11fc:  movhps 40(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
1200:  movaps %xmm0, 32(%rsp)
1205:  movsd 72(%rdi), %xmm0  # xmm0 = mem[0],zero
120a:  movhps 104(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
120e:  movaps %xmm0, 48(%rsp)
1213:  movsd 16(%rdi), %xmm0  # xmm0 = mem[0],zero
1218:  movhps 48(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
121c:  movaps %xmm0, 64(%rsp)
1221:  movsd 80(%rdi), %xmm0  # xmm0 = mem[0],zero
1226:  movhps 112(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
122a:  movaps %xmm0, 80(%rsp)
122f:  movsd 24(%rdi), %xmm0  # xmm0 = mem[0],zero
1234:  movhps 56(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
1238:  movaps %xmm0, 96(%rsp)
123d:  movsd 88(%rdi), %xmm0  # xmm0 = mem[0],zero
1242:  movhps 120(%rdi), %xmm0  # xmm0 = xmm0[0,1],mem[0,1]
1246:  movaps %xmm0, 112(%rsp)
124b:  movq %rsp, %rdi
124e:  callq 0x1490 <__indirect_glLoadMatrixd>
1253:  movq %fs:40, %rax
125c:  cmpq 128(%rsp), %rax
1264:  jne 0x126e <__indirect_glLoadTransposeMatrixdARB+0xae>
1266:  addq $136, %rsp
126d:  retq
126e:  callq 0x1030 <__stack_chk_fail@plt>
""")

# i686, GCC -O2: the matrix's address in the argument slot, words moved through the
# general registers, the array's address pushed for the core command.
I686_F = listing("""
1170:  push %ebp
1171:  push %edi
1172:  push %esi
1173:  push %ebx
1174:  sub $0x7c,%esp
1177:  mov 0x90(%esp),%eax
117e:  test %eax,%eax
1180:  je 124d <__indirect_glLoadTransposeMatrixfARB+0xdd>
1186:  mov 0x4(%eax),%edx
1189:  mov 0x8(%eax),%ecx
118c:  sub $0xc,%esp
118f:  mov 0xc(%eax),%ebx
1192:  mov 0x14(%eax),%esi
1195:  mov 0x18(%eax),%edi
1198:  mov 0x10(%eax),%ebp
119b:  mov %edx,0x18(%esp)
119f:  mov %ecx,0x1c(%esp)
11a3:  mov 0x1c(%eax),%edx
11a6:  mov 0x24(%eax),%ecx
11a9:  mov %esi,0x24(%esp)
11ad:  mov %edx,0x2c(%esp)
11b1:  mov 0x28(%eax),%edx
11b4:  mov %ecx,0x30(%esp)
11b8:  mov 0x2c(%eax),%ecx
11bb:  mov %ebx,0x20(%esp)
11bf:  mov 0x30(%eax),%esi
11c2:  mov %edi,0x28(%esp)
11c6:  mov 0x34(%eax),%ebx
11c9:  mov %edx,0x34(%esp)
11cd:  mov 0x20(%eax),%edi
11d0:  mov %ecx,0x38(%esp)
11d4:  mov 0x3c(%eax),%edx
11d7:  mov 0x38(%eax),%ecx
11da:  mov (%eax),%eax
11dc:  mov %esi,0x48(%esp)
11e0:  mov 0x24(%esp),%esi
11e4:  mov %edi,0x44(%esp)
11e8:  mov %eax,0x3c(%esp)
11ec:  mov 0x18(%esp),%eax
11f0:  mov %ebp,0x40(%esp)
11f4:  mov %eax,0x4c(%esp)
11f8:  mov %esi,0x50(%esp)
11fc:  mov 0x1c(%esp),%eax
1200:  mov 0x28(%esp),%edi
1204:  mov 0x30(%esp),%esi
1208:  mov %ebx,0x58(%esp)
120c:  mov %eax,0x5c(%esp)
1210:  mov 0x20(%esp),%ebx
1214:  mov %edi,0x60(%esp)
1218:  mov 0x2c(%esp),%eax
121c:  mov 0x34(%esp),%edi
1220:  mov %ecx,0x68(%esp)
1224:  mov 0x38(%esp),%ecx
1228:  mov %esi,0x54(%esp)
122c:  mov %edi,0x64(%esp)
1230:  mov %ebx,0x6c(%esp)
1234:  mov %eax,0x70(%esp)
1238:  mov %ecx,0x74(%esp)
123c:  mov %edx,0x78(%esp)
1240:  lea 0x3c(%esp),%eax
1244:  push %eax
1245:  call 1590 <__indirect_glLoadMatrixf>
124a:  add $0x10,%esp
124d:  add $0x7c,%esp
1250:  pop %ebx
1251:  pop %esi
1252:  pop %edi
1253:  pop %ebp
1254:  ret
""")

# i686, GCC -O2: the reference for GLdouble, moved as 64-bit words on an x87 build.
I686_REFERENCE_D = listing("""
1a50:  sub $0x8c,%esp
1a56:  mov 0x90(%esp),%eax
1a5d:  test %eax,%eax
1a5f:  je 1b5d <reference_glLoadTransposeMatrixdARB+0x10d>
1a65:  mov (%eax),%edx
1a67:  mov 0x4(%eax),%ecx
1a6a:  sub $0xc,%esp
1a6d:  mov %edx,0xc(%esp)
1a71:  mov 0x20(%eax),%edx
1a74:  mov %ecx,0x10(%esp)
1a78:  mov 0x24(%eax),%ecx
1a7b:  mov %edx,0x14(%esp)
1a7f:  mov 0x40(%eax),%edx
1a82:  mov %ecx,0x18(%esp)
1a86:  mov 0x44(%eax),%ecx
1a89:  mov %edx,0x1c(%esp)
1a8d:  mov 0x60(%eax),%edx
1a90:  mov %ecx,0x20(%esp)
1a94:  mov 0x64(%eax),%ecx
1a97:  mov %edx,0x24(%esp)
1a9b:  mov 0x8(%eax),%edx
1a9e:  mov %ecx,0x28(%esp)
1aa2:  mov 0xc(%eax),%ecx
1aa5:  mov %edx,0x2c(%esp)
1aa9:  mov 0x28(%eax),%edx
1aac:  mov %ecx,0x30(%esp)
1ab0:  mov 0x2c(%eax),%ecx
1ab3:  mov %edx,0x34(%esp)
1ab7:  mov 0x48(%eax),%edx
1aba:  mov %ecx,0x38(%esp)
1abe:  mov 0x4c(%eax),%ecx
1ac1:  mov %edx,0x3c(%esp)
1ac5:  mov 0x68(%eax),%edx
1ac8:  mov %ecx,0x40(%esp)
1acc:  mov 0x6c(%eax),%ecx
1acf:  mov %edx,0x44(%esp)
1ad3:  mov %ecx,0x48(%esp)
1ad7:  mov 0x10(%eax),%edx
1ada:  mov 0x14(%eax),%ecx
1add:  mov %edx,0x4c(%esp)
1ae1:  mov 0x30(%eax),%edx
1ae4:  mov %ecx,0x50(%esp)
1ae8:  mov 0x34(%eax),%ecx
1aeb:  mov %edx,0x54(%esp)
1aef:  mov 0x50(%eax),%edx
1af2:  mov %ecx,0x58(%esp)
1af6:  mov 0x54(%eax),%ecx
1af9:  mov %edx,0x5c(%esp)
1afd:  mov 0x70(%eax),%edx
1b00:  mov %ecx,0x60(%esp)
1b04:  mov 0x74(%eax),%ecx
1b07:  mov %edx,0x64(%esp)
1b0b:  mov 0x18(%eax),%edx
1b0e:  mov %ecx,0x68(%esp)
1b12:  mov 0x1c(%eax),%ecx
1b15:  mov %edx,0x6c(%esp)
1b19:  mov 0x38(%eax),%edx
1b1c:  mov %ecx,0x70(%esp)
1b20:  mov 0x3c(%eax),%ecx
1b23:  mov %edx,0x74(%esp)
1b27:  mov 0x58(%eax),%edx
1b2a:  mov %ecx,0x78(%esp)
1b2e:  mov 0x5c(%eax),%ecx
1b31:  mov %edx,0x7c(%esp)
1b35:  mov 0x7c(%eax),%edx
1b38:  mov 0x78(%eax),%eax
1b3b:  mov %ecx,0x80(%esp)
1b42:  mov %edx,0x88(%esp)
1b49:  mov %eax,0x84(%esp)
1b50:  lea 0xc(%esp),%eax
1b54:  push %eax
1b55:  call 1640 <__indirect_glLoadMatrixd>
1b5a:  add $0x10,%esp
1b5d:  add $0x8c,%esp
1b63:  ret
""")

# i686, Clang -O2 -fstack-protector-strong, as LLVM's objdump prints it: %ebx set to
# the GOT by a call of the next instruction, the canary at %gs:0x14, its failure call
# through the PLT.
I686_LLVM_D = listing("""
1250:  pushl %ebx
1251:  subl $152, %esp
1257:  calll 0x125c <__indirect_glLoadTransposeMatrixdARB+0xc>
125c:  popl %ebx
125d:  addl $11672, %ebx  # imm = 0x2D98
1263:  movl 160(%esp), %eax
126a:  movl %gs:20, %ecx
1271:  movl %ecx, 148(%esp)
1278:  testl %eax, %eax
127a:  je 0x1377 <__indirect_glLoadTransposeMatrixdARB+0x127>
1280:  movl (%eax), %ecx
1282:  movl 4(%eax), %edx
1285:  movl %edx, 20(%esp)
1289:  movl %ecx, 16(%esp)
128d:  movl 32(%eax), %ecx
1290:  movl 36(%eax), %edx
1293:  movl %edx, 28(%esp)
1297:  movl %ecx, 24(%esp)
129b:  movl 64(%eax), %ecx
129e:  movl 68(%eax), %edx
12a1:  movl %edx, 36(%esp)
12a5:  movl %ecx, 32(%esp)
12a9:  movl 96(%eax), %ecx
12ac:  movl 100(%eax), %edx
12af:  movl %edx, 44(%esp)
12b3:  movl %ecx, 40(%esp)
12b7:  movl 8(%eax), %ecx
12ba:  movl 12(%eax), %edx
12bd:  movl %edx, 52(%esp)
12c1:  movl %ecx, 48(%esp)
12c5:  movl 40(%eax), %ecx
12c8:  movl 44(%eax), %edx
12cb:  movl %edx, 60(%esp)
12cf:  movl %ecx, 56(%esp)
12d3:  movl 72(%eax), %ecx
12d6:  movl 76(%eax), %edx
12d9:  movl %edx, 68(%esp)
12dd:  movl %ecx, 64(%esp)
12e1:  movl 104(%eax), %ecx
12e4:  movl 108(%eax), %edx
12e7:  movl %edx, 76(%esp)
12eb:  movl %ecx, 72(%esp)
12ef:  movl 16(%eax), %ecx
12f2:  movl 20(%eax), %edx
12f5:  movl %edx, 84(%esp)
12f9:  movl %ecx, 80(%esp)
12fd:  movl 48(%eax), %ecx
1300:  movl 52(%eax), %edx
1303:  movl %edx, 92(%esp)
1307:  movl %ecx, 88(%esp)
130b:  movl 80(%eax), %ecx
130e:  movl 84(%eax), %edx
1311:  movl %edx, 100(%esp)
1315:  movl %ecx, 96(%esp)
1319:  movl 112(%eax), %ecx
131c:  movl 116(%eax), %edx
131f:  movl %edx, 108(%esp)
1323:  movl %ecx, 104(%esp)
1327:  movl 24(%eax), %ecx
132a:  movl 28(%eax), %edx
132d:  movl %edx, 116(%esp)
1331:  movl %ecx, 112(%esp)
1335:  movl 56(%eax), %ecx
1338:  movl 60(%eax), %edx
133b:  movl %edx, 124(%esp)
133f:  movl %ecx, 120(%esp)
1343:  movl 88(%eax), %ecx
1346:  movl 92(%eax), %edx
1349:  movl %edx, 132(%esp)
1350:  movl %ecx, 128(%esp)
1357:  movl 120(%eax), %ecx
135a:  movl 124(%eax), %eax
135d:  movl %eax, 140(%esp)
1364:  movl %ecx, 136(%esp)
136b:  leal 16(%esp), %eax
136f:  movl %eax, (%esp)
1372:  calll 0x1680 <__indirect_glLoadMatrixd>
1377:  movl %gs:20, %eax
137d:  cmpl 148(%esp), %eax
1384:  jne 0x138e <__indirect_glLoadTransposeMatrixdARB+0x13e>
1386:  addl $152, %esp
138c:  popl %ebx
138d:  retl
138e:  calll 0x1030 <__stack_chk_fail@plt>
""")

# i686, GCC -O2: the reference for GLdouble as it was, each element through the x87
# (fldl, fstpl), which quiets a signalling NaN.
I686_X87_REFERENCE_D = listing("""
1a50:  sub $0x8c,%esp
1a56:  mov 0x90(%esp),%eax
1a5d:  test %eax,%eax
1a5f:  je 1ae7 <reference_glLoadTransposeMatrixdARB+0x97>
1a65:  fldl (%eax)
1a67:  sub $0xc,%esp
1a6a:  fstpl 0xc(%esp)
1a6e:  fldl 0x20(%eax)
1a71:  fstpl 0x14(%esp)
1a75:  fldl 0x40(%eax)
1a78:  fstpl 0x1c(%esp)
1a7c:  fldl 0x60(%eax)
1a7f:  fstpl 0x24(%esp)
1a83:  fldl 0x8(%eax)
1a86:  fstpl 0x2c(%esp)
1a8a:  fldl 0x28(%eax)
1a8d:  fstpl 0x34(%esp)
1a91:  fldl 0x48(%eax)
1a94:  fstpl 0x3c(%esp)
1a98:  fldl 0x68(%eax)
1a9b:  fstpl 0x44(%esp)
1a9f:  fldl 0x10(%eax)
1aa2:  fstpl 0x4c(%esp)
1aa6:  fldl 0x30(%eax)
1aa9:  fstpl 0x54(%esp)
1aad:  fldl 0x50(%eax)
1ab0:  fstpl 0x5c(%esp)
1ab4:  fldl 0x70(%eax)
1ab7:  fstpl 0x64(%esp)
1abb:  fldl 0x18(%eax)
1abe:  fstpl 0x6c(%esp)
1ac2:  fldl 0x38(%eax)
1ac5:  fstpl 0x74(%esp)
1ac9:  fldl 0x58(%eax)
1acc:  fstpl 0x7c(%esp)
1ad0:  fldl 0x78(%eax)
1ad3:  fstpl 0x84(%esp)
1ada:  lea 0xc(%esp),%eax
1ade:  push %eax
1adf:  call 1640 <__indirect_glLoadMatrixd>
1ae4:  add $0x10,%esp
1ae7:  add $0x8c,%esp
1aed:  ret
""")

# x86-64, GCC -O0 (the debug build): the matrix's address spilled to the frame and
# reloaded for every row, the transposition through rows copied to the frame.
X86_64_O0_F = listing("""
1144:  push %rbp
1145:  mov %rsp,%rbp
1148:  sub $0xf0,%rsp
114f:  mov %rdi,-0xe8(%rbp)
1156:  mov -0xe8(%rbp),%rax
115d:  mov %rax,-0x8(%rbp)
1161:  cmpq $0x0,-0x8(%rbp)
1166:  jne 116e <__indirect_glLoadTransposeMatrixfARB+0x2a>
1168:  nop
1169:  jmp 126d <__indirect_glLoadTransposeMatrixfARB+0x129>
116e:  mov -0x8(%rbp),%rax
1172:  mov %rax,-0x10(%rbp)
1176:  lea -0xe0(%rbp),%rax
117d:  mov %rax,-0x18(%rbp)
1181:  mov -0x10(%rbp),%rax
1185:  movups (%rax),%xmm0
1188:  movups %xmm0,-0x30(%rbp)
118c:  mov -0x10(%rbp),%rax
1190:  add $0x10,%rax
1194:  movups (%rax),%xmm0
1197:  movups %xmm0,-0x40(%rbp)
119b:  mov -0x10(%rbp),%rax
119f:  add $0x20,%rax
11a3:  movups (%rax),%xmm0
11a6:  movups %xmm0,-0x50(%rbp)
11aa:  mov -0x10(%rbp),%rax
11ae:  add $0x30,%rax
11b2:  movups (%rax),%xmm0
11b5:  movups %xmm0,-0x60(%rbp)
11b9:  movups -0x30(%rbp),%xmm0
11bd:  movups -0x40(%rbp),%xmm1
11c1:  unpcklps %xmm1,%xmm0
11c4:  movups %xmm0,-0x70(%rbp)
11c8:  movups -0x50(%rbp),%xmm0
11cc:  movups -0x60(%rbp),%xmm1
11d0:  unpcklps %xmm1,%xmm0
11d3:  movups %xmm0,-0x80(%rbp)
11d7:  movups -0x30(%rbp),%xmm0
11db:  movups -0x40(%rbp),%xmm1
11df:  unpckhps %xmm1,%xmm0
11e2:  movups %xmm0,-0x90(%rbp)
11e9:  movups -0x50(%rbp),%xmm0
11ed:  movups -0x60(%rbp),%xmm1
11f1:  unpckhps %xmm1,%xmm0
11f4:  movups %xmm0,-0xa0(%rbp)
11fb:  movups -0x70(%rbp),%xmm0
11ff:  movups -0x80(%rbp),%xmm1
1203:  movlhps %xmm1,%xmm0
1206:  mov -0x18(%rbp),%rax
120a:  movups %xmm0,(%rax)
120d:  mov -0x18(%rbp),%rax
1211:  add $0x10,%rax
1215:  movups -0x70(%rbp),%xmm0
1219:  movups -0x80(%rbp),%xmm1
121d:  shufps $0xee,%xmm1,%xmm0
1221:  movups %xmm0,(%rax)
1224:  mov -0x18(%rbp),%rax
1228:  add $0x20,%rax
122c:  movups -0x90(%rbp),%xmm0
1233:  movups -0xa0(%rbp),%xmm1
123a:  movlhps %xmm1,%xmm0
123d:  movups %xmm0,(%rax)
1240:  mov -0x18(%rbp),%rax
1244:  add $0x30,%rax
1248:  movups -0x90(%rbp),%xmm0
124f:  movups -0xa0(%rbp),%xmm1
1256:  shufps $0xee,%xmm1,%xmm0
125a:  movups %xmm0,(%rax)
125d:  nop
125e:  lea -0xe0(%rbp),%rax
1265:  mov %rax,%rdi
1268:  call 1bb6 <__indirect_glLoadMatrixf>
126d:  nop
126e:  leave
126f:  ret
""")

# i686's PIC thunks as the library holds them, and one of theirs under
# another's name.
THUNKS = listing("""
1050:  mov (%esp),%ebx
1053:  ret
1145:  mov (%esp),%edx
1148:  ret
1200:  mov (%esp),%ebx
1203:  add $0x10,%ebx
1206:  ret
""")


def decoded(key, lines):
    """LINES as check_linkage reads them and KEY's decoder decodes them."""
    processor = check_linkage.PROCESSORS[key]
    decoder = check_linkage.DECODERS[key]
    text = "".join(line + "\n" for line in lines)
    return [decoder.decode(ins, key) for ins in check_linkage.read_disassembly(text, processor)]


# What check_linkage gives the machine of each library: its functions by
# address (i686's PIC thunks, known by their code), the GOT's address and
# the PLT's range.
LIBRARY = {
    "x86_64": machine.Library(plts=[range(0x1020, 0x1050)]),
    "i686": machine.Library(functions={0x1050: "__x86.get_pc_thunk.bx", 0x1145: "__x86.get_pc_thunk.dx",
                                       0x1200: "__x86.get_pc_thunk.cx"}, got=0x3ff4, plts=[range(0x1020, 0x1050)],
                            follow=library_fixture.follow_of(decoded("i686", THUNKS))),
}
LOAD_F = "call 1370 <__indirect_glLoadMatrixf>"

# (what, key, the lines, what is said of them: library_fixture.check_cases).
CASES = [
    # The shapes the builds hold, each proven.
    ("x86-64's entry point for GLfloat", "x86_64", X86_64_F, None),
    ("x86-64's entry point for GLdouble", "x86_64", X86_64_D, None),
    ("x86-64's reference for GLfloat", "x86_64", X86_64_REFERENCE_F, None),
    ("x86-64's reference for GLdouble", "x86_64", X86_64_REFERENCE_D, None),
    ("a frame pointer and a canary", "x86_64", X86_64_CANARY_F, None),
    ("LLVM's syntax, a canary compared with cmp", "x86_64", X86_64_LLVM_D, None),
    ("i686's entry point for GLfloat", "i686", I686_F, None),
    ("i686's reference for GLdouble, as words", "i686", I686_REFERENCE_D, None),
    ("i686's GOT set up by a call of the next instruction, a canary", "i686", I686_LLVM_D, None),
    ("a spill in the red zone", "x86_64", edited(X86_64_F, {0x1130: ["movq $0x0,-0x8(%rsp)", "test %rdi,%rdi"]}), None),
    ("i686's PIC thunk, as at -O0", "i686",
     edited(I686_F, {0x1174: ["sub $0x7c,%esp", "call 1145 <__x86.get_pc_thunk.dx>", "add $0x2e7b,%edx"]}), None),

    # Elements from the wrong place, lanes permuted, zeroed or constant.
    ("a row loaded twice", "x86_64", edited(X86_64_F, {0x1140: "movups 0x20(%rdi),%xmm4"}),
     "element 3 holds bytes 32 to 35 of the matrix, not m[12]"),
    ("shufps picking the wrong lanes", "x86_64", edited(X86_64_F, {0x1160: "shufps $0xe4,%xmm3,%xmm2"}),
     "element 4 holds bytes 0 to 3 of the matrix, not m[1]; element 5 holds bytes 16 to 19 of the matrix, not m[5]"),
    ("an element from the wrong word", "i686", edited(I686_F, {0x1186: "mov 0x8(%eax),%edx"}),
     "element 4 holds bytes 8 to 11 of the matrix, not m[1]"),
    ("unpckhpd where unpcklpd goes", "x86_64", edited(X86_64_REFERENCE_D, {0x18e6: "unpckhpd %xmm7,%xmm8"}),
     "element 0 holds bytes 8 to 15 of the matrix, not m[0]"),
    ("a lane zeroed by movq", "x86_64", edited(X86_64_D, {0x11b4: "movq %xmm0,%xmm0"}),
     "element 1 holds bytes of c, not m[4]"),
    ("a lane zeroed by pxor", "x86_64", edited(X86_64_D, {0x11b0: "pxor %xmm0,%xmm0"}),
     "element 0 holds bytes of c, not m[0]"),
    ("a constant stored in an element's place", "i686", edited(I686_F, {0x11e8: "movl $0x0,0x3c(%esp)"}),
     "element 0 holds bytes of c, not m[0]"),
    ("a lane moved into the wrong half", "x86_64", edited(X86_64_D, {0x11b4: "movlpd 0x20(%rdi),%xmm0"}),
     "element 0 holds bytes 32 to 39 of the matrix, not m[0]"),
    ("the canary slot as an element", "x86_64",
     edited(X86_64_CANARY_F, {0x11b5: ["movaps %xmm2,-0x30(%rbp)", "mov -0x8(%rbp),%rax", "mov %rax,-0x50(%rbp)"]}),
     "element 0 holds bytes of canary, not m[0]"),

    # Reads outside the matrix, addresses from data.
    ("a read past m[15]", "x86_64", edited(X86_64_F, {0x1140: "movups 0x34(%rdi),%xmm4"}),
     "reads bytes 52 to 67 of the matrix, outside its 16 elements"),
    ("a read before m[0]", "x86_64", edited(X86_64_F, {0x1139: "movups -0x4(%rdi),%xmm0"}),
     "reads bytes -4 to 11 of the matrix, outside its 16 elements"),
    ("an address loaded from the matrix", "x86_64",
     edited(X86_64_F, {0x1139: ["mov (%rdi),%rax", "movups (%rax),%xmm0"]}),
     "an address through %rax, which holds data, not an address"),
    ("an address indexed by data", "i686", edited(I686_F, {0x1186: ["mov (%eax),%edx", "mov 0x4(%eax,%edx,1),%edx"]}),
     "an address indexed by %edx, which holds data"),
    ("an element through an MMX register", "i686", edited(I686_F, {0x1186: ["movd 0x4(%eax),%mm0", "movd %mm0,%edx"]}),
     "names %mm0, a mmx register"),
    ("the matrix read on the null path", "x86_64", edited(X86_64_F, {0x1190: ["movups (%rdi),%xmm0", "ret"]}),
     "reads the matrix on the path where its address is null"),

    # Stores outside its own frame, and the stack below the stack pointer.
    ("a store over the return address", "x86_64", edited(X86_64_F, {0x1148: ["mov %rsp,%rdi", "mov %rdi,0x48(%rsp)"]}),
     "a store at sp+0x0 in its caller's frame"),
    ("a store into the caller's frame", "x86_64", edited(X86_64_F, {0x1148: ["mov %rsp,%rdi", "mov %rdi,0x50(%rsp)"]}),
     "a store at sp+0x8 in its caller's frame"),
    ("a store over i686's argument slot", "i686",
     edited(I686_F, {0x1177: ["mov 0x90(%esp),%eax", "movl $0x0,0x90(%esp)"]}),
     "a store at sp+0x4 in its caller's frame"),
    ("i686's store just below the stack pointer", "i686",
     edited(I686_F, {0x1174: ["sub $0x7c,%esp", "movl $0x0,-0x4(%esp)"]}), "below the stack pointer"),
    ("a store beyond the red zone", "x86_64", edited(X86_64_F, {0x1130: ["movq $0x0,-0x88(%rsp)", "test %rdi,%rdi"]}),
     "a store at sp-0x88, below the stack pointer (sp+0x0)"),
    ("the array left beyond the red zone and taken up again", "x86_64",
     edited(X86_64_F, {0x1135: "sub $0x108,%rsp", 0x1184: ["add $0x108,%rsp", "sub $0x108,%rsp", LOAD_F],
                       0x1189: "add $0x108,%rsp"}),
     "element 0 holds bytes of nothing written, not m[0]"),
    # pushw moves the stack pointer by 2 bytes, not by a word: after four of
    # them a row parked 0x188 below the frame pointer lies 144 bytes below
    # the stack pointer, past the red zone.
    ("a row parked below the red zone after four pushw", "x86_64",
     edited(X86_64_O0_F, {0x1148: ["sub $0xf0,%rsp"] + ["pushw $0x0"] * 4,
                          0x1188: ["movups %xmm0,-0x188(%rbp)", "movups -0x188(%rbp),%xmm0",
                                   "movups %xmm0,-0x30(%rbp)"]}),
     "a store at sp-0x190, below the stack pointer (sp-0x100)"),
    ("the array left in the red zone across the call", "x86_64",
     edited(X86_64_F, {0x1184: ["add $0x40,%rsp", LOAD_F], 0x1189: "add $0x8,%rsp"}),
     "with its array at sp-0x48, below the stack pointer (sp-0x8)"),
    # A frame 8 bytes short: its rows stored with movaps fault before the
    # call; stored with movups, the call breaks the ABI.
    ("x86-64's frame 8 bytes short of the ABI's alignment, its rows stored aligned", "x86_64",
     edited(X86_64_F, {0x1135: "sub $0x40,%rsp", 0x1189: "add $0x40,%rsp"}),
     "stores sp-0x30 by an instruction that faults unless the address is a multiple of 16 bytes, and it is known"
     " to be a multiple of 8 only"),
    ("x86-64's frame 8 bytes short of the ABI's alignment", "x86_64",
     edited(X86_64_F, {0x1135: "sub $0x40,%rsp", 0x1164: "movups %xmm2,0x10(%rsp)", 0x1173: "movups %xmm0,0x30(%rsp)",
                       0x117b: "movups %xmm4,(%rsp)", 0x117f: "movups %xmm2,0x20(%rsp)", 0x1189: "add $0x40,%rsp"}),
     "calls __indirect_glLoadMatrixf with the stack pointer at sp-0x40, not aligned to 16 bytes"),
    ("i686's frame 4 bytes short of the ABI's alignment", "i686",
     edited(I686_F, {0x1240: ["lea 0x3c(%esp),%eax", "sub $0x4,%esp"], 0x124a: "add $0x14,%esp"}),
     "calls __indirect_glLoadMatrixf with the stack pointer at sp-0xa0, not aligned to 16 bytes"),

    # SSE's 16-byte accesses but movups, movupd and movdqu fault where the
    # address is no multiple of 16: the matrix is known aligned only to its
    # element (a GLfloat matrix in a struct may lie at 4 mod 16).
    ("GLfloat rows loaded with movaps", "x86_64", edited(X86_64_F, {0x1139: "movaps (%rdi),%xmm0"}),
     "reads m+0x0 by an instruction that faults unless the address is a multiple of 16 bytes, and it is known"
     " to be a multiple of 4 only"),
    ("a GLfloat row loaded with movdqa", "x86_64", edited(X86_64_F, {0x1144: "movdqa 0x10(%rdi),%xmm5"}),
     "reads m+0x10 by an instruction that faults unless the address is a multiple of 16 bytes"),
    ("a GLfloat row interleaved straight from the matrix", "x86_64",
     edited(X86_64_F, {0x113c: "unpcklps 0x20(%rdi),%xmm1"}),
     "reads m+0x20 by an instruction that faults unless the address is a multiple of 16 bytes"),
    ("GLdouble rows loaded with movapd", "x86_64",
     edited(X86_64_REFERENCE_D, {0x18c0: "movapd (%rdi),%xmm3"}),
     "reads m+0x0 by an instruction that faults unless the address is a multiple of 16 bytes, and it is known"
     " to be a multiple of 8 only"),

    # The argument slots.
    ("i686's matrix taken from the wrong argument slot", "i686", edited(I686_F, {0x1177: "mov 0x94(%esp),%eax"}),
     "reads its caller's frame at sp+0x8, which it did not write"),
    ("i686's core argument not pushed", "i686", edited(I686_F, {0x1244: "sub $0x4,%esp"}),
     "with an argument that is not an address in its frame"),

    # Returns.
    # x86's return pops its address: the stack pointer 16 bytes off where it
    # does pops another word; a return that pops 16 bytes more (stdcall's)
    # returns with it off.
    ("the stack pointer 16 bytes off at the return", "x86_64", edited(X86_64_F, {0x1189: "add $0x38,%rsp"}),
     "returns elsewhere than to its caller"),
    ("i686's stack pointer 16 bytes off at the return", "i686", edited(I686_F, {0x124a: None}),
     "returns elsewhere than to its caller"),
    ("a return that pops 16 bytes of the caller's", "x86_64", edited(X86_64_F, {0x118d: "ret $0x10"}),
     "raises the stack pointer to sp+0x18, above where it came in"),
    ("i686's return that pops 16 bytes of the caller's", "i686", edited(I686_F, {0x1254: "ret $0x10"}),
     "raises the stack pointer to sp+0x14, above where it came in"),
    ("%rbx not restored", "x86_64", edited(X86_64_F, {0x1148: ["mov %rsp,%rdi", "mov %rdi,%rbx"]}),
     "returns with %rbx not as it came in"),
    ("i686's %ebx popped into %ecx", "i686", edited(I686_F, {0x1250: "pop %ecx"}),
     "returns with %ebx not as it came in"),
    ("the frame pointer not restored", "x86_64",
     edited(X86_64_CANARY_F, {0x11cd: "add $0x58,%rsp"}), "returns with %rbp not as it came in"),

    # Branches.
    ("the null test on 32 bits of the pointer", "x86_64", edited(X86_64_F, {0x1130: "test %edi,%edi"}),
     "decides on something other than the matrix's address or the canary"),
    ("a branch on a matrix byte, read before the null test", "x86_64", edited(X86_64_F, {0x1130: "cmpb $0x0,(%rdi)"}),
     "reads the matrix before testing its address for null"),
    ("a branch on an order, not on equality", "x86_64",
     edited(X86_64_F, {0x1133: "jle 1190 <__indirect_glLoadTransposeMatrixfARB+0x60>"}),
     "a branch on 'le', which decides no test of equality"),
    ("the canary compared with itself", "x86_64", edited(X86_64_CANARY_F, {0x11c2: "sub %rax,%rax"}),
     "decides on something other than the matrix's address or the canary"),
    ("the canary compared with an array word", "x86_64", edited(X86_64_LLVM_D, {0x125c: "cmpq 120(%rsp), %rax"}),
     "decides on something other than the matrix's address or the canary"),
    ("the canary compared with the wrong thread word", "x86_64",
     edited(X86_64_CANARY_F, {0x11c2: "sub %fs:0x20,%rax"}),
     "reads 8 bytes at tls+0x20, which is neither the matrix nor its own frame"),
    ("the canary's failure call where the check passed", "x86_64",
     edited(X86_64_CANARY_F, {0x11cb: "je 11cf <__indirect_glLoadTransposeMatrixfARB+0x7f>"}),
     "calls __stack_chk_fail where no failed canary check leads"),

    # Calls.
    ("the core called twice", "x86_64", edited(X86_64_F, {0x1184: [LOAD_F, "mov %rsp,%rdi", LOAD_F]}),
     "calls __indirect_glLoadMatrixf twice"),
    ("the core called on the null path", "x86_64", edited(X86_64_F, {0x1190: ["mov %rsp,%rdi", LOAD_F, "ret"]}),
     "on the path where the matrix's address is null"),
    ("an indirect call", "x86_64", edited(X86_64_F, {0x1184: "call *%rax"}), "an indirect call"),
    ("an indirect call through memory", "x86_64", edited(X86_64_F, {0x1184: "call *0x10(%rax)"}), "an indirect call"),
    ("i686's failure call through the PLT without the GOT in %ebx", "i686", edited(I686_LLVM_D, {0x125d: None}),
     "calls __stack_chk_fail@plt through the PLT with %ebx other than the GOT's address"),
    # A PIC thunk known by its code: the register it sets, not the one its
    # name says; a function of a thunk's name that is not one.
    ("a PIC thunk that sets another register than its name says", "i686",
     edited(I686_F, {0x1174: ["sub $0x7c,%esp", "call 1050 <__x86.get_pc_thunk.dx>", "add $0x2e7a,%edx"]}),
     "arithmetic on data"),
    ("a function of a PIC thunk's name that is not one", "i686",
     edited(I686_F, {0x1174: ["sub $0x7c,%esp", "call 1200 <__x86.get_pc_thunk.cx>"]}),
     "calls __x86.get_pc_thunk.cx at 0x1200, not its core command"),

    # The x87, which is no move: its load quiets a signalling NaN.
    ("a GLdouble through the x87", "i686", I686_X87_REFERENCE_D, "no semantics for 'fld' (1a65: fldl (%eax))"),
]

# The old check's cases (check_linkage_test's CASES for x86-64 and i686, and
# its backward branch from a split-off part), each fault put into a whole
# entry point, as CASES: what the decoder refuses, what proof.py says of
# the records whatever the machine does, or what the machine says.
# The old check's passing shapes are the builds' shapes above: its reference
# (test, je, sub, movups, movaps, mov %rsp,%rdi, call, add, ret) and its
# shuffles (unpcklps, shufps, movlhps) are x86-64's entry point for GLfloat,
# its canary is the frame pointer's and the canary's row, its i686 argument on
# the stack and m[15] through %eax are i686's entry point for GLfloat.
T = "__indirect_glLoadTransposeMatrixfARB"
OLD_CHECK = [
    # What runs, and what no decoder reads.
    ("LLVM's syntax, the shuffles with their comments", "x86_64",
     edited(X86_64_F, {0x1130: "testq %rdi, %rdi", 0x1133: f"je 0x1190 <{T}+0x60>", 0x1135: "subq $72, %rsp",
                       0x1160: "shufps $238, %xmm3, %xmm2  # xmm2 = xmm2[2,3],xmm3[2,3]",
                       0x116c: "movlhps %xmm3, %xmm4  # xmm4 = xmm4[0],xmm3[0]",
                       0x1184: "callq 0x1370 <__indirect_glLoadMatrixf>", 0x1189: "addq $72, %rsp",
                       0x118d: "retq", 0x1190: "retq"}), None),
    ("alignment padding, prefixed, between the returns and after them", "x86_64",
     edited(X86_64_F, {0x118e: "data16 cs nopw 0x0(%rax,%rax,1)",
                       0x1190: ["ret", "cs nopw 0x0(%rax,%rax,1)", "data16 cs nopw 0x0(%rax,%rax,1)"]}),
     None),
    ("a trap", "x86_64", edited(X86_64_F, {0x1189: ["ud2", "add $0x48,%rsp"]}), (records.Unknown, "1189: ud2")),
    ("a system call", "x86_64", edited(X86_64_F, {0x1130: ["syscall", "test %rdi,%rdi"]}),
     (records.Unknown, "1130: syscall")),
    ("what objdump cannot decode", "x86_64", edited(X86_64_F, {0x1130: ["(bad)", "test %rdi,%rdi"]}),
     (records.Unknown, "1130: (bad)")),
    ("the SSE control word loaded", "x86_64", edited(X86_64_F, {0x1135: ["sub $0x48,%rsp", "ldmxcsr (%rsp)"]}),
     (records.Unknown, "1136: ldmxcsr (%rsp): no operation 'ldmxcsr'")),
    ("a byte read", "x86_64", edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "movzbl -0x1(%rdi),%eax"]}),
     "no semantics for 'movzx' (1145: movzbl -0x1(%rdi), %eax)"),

    # Prefixes, which the machine follows only where they change nothing it
    # follows (the branch hints, bnd, notrack, rep ret).
    ("a prefix printed on a line of its own, before a return", "x86_64", edited(X86_64_F, {0x1190: ["ds", "ret"]}),
     "the prefix ds on ret, which the machine has no semantics for (1190: ds ret)"),
    ("a lock prefix, which traps on a move", "x86_64", edited(X86_64_F, {0x117b: "lock movaps %xmm4,(%rsp)"}),
     "the prefix lock on movaps, which the machine has no semantics for"),
    ("a return prefixed as AMD's rep ret, and bnd", "x86_64",
     edited(X86_64_F, {0x118d: "repz ret", 0x1190: "bnd ret"}), None),
    ("a second core call behind a ds prefix", "x86_64",
     edited(X86_64_F, {0x1184: [LOAD_F, "mov %rsp,%rdi", f"ds {LOAD_F}"]}),
     "calls __indirect_glLoadMatrixf twice (1186: ds call 1370 <__indirect_glLoadMatrixf>)"),
    ("a notrack indirect jump", "x86_64", edited(X86_64_F, {0x118d: "notrack jmp *%rax"}),
     "an indirect jump (118d: notrack jmp *%rax)"),
    ("a bnd jump out of the entry point, a tail call", "x86_64", edited(X86_64_F, {0x1184: "bnd jmp 2000 <g>"}),
     "a branch into no instruction of its own (1184: bnd jmp 2000 <g>)"),

    # Elements narrowed or constant, and what is neither the matrix nor the frame.
    ("a narrow move, which splits an element", "x86_64",
     edited(X86_64_F, {0x117b: ["movaps %xmm4,(%rsp)", "mov %al,(%rsp)"]}), "element 0 holds bytes of in, m, not m[0]"),
    ("a constant where an element goes", "x86_64",
     edited(X86_64_F, {0x117b: ["movaps %xmm4,(%rsp)", "movl $0x0,(%rsp)"]}), "element 0 holds bytes of c, not m[0]"),
    ("global data relative to the code", "x86_64",
     edited(X86_64_F, {0x1130: ["mov 0x2ec5(%rip),%eax        # 3ff6 <counter>", "test %rdi,%rdi"]}),
     "reads 4 bytes at lib+0x3ff6, which is neither the matrix nor its own frame"),
    ("a word relative to i686's GOT pointer", "i686",
     edited(I686_F, {0x1174: ["sub $0x7c,%esp", "call 1050 <__x86.get_pc_thunk.bx>", "add $0x2e7a,%ebx"],
                     0x1186: ["mov 0x4(%eax),%edx", "mov 0x20(%ebx),%ecx"]}),
     "reads 4 bytes at lib+0x4014, which is neither the matrix nor its own frame (1187: mov 0x20(%ebx), %ecx)"),
    ("an absolute address", "i686", edited(I686_F, {0x1186: "mov 0x1b8,%edx"}),
     "an absolute address (1186: mov 0x1b8, %edx)"),

    # The canary.
    ("a thread-control-block word that is not the canary", "x86_64",
     edited(X86_64_CANARY_F, {0x115c: "mov %fs:0x4c,%rax"}),
     "reads 8 bytes at tls+0x4c, which is neither the matrix nor its own frame"),
    ("the canary's check and failure call left out", "x86_64 canary",
     edited(X86_64_CANARY_F, {0x11c2: None, 0x11cb: None, 0x11cf: None}),
     "returns after writing the array without checking the canary"),
    ("the canary's failure call left out, its failed check returning", "x86_64 canary",
     edited(X86_64_CANARY_F, {0x11cb: f"jne 11cd <{T}+0x7d>", 0x11cf: None}),
     "returns after writing the array without checking the canary"),

    # Branches.
    ("a conditional branch beyond the null test", "x86_64",
     edited(X86_64_F, {0x1135: [f"jne 1190 <{T}+0x60>", "sub $0x48,%rsp"]}),
     "a conditional branch on flags that nothing set (1135: jne"),
    ("a backward branch", "x86_64", edited(X86_64_F, {0x1133: f"je 1130 <{T}>"}),
     f"a backward branch (1133: je 1130 <{T}>)"),
    ("a branch into the middle of an instruction", "x86_64", edited(X86_64_F, {0x1133: f"je 1136 <{T}+0x6>"}),
     "a branch into no instruction of its own"),
    ("a split-off part reached forward, which returns", "x86_64",
     edited(X86_64_F, {0x1133: f"je 2000 <{T}.cold>"}) + ["2000:  ret"], None),
    ("a branch from a split-off part back into the function", "x86_64",
     edited(X86_64_F, {0x1133: f"je 2000 <{T}.cold>"}) + [f"2000:  jmp 1190 <{T}+0x60>"],
     f"a backward branch (2000: jmp 1190 <{T}+0x60>)"),

    # Where a move's address may point: the matrix, read, or the stack at or
    # above its pointer.
    ("the matrix's last word through %eax", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov 0x3c(%rdi),%eax"],
                       0x117f: ["movaps %xmm2,0x20(%rsp)", "mov %eax,0x3c(%rsp)"]}), None),
    ("a word read before the matrix", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov -0x4(%rdi),%eax"]}),
     "reads bytes -4 to -1 of the matrix, outside its 16 elements"),
    ("a word read past the matrix", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov 0x40(%rdi),%eax"]}),
     "reads bytes 64 to 67 of the matrix, outside its 16 elements"),
    ("a store into the matrix", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov %eax,0x10(%rdi)"]}),
     "a store into the matrix (1145: mov %eax, 0x10(%rdi))"),
    ("a store at the address an element holds", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov 0x4(%rdi),%eax", "mov 0x14(%rdi),%edx"],
                       0x1148: ["mov %rsp,%rdi", "mov %edx,(%rax)"]}),
     "an address through %rax, which holds data, not an address (1149: mov %edx, (%rax))"),
    ("a store indexed by an element's byte", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov 0x4(%rdi),%ecx", "mov %r9d,-0x410(%rsp,%rcx,4)"]}),
     "an address indexed by %rcx, which holds data"),
    ("stale stack below the stack pointer", "x86_64",
     edited(X86_64_F, {0x117f: ["movaps %xmm2,0x20(%rsp)", "mov -0x40(%rsp),%eax", "mov %eax,0x10(%rsp)"]}),
     "element 4 holds bytes of stale, not m[1]"),
    ("a stack address on one path, the matrix's on the other", "x86_64",
     edited(X86_64_F, {0x1130: ["mov %rdi,%rax", "test %rdi,%rdi"], 0x1133: [f"je 1135 <{T}+0x5>", "mov %rsp,%rax"],
                       0x1135: ["mov %edx,-0x8(%rax)", "sub $0x48,%rsp"]}),
     "a store into the matrix (1135: mov %edx, -0x8(%rax))"),
    ("the matrix's address moved into a vector lane that another lane then joins", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "movups (%rdi),%xmm6", "movq %rdi,%xmm7",
                                "movsd %xmm7,%xmm6"],
                       0x1148: ["mov %rsp,%rdi", "movhlps %xmm6,%xmm8", "movq %xmm8,%rax"],
                       0x114b: ["movaps %xmm0,%xmm2", "mov (%rax),%edx", "mov %edx,0x10(%rsp)"]}),
     "an address through %rax, which holds data, not an address (114c: mov (%rax), %edx)"),
    ("a lane zeroed by movq between xmm registers", "x86_64",
     edited(X86_64_D, {0x11b9: ["movq %xmm0,%xmm1", "movaps %xmm1,(%rsp)"]}), "element 1 holds bytes of c, not m[4]"),
    ("the matrix's address cut to 32 bits", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "mov %edi,%eax", "mov 0x4(%rax),%edx"]}),
     "an address through %rax, which holds data, not an address (1146: mov 0x4(%rax), %edx)"),
    ("the matrix's address spilled and reloaded at -O0", "x86_64", X86_64_O0_F, None),
    ("an element plus one at -O0", "x86_64",
     edited(X86_64_O0_F, {0x1197: ["movups %xmm0,-0x40(%rbp)", "mov (%rax),%edx", "add $0x1,%edx",
                                   "mov %edx,-0x40(%rbp)"]}), "arithmetic on data (1199: add $0x1, %edx)"),
    ("a slot never written read as an address at -O0", "x86_64",
     edited(X86_64_O0_F, {0x1181: "mov -0x20(%rbp),%rax"}),
     "an address through %rax, which holds data, not an address (1185: movups (%rax), %xmm0)"),

    # State beyond the registers the unit is built from.
    ("a segment register moved as an element", "x86_64",
     edited(X86_64_F, {0x117f: ["movaps %xmm2,0x20(%rsp)", "mov %ss,%eax", "mov %eax,0x10(%rsp)"]}),
     (proof, "uses a segment register, %ss (1180: mov %ss, %eax)")),
    ("rows through MMX, the x87 left in MMX mode", "x86_64",
     edited(X86_64_F, {0x1144: ["movups 0x10(%rdi),%xmm5", "movq 0x10(%rdi),%mm0", "punpckldq %mm1,%mm0"]}),
     (proof, "uses an MMX register, %mm0 (1145: movq 0x10(%rdi), %mm0)")),
    ("an element through the x87", "x86_64",
     edited(X86_64_F, {0x117f: ["movaps %xmm2,0x20(%rsp)", "fldl 0x8(%rdi)", "fstpl 0x8(%rsp)"]}),
     (proof, "uses an x87 register, %st(0) (1180: fldl 0x8(%rdi))")),
    ("an x87 load, though the reference has one", "i686", I686_X87_REFERENCE_D,
     (proof, "uses an x87 register, %st(0) (1a65: fldl (%eax))")),
]



def run(key, lines):
    """LINES decoded and run on the machine under KEY's semantics, for the
    core command of the entry point their branches name. A key with
    "canary" after the processor's runs them as the entry point of a
    reference that checks a canary, which it must check too."""
    processor, *flags = key.split()
    kind, t = re.search(r"gl(Load|Mult)TransposeMatrix([fd])ARB", "\n".join(lines)).groups()
    return library_fixture.run(check_linkage.DECODERS[processor].SEMANTICS[processor], processor, decoded(processor, lines),
                               f"__indirect_gl{kind}Matrix{t}", 4 if t == "f" else 8,
                               machine.Run(LIBRARY[processor], needs_canary=("canary" in flags) or None))


def decode(key, lines):
    return decoded(key.split()[0], lines)


def state_after(key, records_):
    """The registers and the stack, from the entry stack pointer, after
    RECORDS_ run in order on a fresh machine under KEY's semantics."""
    semantics = check_linkage.DECODERS[key].SEMANTICS[key]
    m = machine.Machine(semantics, key, "core", 4, {}, {}, ())
    m.path.regs[semantics.stack] = machine.address_bytes("sp", 0, semantics.word)
    for record in records_:
        m.record = record
        machine.step(semantics, m, record, record.quoted)
    return m.path.regs, m.path.stack


def c(*values):
    return tuple(("c", v) for v in values)


def came_in(name, start, end):
    return tuple(("in", name, i) for i in range(start, end))


# A push or a pop moves the slot its mnemonic or register names: pushw's 2
# bytes, push's and pushq's word, a 16-bit register's 2. (key, the lines,
# where the stack pointer ends, the stack bytes written, a register's bytes
# or None.)
PUSHES = [
    ("x86_64", ["pushw $0x1234"], -2, {-2: ("c", 0x34), -1: ("c", 0x12)}, None),
    ("x86_64", ["push $0xffffffffffffffff"], -8, {-8 + i: ("c", 0xFF) for i in range(8)}, None),
    ("x86_64", ["pushq $0x1"], -8, dict(zip(range(-8, 0), c(1, 0, 0, 0, 0, 0, 0, 0))), None),
    ("x86_64", ["push %ax"], -2, {-2: ("in", "%rax", 0), -1: ("in", "%rax", 1)}, None),
    ("x86_64", ["pushw $0x1234", "pop %bx"], 0, None, ("%rbx", c(0x34, 0x12) + came_in("%rbx", 2, 8))),
    ("x86_64", ["pushq $0x1", "popw %bx"], -6, None, ("%rbx", c(1, 0) + came_in("%rbx", 2, 8))),
    ("i686", ["push $0x1"], -4, dict(zip(range(-4, 0), c(1, 0, 0, 0))), None),
    ("i686", ["pushw $0x1"], -2, dict(zip(range(-2, 0), c(1, 0))), None),
    ("i686", ["push %bx", "popl %ecx"], 2, None, ("%ecx", came_in("%ebx", 0, 2) + came_in("return address", 0, 2))),
]


class MachineTest(unittest.TestCase):
    def test_pushes_and_pops_move_their_own_width(self):
        for key, lines, sp, stack, register in PUSHES:
            with self.subTest(key=key, lines=lines):
                listed = [f"{0x1000 + n:x}:  {line}" for n, line in enumerate(lines)]
                regs, stored = state_after(key, decoded(key, listed))
                self.assertEqual(regs[check_linkage.DECODERS[key].SEMANTICS[key].stack],
                                 machine.address_bytes("sp", sp, 8 if key == "x86_64" else 4))
                if stack is not None:
                    self.assertEqual(stored, stack)
                if register is not None:
                    self.assertEqual(regs[register[0]], register[1])

    def test_cases(self):
        library_fixture.check_cases(self, CASES, run, decode)

    # Two of the old check's faults that the machine once proved.
    def test_raw_bytes_on_a_path_fail(self):
        # machine.run steps over a data record wherever it lies, as it does
        # over a literal pool after a return; here the bytes run.
        with self.assertRaises(machine.Failed):
            run("x86_64", edited(X86_64_F, {0x1130: [".byte 0x3e", "test %rdi,%rdi"]}))

    # The canary left in a register when the core command runs is not
    # refused: Clang's x86-64 code leaves it in %rax at the call, where its
    # reference's word moves happen to overwrite it, so no rule of "what
    # the reference does" tells the two apart.
    @unittest.expectedFailure
    def test_the_canary_left_in_a_register_at_the_core_call_fails(self):
        # The canary's low half, exclusive-or-ed with %edx, is in %rax when
        # the core command runs.
        with self.assertRaises(machine.Failed):
            run("x86_64 canary", edited(X86_64_CANARY_F, {0x1169: "xor %edx,%eax"}))

    def test_the_old_checks_cases(self):
        library_fixture.check_cases(self, OLD_CHECK, run, decode)


if __name__ == "__main__":
    unittest.main()
