#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""x86_test.py: the x86 decoder on lines as GNU and LLVM objdump print
them (each spelling of a line must give the same record), on lines it must
refuse, and on every x86 line of printed_lines."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import check_linkage_test  # noqa: E402
import printed_lines  # noqa: E402
import records  # noqa: E402
import x86  # noqa: E402
from records import (FLAGS_NONE, FLAGS_READ, FLAGS_SET, GENERAL, MMX, SEGMENT, SPECIAL, VECTOR, X87,  # noqa: E402
                     Imm, Mem, Reg, Target)


def r(name, width, offset=0, cls=GENERAL):
    return Reg(name, cls, width, offset)


def xmm(n, width=16, offset=0):
    return Reg(f"%xmm{n}", VECTOR, width, offset)


RAX, RSP, RDI, RBP = (r(n, 8) for n in ("%rax", "%rsp", "%rdi", "%rbp"))
EAX, ESP, EBX = (r(n, 4) for n in ("%eax", "%esp", "%ebx"))
ST0 = Reg("%st(0)", X87, 10)


def case(what, key, spellings, op, *operands, flags=FLAGS_NONE, sp=None, condition=None, prefixes=()):
    """A line in each spelling, and its record: OPERANDS as (roles, value),
    roles "r", "w", "rw" or "-"."""
    return what, key, spellings, dict(op=op, operands=operands, flags=flags, sp=sp, condition=condition,
                                      prefixes=prefixes)


CASES = [
    # General moves: the register's bytes, the access's width, the address.
    case("a word stored on the stack", "x86_64", ["mov %eax,0x10(%rsp)", "movl %eax, 16(%rsp)"],
         "mov", ("r", r("%rax", 4)), ("w", Mem(RSP, disp=16, width=4))),
    case("the matrix's last word loaded", "x86_64", ["mov 0x3c(%rdi),%eax", "movl 60(%rdi), %eax"],
         "mov", ("r", Mem(RDI, disp=60, width=4)), ("w", r("%rax", 4))),
    case("an indexed, scaled store of r9's low word", "x86_64",
         ["mov %r9d,-0x410(%rsp,%rcx,4)", "movl %r9d, -1040(%rsp,%rcx,4)"],
         "mov", ("r", r("%r9", 4)), ("w", Mem(RSP, r("%rcx", 8), 4, -1040, 4))),
    case("a byte of the second byte of rax", "x86_64", ["mov %ah,(%rsp)", "movb %ah, (%rsp)"],
         "mov", ("r", r("%rax", 1, 1)), ("w", Mem(RSP, width=1))),
    case("a 16-bit part", "x86_64", ["mov %dx,0x2(%rsp)", "movw %dx, 2(%rsp)"],
         "mov", ("r", r("%rdx", 2)), ("w", Mem(RSP, disp=2, width=2))),
    case("a constant, its size in the suffix", "x86_64", ["movl $0x0,(%rsp)", "movl $0, (%rsp)"],
         "mov", ("r", Imm(0)), ("w", Mem(RSP, width=4))),
    case("an all-ones constant, unsigned by GNU and signed by LLVM", "x86_64",
         ["mov $0xffffffffffffffff,%rax", "movq $-1, %rax"], "mov", ("r", Imm(-1)), ("w", RAX)),
    case("a 64-bit constant", "x86_64", ["movabs $0x1122334455667788,%rax", "movabsq $1234605616436508552, %rax"],
         "movabs", ("r", Imm(0x1122334455667788)), ("w", RAX)),
    case("a zero-extended byte", "x86_64", ["movzbl -0x1(%rdi),%eax", "movzbl -1(%rdi), %eax"],
         "movzx", ("r", Mem(RDI, disp=-1, width=1)), ("w", r("%rax", 4))),
    case("a sign-extended word", "x86_64", ["movslq 0x4(%rdi),%rax", "movslq 4(%rdi), %rax"],
         "movsx", ("r", Mem(RDI, disp=4, width=4)), ("w", RAX)),
    case("the stack pointer copied into the frame pointer", "x86_64", ["mov %rsp,%rbp", "movq %rsp, %rbp"],
         "mov", ("r", RSP), ("w", RBP)),
    case("i686's argument loaded", "i686", ["mov 0x80(%esp),%eax", "movl 128(%esp), %eax"],
         "mov", ("r", Mem(ESP, disp=128, width=4)), ("w", EAX)),
    case("i686's partial registers", "i686", ["mov %bh,%cl", "movb %bh, %cl"],
         "mov", ("r", r("%ebx", 1, 1)), ("w", r("%ecx", 1))),
    case("a segment register", "x86_64", ["mov %ss,%eax", "movl %ss, %eax"],
         "mov", ("r", Reg("%ss", SEGMENT, 2)), ("w", r("%rax", 4))),
    case("a control register", "x86_64", ["mov %cr0,%rax", "movq %cr0, %rax"],
         "mov", ("r", Reg("%cr0", SPECIAL, 8)), ("w", RAX)),
    # The stack protector's canary, relative to a segment; data relative to the code.
    case("x86-64's canary", "x86_64", ["mov %fs:0x28,%rax", "movq %fs:40, %rax"],
         "mov", ("r", Mem(disp=40, width=8, segment="fs")), ("w", RAX)),
    case("x86-64's canary compared", "x86_64", ["sub %fs:0x28,%rax", "subq %fs:40, %rax"],
         "sub", ("r", Mem(disp=40, width=8, segment="fs")), ("rw", RAX), flags=FLAGS_SET),
    case("i686's canary", "i686", ["mov %gs:0x14,%edx", "movl %gs:20, %edx"],
         "mov", ("r", Mem(disp=20, width=4, segment="gs")), ("w", r("%edx", 4))),
    case("a segment prefix before the mnemonic", "x86_64", ["fs mov (%rax),%eax", "movl %fs:(%rax), %eax"],
         "mov", ("r", Mem(RAX, width=4, segment="fs")), ("w", r("%rax", 4))),
    case("a word relative to the code, from the instruction's own address", "x86_64",
         ["mov 0x2ec5(%rip),%eax        # 4010 <counter>", "movl 11973(%rip), %eax # 0x4010 <counter>"],
         "mov", ("r", Mem(disp=0x3010, width=4, pc_relative=True)), ("w", r("%rax", 4))),
    case("an absolute address", "i686", ["incl 0x1b8", "incl 0x1b8"],
         "inc", ("rw", Mem(disp=0x1b8, width=4)), flags=FLAGS_SET),
    # Addresses computed: lea reads no memory.
    case("an address into a register", "x86_64", ["lea 0x8(%rsp),%rdi", "leaq 8(%rsp), %rdi"],
         "lea", ("-", Mem(RSP, disp=8)), ("w", RDI)),
    # Only a whole register's own address into itself changes nothing.
    case("a 32-bit lea of itself on x86-64, which clears the upper half", "x86_64", ["lea 0x0(%esi),%esi"],
         "lea", ("-", Mem(r("%rsi", 4))), ("w", r("%rsi", 4))),
    case("a lea of itself plus one", "i686", ["lea 0x1(%esi),%esi"],
         "lea", ("-", Mem(r("%esi", 4), disp=1)), ("w", r("%esi", 4))),
    case("a lea of itself through an index", "i686", ["lea 0x0(%esi,%esi,1),%esi"],
         "lea", ("-", Mem(r("%esi", 4), r("%esi", 4))), ("w", r("%esi", 4))),
    # The flags, and the stack pointer's fixed changes.
    case("a zeroed register, read as the instruction does", "x86_64", ["xor %eax,%eax", "xorl %eax, %eax"],
         "xor", ("r", r("%rax", 4)), ("rw", r("%rax", 4)), flags=FLAGS_SET),
    case("a null test", "x86_64", ["test %rdi,%rdi", "testq %rdi, %rdi"],
         "test", ("r", RDI), ("r", RDI), flags=FLAGS_SET),
    case("a compare with memory", "x86_64", ["cmpq $0x0,-0x8(%rbp)", "cmpq $0, -8(%rbp)"],
         "cmp", ("r", Imm(0)), ("r", Mem(RBP, disp=-8, width=8)), flags=FLAGS_SET),
    case("the frame made", "x86_64", ["sub $0x48,%rsp", "subq $72, %rsp"],
         "sub", ("r", Imm(72)), ("rw", RSP), flags=FLAGS_SET, sp=-72),
    case("the frame made by adding a negative number", "x86_64", ["add $0xffffffffffffff80,%rsp", "addq $-128, %rsp"],
         "add", ("r", Imm(-128)), ("rw", RSP), flags=FLAGS_SET, sp=-128),
    case("i686's frame released", "i686", ["add $0x7c,%esp", "addl $124, %esp"],
         "add", ("r", Imm(124)), ("rw", ESP), flags=FLAGS_SET, sp=124),
    case("the stack aligned", "x86_64", ["and $0xfffffffffffffff0,%rsp", "andq $-16, %rsp"],
         "and", ("r", Imm(-16)), ("rw", RSP), flags=FLAGS_SET, sp="other"),
    case("the stack pointer set from the frame pointer", "x86_64", ["mov %rbp,%rsp", "movq %rbp, %rsp"],
         "mov", ("r", RBP), ("w", RSP), sp="other"),
    case("the stack pointer moved by lea", "x86_64", ["lea -0x10(%rsp),%rsp", "leaq -16(%rsp), %rsp"],
         "lea", ("-", Mem(RSP, disp=-16)), ("w", RSP), sp=-16),
    case("a 32-bit stack pointer written on x86-64", "x86_64", ["sub $0x10,%esp", "subl $16, %esp"],
         "sub", ("r", Imm(16)), ("rw", r("%rsp", 4)), flags=FLAGS_SET, sp="other"),
    case("a shift by cl", "x86_64", ["shl %cl,%eax", "shll %cl, %eax"],
         "shl", ("r", r("%rcx", 1)), ("rw", r("%rax", 4)), flags=FLAGS_SET),
    case("a conditional move", "x86_64", ["cmovne %eax,%edx", "cmovnel %eax, %edx"],
         "cmovcc", ("r", r("%rax", 4)), ("rw", r("%rdx", 4)), flags=FLAGS_READ, condition="ne"),
    case("a condition into a byte", "x86_64", ["sete %al", "sete %al"],
         "setcc", ("w", r("%rax", 1)), flags=FLAGS_READ, condition="e"),
    # The stack: push, pop, leave.
    case("the frame pointer pushed", "x86_64", ["push %rbp", "pushq %rbp"], "push", ("r", RBP), sp=-8),
    case("i686's register popped", "i686", ["pop %ebx", "popl %ebx"], "pop", ("w", EBX), sp=4),
    case("a constant pushed", "i686", ["push $0x0", "pushl $0"], "push", ("r", Imm(0)), sp=-4),
    case("the frame left", "x86_64", ["leave", "leaveq"], "leave", ("rw", RBP), sp="other"),
    case("i686's frame left", "i686", ["leave", "leavel"], "leave", ("rw", r("%ebp", 4)), sp="other"),
    # Calls, returns and branches.
    case("the core command called", "x86_64",
         ["call 1370 <__indirect_glLoadMatrixf>", "callq 0x1370 <__indirect_glLoadMatrixf>"],
         "call", ("r", Target(0x1370, "__indirect_glLoadMatrixf")), sp=-8),
    case("i686's GOT pointer from the thunk", "i686",
         ["call 1188 <__x86.get_pc_thunk.ax>", "calll 0x1188 <__x86.get_pc_thunk.ax>"],
         "call", ("r", Target(0x1188, "__x86.get_pc_thunk.ax")), sp=-4),
    case("a call of the next instruction, for the code's address", "i686",
         ["call 1005 <f+0x5>", "calll 0x1005 <f+0x5>"], "call", ("r", Target(0x1005, "f+0x5")), sp=-4),
    case("a call through a register", "x86_64", ["call *%rax", "callq *%rax"],
         "call", ("r", Target(register=RAX)), sp=-8),
    case("a call through the GOT, relative to the code", "x86_64",
         ["call *0x2fe2(%rip)        # 3ff8 <foo@GLIBC_2.2.5>", "callq *12258(%rip) # 0x3ff8 <foo@GLIBC_2.2.5>"],
         "call", ("r", Mem(disp=0x2ff8, width=8, pc_relative=True)), sp=-8),
    case("i686's call through the GOT", "i686", ["call *0x1c(%ebx)", "calll *28(%ebx)"],
         "call", ("r", Mem(EBX, disp=28, width=4)), sp=-4),
    case("a prefix on a call", "x86_64", ["ds call 1370 <f>"], "call", ("r", Target(0x1370, "f")), sp=-8,
         prefixes=("ds",)),
    case("the return", "x86_64", ["ret", "retq"], "ret", sp=8),
    case("i686's return", "i686", ["ret", "retl"], "ret", sp=4),
    case("a return that pops its argument", "i686", ["ret $0x4", "retl $4"], "ret", ("r", Imm(4)), sp=8),
    case("a return behind rep", "x86_64", ["repz ret", "rep ret"], "ret", sp=8, prefixes=("rep",)),
    case("a branch if equal", "x86_64", ["je 1010 <f+0x10>", "je 0x1010 <f+0x10>", "jz 1010 <f+0x10>"],
         "jcc", ("r", Target(0x1010, "f+0x10")), flags=FLAGS_READ, condition="e"),
    case("a branch if not equal", "i686", ["jne 1010 <f+0x10>", "jnz 0x1010 <f+0x10>"],
         "jcc", ("r", Target(0x1010, "f+0x10")), flags=FLAGS_READ, condition="ne"),
    case("a branch if below, by its aliases", "x86_64", ["jb 1010 <f>", "jc 1010 <f>", "jnae 1010 <f>"],
         "jcc", ("r", Target(0x1010, "f")), flags=FLAGS_READ, condition="b"),
    case("a branch if not below, by its aliases", "i686", ["jae 1010 <f>", "jnb 1010 <f>", "jnc 0x1010 <f>"],
         "jcc", ("r", Target(0x1010, "f")), flags=FLAGS_READ, condition="ae"),
    case("a signed branch, by its aliases", "x86_64", ["jg 1010 <f>", "jnle 1010 <f>"],
         "jcc", ("r", Target(0x1010, "f")), flags=FLAGS_READ, condition="g"),
    case("a jump", "x86_64", ["jmp 1010 <f+0x10>", "jmp 0x1010 <f+0x10>"], "jmp", ("r", Target(0x1010, "f+0x10"))),
    case("a notrack jump through a register", "x86_64", ["notrack jmp *%rax", "notrack jmpq *%rax"],
         "jmp", ("r", Target(register=RAX)), prefixes=("notrack",)),
    # SSE: whole registers, and the lanes a move names.
    case("a row of four loaded", "x86_64", ["movups (%rdi),%xmm0", "movups (%rdi), %xmm0"],
         "movups", ("r", Mem(RDI, width=16)), ("w", xmm(0))),
    case("a row of four stored", "x86_64", ["movaps %xmm0,0x10(%rsp)", "movaps %xmm0, 16(%rsp)"],
         "movaps", ("r", xmm(0)), ("w", Mem(RSP, disp=16, width=16, align=16))),
    case("two doubles loaded", "i686", ["movupd 0x10(%eax),%xmm1", "movupd 16(%eax), %xmm1"],
         "movupd", ("r", Mem(EAX, disp=16, width=16)), ("w", xmm(1))),
    case("a double loaded, the upper lane cleared", "x86_64", ["movsd (%rdi),%xmm0", "movsd (%rdi), %xmm0"],
         "movsd", ("r", Mem(RDI, width=8)), ("w", xmm(0))),
    case("a double stored from the lower lane", "x86_64", ["movsd %xmm0,0x8(%rsp)", "movsd %xmm0, 8(%rsp)"],
         "movsd", ("r", xmm(0, 8)), ("w", Mem(RSP, disp=8, width=8))),
    case("a double moved between lower lanes, the upper one kept", "x86_64",
         ["movsd %xmm5,%xmm6", "movsd %xmm5, %xmm6"], "movsd", ("r", xmm(5, 8)), ("w", xmm(6, 8))),
    case("a float loaded", "x86_64", ["movss 0x4(%rdi),%xmm1", "movss 4(%rdi), %xmm1"],
         "movss", ("r", Mem(RDI, disp=4, width=4)), ("w", xmm(1))),
    case("a float moved between lower lanes", "x86_64", ["movss %xmm2,%xmm1", "movss %xmm2, %xmm1"],
         "movss", ("r", xmm(2, 4)), ("w", xmm(1, 4))),
    case("a double into the upper lane", "x86_64", ["movhpd 0x8(%rdi),%xmm0", "movhpd 8(%rdi), %xmm0"],
         "movhpd", ("r", Mem(RDI, disp=8, width=8)), ("w", xmm(0, 8, 8))),
    case("two floats into the upper half", "x86_64", ["movhps 0x18(%rdi),%xmm0", "movhps 24(%rdi), %xmm0"],
         "movhps", ("r", Mem(RDI, disp=24, width=8)), ("w", xmm(0, 8, 8))),
    case("the upper half stored", "i686", ["movhps %xmm0,0x8(%esp)", "movhps %xmm0, 8(%esp)"],
         "movhps", ("r", xmm(0, 8, 8)), ("w", Mem(ESP, disp=8, width=8))),
    case("a double into the lower lane", "x86_64", ["movlpd (%rdi),%xmm1", "movlpd (%rdi), %xmm1"],
         "movlpd", ("r", Mem(RDI, width=8)), ("w", xmm(1, 8))),
    case("the upper half into the lower", "x86_64", ["movhlps %xmm6,%xmm4", "movhlps %xmm6, %xmm4"],
         "movhlps", ("r", xmm(6, 8, 8)), ("w", xmm(4, 8))),
    case("the lower half into the upper", "x86_64", ["movlhps %xmm1,%xmm2", "movlhps %xmm1, %xmm2"],
         "movlhps", ("r", xmm(1, 8)), ("w", xmm(2, 8, 8))),
    case("a shuffle with its immediate", "x86_64", ["shufps $0xee,%xmm3,%xmm2", "shufps $238, %xmm3, %xmm2"],
         "shufps", ("r", Imm(0xee)), ("r", xmm(3)), ("rw", xmm(2))),
    case("a shuffle that writes only its destination", "x86_64",
         ["pshufd $0x4e,%xmm0,%xmm1", "pshufd $78, %xmm0, %xmm1"],
         "pshufd", ("r", Imm(0x4e)), ("r", xmm(0)), ("w", xmm(1))),
    case("floats interleaved", "x86_64", ["unpcklps %xmm1,%xmm0", "unpcklps %xmm1, %xmm0"],
         "unpcklps", ("r", xmm(1)), ("rw", xmm(0))),
    case("doubles interleaved from memory", "x86_64", ["unpckhpd 0x10(%rdi),%xmm0", "unpckhpd 16(%rdi), %xmm0"],
         "unpckhpd", ("r", Mem(RDI, disp=16, width=16, align=16)), ("rw", xmm(0))),
    case("words interleaved", "x86_64", ["punpckldq %xmm5,%xmm0", "punpckldq %xmm5, %xmm0"],
         "punpckldq", ("r", xmm(5)), ("rw", xmm(0))),
    case("quadwords interleaved, in the upper registers", "x86_64",
         ["punpcklqdq %xmm8,%xmm15", "punpcklqdq %xmm8, %xmm15"], "punpcklqdq", ("r", xmm(8)), ("rw", xmm(15))),
    case("a zeroed vector register", "x86_64", ["pxor %xmm0,%xmm0", "pxor %xmm0, %xmm0"],
         "pxor", ("r", xmm(0)), ("rw", xmm(0))),
    case("a word into a vector register, the rest cleared", "x86_64", ["movd 0x4(%rdi),%xmm3", "movd 4(%rdi), %xmm3"],
         "movd", ("r", Mem(RDI, disp=4, width=4)), ("w", xmm(3))),
    case("an address into a vector lane, GNU's old spelling too", "x86_64",
         ["movq %rdi,%xmm5", "movq %rdi, %xmm5", "movd %rdi,%xmm5"], "movq", ("r", RDI), ("w", xmm(5))),
    case("a vector lane into a general register", "x86_64", ["movq %xmm4,%rax", "movq %xmm4, %rax"],
         "movq", ("r", xmm(4, 8)), ("w", RAX)),
    case("a lower lane kept, the upper one cleared", "x86_64", ["movq %xmm0,%xmm0", "movq %xmm0, %xmm0"],
         "movq", ("r", xmm(0, 8)), ("w", xmm(0))),
    # MMX is its own class, whatever its spelling shares with SSE.
    case("an MMX register stored", "x86_64", ["movq %mm0,0x8(%rsp)", "movq %mm0, 8(%rsp)"],
         "movq", ("r", Reg("%mm0", MMX, 8)), ("w", Mem(RSP, disp=8, width=8))),
    case("a word into an MMX register", "i686", ["movd %eax,%mm1", "movd %eax, %mm1"],
         "movd", ("r", EAX), ("w", Reg("%mm1", MMX, 8))),
    case("MMX words interleaved", "i686", ["punpckldq %mm1,%mm0", "punpckldq %mm1, %mm0"],
         "punpckldq", ("r", Reg("%mm1", MMX, 8)), ("rw", Reg("%mm0", MMX, 8))),
    case("the MMX state left", "i686", ["emms"], "emms"),
    # x87: the top of its stack named with each load and store.
    case("a double pushed onto the x87 stack", "i686", ["fldl (%eax)", "fldl (%eax)"],
         "fld", ("r", Mem(EAX, width=8)), ("w", ST0)),
    case("a double popped off it", "i686", ["fstpl 0x8(%esp)", "fstpl 8(%esp)"],
         "fstp", ("w", Mem(ESP, disp=8, width=8)), ("r", ST0)),
    case("a float pushed", "i686", ["flds 0x4(%eax)", "flds 4(%eax)"], "fld", ("r", Mem(EAX, disp=4, width=4)),
         ("w", ST0)),
    case("an extended double pushed", "i686", ["fldt (%eax)"], "fld", ("r", Mem(EAX, width=10)), ("w", ST0)),
    case("a 64-bit integer pushed", "i686", ["fildll (%eax)"], "fild", ("r", Mem(EAX, width=8)), ("w", ST0)),
    case("the stack's top dropped", "i686", ["fstp %st(0)", "fstp %st"], "fstp", ("w", ST0), ("r", ST0)),
    case("an x87 register pushed", "i686", ["fld %st(1)"], "fld", ("r", Reg("%st(1)", X87, 10)), ("w", ST0)),
    case("an x87 exchange", "i686", ["fxch %st(1)"], "fxch", ("rw", Reg("%st(1)", X87, 10)), ("rw", ST0)),
    # What the flags add, padding and data.
    case("x86-64's branch target mark", "x86_64", ["endbr64"], "endbr64"),
    case("i686's", "i686", ["endbr32"], "endbr32"),
    case("a no-op", "x86_64", ["nop", "xchg %ax,%ax", "lea 0x0(%rsi),%rsi"], "nop"),
    case("i686's padding between functions", "i686", ["lea 0x0(%esi,%eiz,1),%esi", "leal (%esi,%eiz), %esi",
                                                       "lea 0x0(%esi),%esi"], "nop"),
    case("a long no-op, its segment in the prefix or in the operand", "x86_64",
         ["cs nopw 0x0(%rax,%rax,1)", "nopw %cs:(%rax,%rax)", "nopw 0x0(%rax,%rax,1)", "nopl 0x0(%rax)"], "nop"),
    case("a no-op with an operand-size prefix", "x86_64", ["data16 cs nopw 0x0(%rax,%rax,1)"], "nop",
         prefixes=("data16",)),
    case("a byte objdump reads as data", "x86_64", [".byte 0x3e"], "data", ("-", Imm(0x3e))),
    case("a word of data", "i686", [".word 0x00001a68", ".long 0x1a68"], "data", ("-", Imm(0x1a68))),
]

# (what, key, line): every one raises Unknown.
REFUSED = [
    ("an undecodable byte", "x86_64", "(bad)"),
    ("a trap", "x86_64", "ud2"),
    ("a system call", "x86_64", "syscall"),
    ("a string store", "x86_64", "rep stos %rax,%es:(%rdi)"),
    ("arithmetic on a vector", "x86_64", "addsd %xmm1,%xmm0"),
    ("an AVX move", "x86_64", "vmovups %ymm0,(%rax)"),
    ("a prefix on a line of its own", "x86_64", "ds"),
    ("a register that is not there", "x86_64", "mov %foo,%eax"),
    ("an AVX-512 register", "x86_64", "movaps %xmm16,%xmm0"),
    ("x86-64's registers on i686", "i686", "mov %r8d,%eax"),
    ("a 64-bit register on i686", "i686", "mov %rax,%eax"),
    ("the upper xmm registers on i686", "i686", "movaps %xmm8,%xmm0"),
    ("%rip on i686", "i686", "mov 0x10(%rip),%eax"),
    ("x86-64's byte registers on i686", "i686", "mov %sil,(%esp)"),
    ("a suffix that is not the register's width", "x86_64", "movl %eax,%rax"),
    ("registers of two widths", "x86_64", "mov %eax,%rax"),
    ("a store whose width nothing says", "x86_64", "mov $0x0,(%rsp)"),
    ("a 32-bit push on x86-64", "x86_64", "pushl %eax"),
    ("a 64-bit return on i686", "i686", "retq"),
    ("a move of one operand", "x86_64", "mov %eax"),
    ("memory to memory", "x86_64", "mov (%rsp),(%rax)"),
    ("a vector move from a general register", "x86_64", "movups %eax,%xmm0"),
    ("a shuffle without its immediate", "x86_64", "shufps %xmm3,%xmm2"),
    ("a lane move of the wrong width", "x86_64", "movd %ax,%xmm0"),
    ("an x87 register in an SSE move", "x86_64", "movaps %st(1),%xmm0"),
    ("a scale of three", "x86_64", "mov (%rax,%rbx,3),%eax"),
    ("a vector register as an address", "x86_64", "mov (%xmm0),%eax"),
    ("a narrow register as an address", "x86_64", "mov (%ax),%eax"),
    ("a call through a 32-bit register on x86-64", "x86_64", "call *%eax"),
    ("a call through a vector register", "x86_64", "call *%xmm0"),
    ("a %rip-relative address whose target objdump did not print", "x86_64", "mov 0x2ec5(%rip),%eax"),
    ("a resolved address on an operand not relative to the code", "x86_64", "mov 0x10(%rax),%eax 4010 <x>"),
    ("an immediate that is no number", "x86_64", "mov $foo,%eax"),
    ("data that is no number", "x86_64", ".byte foo"),
    ("a key of another family", "aarch64", "ret"),
]


def instruction(line, key):
    """LINE as check_linkage reads it at 0x1000, prefixes split off."""
    processor = check_linkage.PROCESSORS["x86_64" if key == "aarch64" else key]
    (ins,) = check_linkage.read_disassembly(f"    1000:\t{line}\n", processor)
    return ins


class Decode(unittest.TestCase):
    def test_each_spelling_gives_its_record(self):
        for what, key, spellings, expected in CASES:
            for line in spellings:
                with self.subTest(what, line=line):
                    record = x86.decode(instruction(line, key), key)
                    got = dict(op=record.op, operands=tuple((("r" if o.read else "") + ("w" if o.written else "")
                                                             or "-", o.value) for o in record.operands),
                               flags=record.flags, sp=record.sp, condition=record.condition,
                               prefixes=record.prefixes)
                    self.assertEqual(got, expected)
                    self.assertEqual(record.quoted, instruction(line, key).quoted)

    def test_what_it_does_not_know_is_unknown(self):
        for what, key, line in REFUSED:
            with self.subTest(what, line=line):
                with self.assertRaises(records.Unknown) as raised:
                    x86.decode(instruction(line, key), key)
                self.assertTrue(str(raised.exception).startswith("1000: "), str(raised.exception))

    def test_every_general_register_is_part_of_a_full_one(self):
        """Each general register's name, as an instruction reads it, is a
        part of a register of the pointer's width that the table knows."""
        for key, width in (("x86_64", 8), ("i686", 4)):
            for name, reg in x86.GENERAL_REGISTERS[key].items():
                with self.subTest(key=key, register=name):
                    record = x86.decode(instruction(f"push {name}" if reg.width == width else
                                                    f"mov {name},{name}", key), key)
                    self.assertEqual(record.operands[0].value, reg)
                    self.assertEqual(reg.cls, GENERAL)
                    self.assertIn(reg.name, x86.GENERAL_REGISTERS[key])
                    self.assertEqual(x86.GENERAL_REGISTERS[key][reg.name].width, width)

    def test_the_printed_x86_lines_decode(self):
        """The x86 lines of printed_lines, the references' and the other
        shapes': the decoder knows every one of them."""
        lines = [(key, lines) for what, key, lines, expected in printed_lines.CASES if expected is None]
        lines += list(printed_lines.REFERENCES.items())
        for key, code in lines:
            processor_key = key.split()[0]
            if processor_key not in x86.KEYS:
                continue
            processor = check_linkage.PROCESSORS[processor_key]
            for ins in check_linkage_test.code(code, processor)[1]:
                with self.subTest(key, line=ins.quoted):
                    self.assertIsInstance(x86.decode(ins, processor_key), records.Record)


if __name__ == "__main__":
    unittest.main()
