#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""check_linkage_test.py: the instruction reader of check_linkage on lines
that GNU and LLVM objdump print, each entry point judged against a
reference, and what a wrong one must fail on."""

import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)

CORE = "__indirect_glLoadMatrixf"
CALL = f"1370 <{CORE}>"

# What each processor's reference holds: a null test, moves, one call and a
# return; every case below is judged against the reference of its processor.
REFERENCES = {
    "x86_64": [
        "test %rdi,%rdi", "je {last}", "sub $0x48,%rsp", "movups (%rdi),%xmm0",
        "movaps %xmm0,(%rsp)", "mov %rsp,%rdi", f"call {CALL}", "add $0x48,%rsp", "ret",
    ],
    "x86_64 canary": [
        "sub $0x58,%rsp", "mov %fs:0x28,%rax", "mov %rax,0x48(%rsp)", "xor %eax,%eax", f"call {CALL}",
        "mov 0x48(%rsp),%rax", "sub %fs:0x28,%rax", "jne {last}", "add $0x58,%rsp", "ret",
        "call 3000 <__stack_chk_fail@plt>",
    ],
    "x86_64 -O0": ["push %rbp", "mov %rsp,%rbp", "sub $0xf0,%rsp", "mov %rdi,-0xe8(%rbp)", "mov -0xe8(%rbp),%rax",
                   "add $0x10,%rax", "mov (%rax),%edx", "mov %edx,-0x30(%rbp)", f"call {CALL}", "leave", "ret"],
    "x86_64 llvm": ["testq %rdi, %rdi", "subq $72, %rsp", f"callq 0x{CALL}", "addq $72, %rsp", "retq"],
    "i686": ["sub $0x7c,%esp", "mov 0x4(%eax),%edx", "mov %edx,(%esp)", "fldl (%eax)", "fstpl 0x8(%esp)",
             f"call {CALL}", "add $0x7c,%esp", "ret"],
    "aarch64": ["cbz x0, {last}", "stp x29, x30, [sp, #-80]!", "ldp d3, d1, [x1]",
                "zip1 v16.2s, v3.2s, v4.2s", f"bl {CALL}", "ldp x29, x30, [sp], #80", "ret"],
    "aarch64 canary": ["adrp x0, 1f000 <__FRAME_END__+0x1dac8>", "ldr x0, [x0, #4048]", "ldr x1, [x0]",
                       f"bl {CALL}", "ret"],
    "arm": ["cmp r0, #0", "beq.n {last}", "push {r4, lr}", "ldr r3, [r0, #4]", "str r3, [sp, #16]",
            f"bl {CALL}", "pop {r4, pc}", "bx lr"],
    "arm pool": ["ldr r3, [pc, #8]\t@ (1010 <f+0x10>)", "add r3, pc", f"bl {CALL}", "pop {r4, pc}",
                 ".word 0x00001a68"],
    "powerpc": ["mflr r0", "stwu r1,-80(r1)", "lwz r9,4(r3)", "stw r9,8(r1)", "lfd f0,0(r3)",
                f"bl {CALL}", "mtlr r0", "blr"],
    "powerpc64": ["mr. r9,r3", "beqlr", "li r10,16", "lxvd2x vs0,r9,r10", "stxvd2x vs0,r1,r10", f"bl {CALL}",
                  "blr"],
    "riscv64": ["beqz a0, {last}", "add sp,sp,-96", "lwu t1,32(a0)", "sd t1,8(sp)", f"jal {CALL}", "ret"],
    "s390x": ["ltgr %r2,%r2", "ber %r14", "lg %r1,0(%r2)", "stg %r1,160(%r15)", f"brasl %r14,{CALL}",
              "br %r14"],
    "mips64": ["beqz a0,{last}", "daddiu sp,sp,-144", "ld a1,8(a0)", "sd a1,16(sp)", f"bal {CALL}",
               "jr ra", "daddiu sp,sp,144"],
}
# (what, processor, the entry point's lines, what its report must say:
# None where it passes). A line stands for itself among the reference's.
CASES = [
    ("the reference's own shape", "x86_64", REFERENCES["x86_64"], None),
    ("a shuffle the transposition is built from", "x86_64",
     ["movups (%rdi),%xmm0", "unpcklps %xmm1,%xmm0", "shufps $0xee,%xmm3,%xmm2", "movlhps %xmm1,%xmm2",
      f"call {CALL}", "ret"], None),
    ("LLVM's syntax", "x86_64 llvm",
     ["testq %rdi, %rdi", "subq $72, %rsp", "movaps %xmm0, %xmm4 # xmm4 = xmm4[0]", "shufps $255, %xmm0, %xmm1",
      f"callq 0x{CALL}", "retq"], None),
    ("alignment padding at the end, prefixed", "x86_64",
     [f"call {CALL}", "ret", "cs nopw 0x0(%rax,%rax,1)", "data16 cs nopw 0x0(%rax,%rax,1)"], None),
    ("a second core call behind a ds prefix", "x86_64",
     [f"call {CALL}", f"ds call {CALL}", "ret"], "'ds call __indirect_glLoadMatrixf' 1 times, the reference 0"),
    ("a prefix printed on a line of its own", "x86_64", [f"call {CALL}", "ds", "ret"], "'ds ret' 1 times"),
    ("a notrack indirect jump", "x86_64", [f"call {CALL}", "notrack jmp *%rax"], "an indirect branch"),
    ("a bnd jump out of the entry point", "x86_64", [f"call {CALL}", "bnd jmp 2000 <g>"],
     "'bnd jmp g, as a tail call'"),
    ("a trap", "x86_64", [f"call {CALL}", "ud2", "ret"], "(1003: ud2)"),
    ("a system call", "x86_64", ["syscall", f"call {CALL}", "ret"], "(1000: syscall)"),
    ("what objdump cannot decode", "x86_64", ["(bad)", f"call {CALL}", "ret"], "(1000: (bad))"),
    ("raw bytes", "x86_64", [".byte 0x3e", f"call {CALL}", "ret"], "(1000: .byte 0x3e)"),
    ("a byte read", "x86_64", ["movzbl -0x1(%rdi),%eax", f"call {CALL}", "ret"], "movzbl -0x1(%rdi), %eax"),
    ("a narrow move, which splits an element", "x86_64", ["mov %al,(%rsp)", f"call {CALL}", "ret"],
     "'mov %al, (%rsp)' 1 times"),
    ("a constant where an element goes", "x86_64", ["movl $0x0,(%rsp)", f"call {CALL}", "ret"],
     "'movl $N, (%rsp)' 1 times"),
    ("global data relative to the code", "x86_64",
     ["mov 0x2ec5(%rip),%eax        # 4010 <counter>", f"call {CALL}", "ret"], "<counter>' 1 times"),
    ("the stack protector's canary, as in the reference", "x86_64 canary", REFERENCES["x86_64 canary"], None),
    ("a thread-control-block word that is not the canary", "x86_64 canary",
     ["sub $0x58,%rsp", "mov %fs:0x4c,%rax", "mov %rax,0x48(%rsp)", "xor %eax,%eax", f"call {CALL}",
      "mov 0x48(%rsp),%rax", "sub %fs:0x28,%rax", "jne {last}", "add $0x58,%rsp", "ret",
      "call 3000 <__stack_chk_fail@plt>"], "'mov %fs:0x4c, R1' 1 times"),
    ("the canary's failure call left out", "x86_64 canary",
     ["sub $0x58,%rsp", f"call {CALL}", "add $0x58,%rsp", "ret"], "does not call __stack_chk_fail"),
    ("an exclusive or of two registers, where the reference zeroes one", "x86_64 canary",
     ["sub $0x58,%rsp", "mov %fs:0x28,%rax", "mov %rax,0x48(%rsp)", "xor %edx,%eax", f"call {CALL}",
      "mov 0x48(%rsp),%rax", "sub %fs:0x28,%rax", "jne {last}", "add $0x58,%rsp", "ret",
      "call 3000 <__stack_chk_fail@plt>"], "'xor R1, R2' 1 times"),
    ("a conditional branch beyond the reference's", "x86_64",
     ["test %rdi,%rdi", "je 1010 <f+0x10>", "jne 1010 <f+0x10>", "movups (%rdi),%xmm0", f"call {CALL}", "ret"],
     "'jne' 1 times"),
    ("a backward branch", "x86_64", ["movups (%rdi),%xmm0", "je 1000 <f>", f"call {CALL}", "ret"],
     "a backward branch"),
    ("a branch into the middle of an instruction", "x86_64", ["je 1004 <f+0x4>", f"call {CALL}", "ret"],
     "a branch into no instruction"),
    ("an x87 load, though the reference has one", "i686", ["fldl (%eax)", f"call {CALL}", "ret"],
     "(1000: fldl (%eax))"),
    ("a word move relative to the GOT pointer", "i686",
     ["call 1200 <__x86.get_pc_thunk.bx>", "mov 0x20(%ebx),%eax", f"call {CALL}", "ret"],
     "'mov 0x20(%got), R1' 1 times"),
    ("an absolute address", "i686", ["incl 0x1b8", f"call {CALL}", "ret"], "(1000: incl 0x1b8)"),
    ("aarch64's return", "aarch64", REFERENCES["aarch64"], None),
    ("a return through another register than x30", "aarch64", [f"bl {CALL}", "ret x16"], "an indirect branch"),
    ("an indirect call", "aarch64", ["blr x16", f"bl {CALL}", "ret"], "an indirect call"),
    ("the canary's GOT slot, as in the reference", "aarch64 canary", REFERENCES["aarch64 canary"], None),
    ("another GOT slot on the same page", "aarch64 canary",
     ["adrp x0, 1f000 <__FRAME_END__+0x1dac8>", "ldr x0, [x0, #4056]", "ldr x1, [x0]", f"bl {CALL}", "ret"],
     "'ldr R1, [%got, #4056]' 1 times"),
    ("the page's address copied, then read through", "aarch64 canary",
     ["adrp x0, 1f000 <__FRAME_END__+0x1dac8>", "mov x2, x0", "ldr x1, [x2, #8]", f"bl {CALL}", "ret"],
     "'mov R1, %got' 1 times"),
    ("a breakpoint", "aarch64", [f"bl {CALL}", "brk #0x3e8", "ret"], "(1004: brk #0x3e8)"),
    ("arm's returns", "arm", REFERENCES["arm"], None),
    ("a branch through another register than lr", "arm", [f"bl {CALL}", "bx r3"], "an indirect branch"),
    ("a pop into pc that is no return", "arm", [f"bl {CALL}", "ldr pc, [r3]"], "an indirect branch"),
    ("a literal pool, loaded relative to pc", "arm pool", REFERENCES["arm pool"], None),
    ("a word of data that no load reads", "arm", [f"bl {CALL}", "pop {r4, pc}", ".word 0x00001a68"],
     "(1008: .word 0x00001a68)"),
    ("GNU and LLVM's PowerPC syntax", "powerpc",
     ["mflr 0", "stwu 1, -80(1)", "lwz 9, 4(3)", "stw 9, 8(1)", "lfd 0, 0(3)", f"bl 0x{CALL}", "mtlr 0", "blr"],
     None),
    ("a string load, two for eight words", "powerpc", ["lswi r5,r3,8", f"bl {CALL}", "blr"], "lswi r5, r3, 8"),
    ("a single-precision load, which converts", "powerpc", ["lfs f0,0(r3)", f"bl {CALL}", "blr"], "lfs"),
    ("a word relative to the thread pointer", "powerpc", ["lwz r9,-28680(r2)", f"bl {CALL}", "blr"],
     "'lwz R1, -28680(%r2)' 1 times"),
    ("a branch through the count register", "powerpc", [f"bl {CALL}", "bctr"], "an indirect branch"),
    ("riscv's return", "riscv64", REFERENCES["riscv64"], None),
    ("a jump through another register than ra", "riscv64", [f"jal {CALL}", "jr t0"], "an indirect branch"),
    ("two words packed into one register, as GCC does", "riscv64",
     ["lwu t1,32(a0)", "lwu s1,48(a0)", "li a5,-1", "srl a5,a5,0x20", "and t1,t1,a5", "sll s1,s1,0x20",
      "or t1,t1,s1", "sd t1,8(sp)", f"jal {CALL}", "ret"], None),
    ("two words combined bit by bit", "riscv64",
     ["lwu t1,32(a0)", "lwu s1,48(a0)", "or t1,t1,s1", "sd t1,8(sp)", f"jal {CALL}", "ret"],
     "halves that may overlap (1008: or t1, t1, s1)"),
    ("an and with no mask", "riscv64", ["ld t1,32(a0)", "ld s1,48(a0)", "and t1,t1,s1", f"jal {CALL}", "ret"],
     "halves that may overlap (1008: and t1, t1, s1)"),
    ("s390x's word packed into a zeroed upper half", "s390x",
     ["llgf %r3,16(%r2)", "l %r4,0(%r2)", "rosbg %r3,%r4,0,31,32", "stg %r3,160(%r15)",
      f"brasl %r14,{CALL}", "br %r14"], None),
    ("a word or-ed into a half that holds one", "s390x",
     ["lg %r3,16(%r2)", "l %r4,0(%r2)", "rosbg %r3,%r4,0,31,32", f"brasl %r14,{CALL}", "br %r14"],
     "halves that may overlap (1008: rosbg %r3, %r4, 0, 31, 32)"),
    ("an environment call", "riscv64", ["ecall", f"jal {CALL}", "ret"], "(1000: ecall)"),
    ("s390x's returns", "s390x", REFERENCES["s390x"], None),
    ("a branch through another register than r14", "s390x", [f"brasl %r14,{CALL}", "br %r1"],
     "an indirect branch"),
    ("mips's return", "mips64", REFERENCES["mips64"], None),
    # Where a move's address may point: the matrix, read, or the stack at or
    # above its pointer.
    ("the matrix's last word", "x86_64", ["mov 0x3c(%rdi),%eax", "mov %eax,(%rsp)", f"call {CALL}", "ret"], None),
    ("a word read before the matrix", "x86_64", ["mov -0x4(%rdi),%eax", f"call {CALL}", "ret"],
     "'mov N(R1), R2 (outside the matrix)' 1 times"),
    ("a word read past the matrix", "x86_64", ["mov 0x40(%rdi),%eax", f"call {CALL}", "ret"], "outside the matrix"),
    ("a store into the matrix", "x86_64", ["mov %eax,0x10(%rdi)", f"call {CALL}", "ret"],
     "(a store into the matrix)' 1 times"),
    ("a store at the address an element holds", "x86_64",
     ["mov 0x4(%rdi),%eax", "mov 0x14(%rdi),%edx", "mov %edx,(%rax)", f"call {CALL}", "ret"],
     "'mov R1, (R2) (through an address that is data)' 1 times"),
    ("a store indexed by an element's byte", "x86_64",
     ["mov 0x4(%rdi),%ecx", "mov %r9d,-0x410(%rsp,%rcx,4)", f"call {CALL}", "ret"], "(indexed by data)' 1 times"),
    ("stale stack below the stack pointer", "x86_64",
     ["mov -0x40(%rsp),%eax", "mov %eax,0x10(%rsp)", f"call {CALL}", "ret"], "(below the stack pointer)' 1 times"),
    ("a stack address on one path, the matrix's on the other", "x86_64",
     ["mov %rdi,%rax", "test %rdi,%rdi", "je 100c <f+0xc>", "mov %rsp,%rax", "mov %edx,(%rax)", f"call {CALL}", "ret"],
     "'mov R1, (R2) (through an address that is data)' 1 times"),
    ("a segment register moved as an element", "x86_64", ["mov %ss,%eax", "mov %eax,0x10(%rsp)", f"call {CALL}", "ret"],
     "'mov %ss, R1' 1 times"),
    ("the matrix's address moved into a vector lane that another lane then joins", "x86_64",
     ["movups (%rdi),%xmm6", "movq %rdi,%xmm5", "movsd %xmm5,%xmm6", "movhlps %xmm6,%xmm4", "movq %xmm4,%rax",
      "mov (%rax),%edx", "mov %edx,0x10(%rsp)", f"call {CALL}", "ret"],
     "'mov (R1), R2 (through an address that is data)' 1 times"),
    ("the matrix's address cut to 32 bits", "x86_64",
     ["mov %edi,%eax", "mov 0x4(%rax),%edx", "mov %edx,0x10(%rsp)", f"call {CALL}", "ret"],
     "(through an address that is data)' 1 times"),
    ("arm64's w register as an address", "aarch64",
     ["mov w1, w0", "ldr w2, [x1, #4]", "str w2, [sp, #16]", f"bl {CALL}", "ret"],
     "(through an address that is data)' 1 times"),
    ("the matrix's address spilled and reloaded at -O0", "x86_64 -O0",
     ["push %rbp", "mov %rsp,%rbp", "sub $0xf0,%rsp", "mov %rdi,-0xe8(%rbp)", "mov -0xe8(%rbp),%rax",
      "add $0x30,%rax", "movups (%rax),%xmm0", "movups %xmm0,-0x30(%rbp)", f"call {CALL}", "leave", "ret"], None),
    ("an element plus one at -O0", "x86_64 -O0",
     ["push %rbp", "mov %rsp,%rbp", "sub $0xf0,%rsp", "mov %rdi,-0xe8(%rbp)", "mov -0xe8(%rbp),%rax",
      "mov 0x10(%rax),%edx", "add $0x1,%edx", "mov %edx,-0x30(%rbp)", f"call {CALL}", "leave", "ret"],
     "'add $N, R1 (arithmetic on data)' 1 times"),
    ("a slot never written read as an address at -O0", "x86_64 -O0",
     ["push %rbp", "mov %rsp,%rbp", "sub $0xf0,%rsp", "mov -0xe8(%rbp),%rax", "mov (%rax),%edx",
      "mov %edx,-0x30(%rbp)", f"call {CALL}", "leave", "ret"], "(through an address that is data)' 1 times"),
    ("i686's argument, on the stack", "i686",
     ["sub $0x7c,%esp", "mov 0x80(%esp),%eax", "mov 0x3c(%eax),%edx", "mov %edx,(%esp)", f"call {CALL}",
      "add $0x7c,%esp", "ret"], None),
    ("a slot above i686's argument read as an address", "i686",
     ["mov 0x8(%esp),%eax", "mov (%eax),%edx", "mov %edx,0x10(%esp)", f"call {CALL}", "ret"],
     "(through an address that is data)' 1 times"),
    ("a store at the address an element holds, on PowerPC", "powerpc",
     ["lwz r9,4(r3)", "lwz r10,20(r3)", "stw r10,0(r9)", f"bl {CALL}", "blr"],
     "'stw R1, N(R2) (through an address that is data)' 1 times"),
    ("a vector load indexed by a number", "powerpc64", REFERENCES["powerpc64"], None),
    ("a vector load indexed by an element", "powerpc64",
     ["mr. r9,r3", "beqlr", "lwz r10,4(r9)", "lxvd2x vs0,r9,r10", f"bl {CALL}", "blr"], "(indexed by data)' 1 times"),
    ("a load past the matrix through a post-indexed pair", "aarch64",
     ["ldp w1, w2, [x0], #64", "ldr w3, [x0]", f"bl {CALL}", "ret"], "(outside the matrix)' 1 times"),
    # How a part ends: in a return, a branch, or the reference's last call.
    ("no return after the core call", "powerpc",
     ["mflr r0", "stwu r1,-80(r1)", "lwz r9,4(r3)", "stw r9,8(r1)", f"bl {CALL}", "nop"],
     "ends in a call of __indirect_glLoadMatrixf"),
    ("no return after the core call, its TOC slot and traceback table", "powerpc64",
     ["mr. r9,r3", "beqlr", "lwz r10,4(r9)", "stw r10,32(r1)", f"bl {CALL}", "nop", ".long 0x0", ".long 0x1000000"],
     "ends in a call of __indirect_glLoadMatrixf"),
    ("a jump through t9", "mips64", [f"bal {CALL}", "jr t9", "nop"], "an indirect branch"),
    # State beyond the registers the unit is built from, by what each
    # instruction names and writes, whatever the reference holds.
    ("rows through MMX, the x87 left in MMX mode", "x86_64",
     ["movq 0x10(%rdi),%mm0", "punpckldq %mm1,%mm0", "movq %mm0,0x10(%rsp)", f"call {CALL}", "ret"],
     "uses an MMX register, %mm0 (1000: movq 0x10(%rdi), %mm0)"),
    ("an element through the x87", "x86_64", ["fldl 0x8(%rdi)", "fstpl 0x8(%rsp)", f"call {CALL}", "ret"],
     "uses an x87 register"),
    ("the SSE control word loaded", "x86_64", ["ldmxcsr (%rsp)", f"call {CALL}", "ret"], "ldmxcsr"),
    ("an element held in k0, which the kernel overwrites", "mips64",
     ["ld k0,8(a0)", "sd k0,16(sp)", f"bal {CALL}", "jr ra", "daddiu sp,sp,144"],
     "writes k0, which the ABI reserves (1000: ld k0, 8(a0))"),
    ("an element held in x18, the platform register", "aarch64",
     ["ldr x18, [x0, #8]", "str x18, [sp, #16]", f"bl {CALL}", "ret"], "writes x18, which the ABI reserves"),
    ("the thread pointer overwritten", "riscv64", ["ld tp,8(a0)", f"jal {CALL}", "ret"], "writes tp"),
    ("a condition field the caller keeps", "powerpc", ["cmpwi cr2,r3,0", f"bl {CALL}", "blr"],
     "writes the special register cr2"),
]


def code(lines, processor):
    """LINES as objdump prints them, from address 0x1000, 3 bytes apart
    (4 on every processor but x86); "{last}" is the last one's address."""
    step = 3 if processor.att else 4
    last = 0x1000 + step * (len(lines) - 1)
    out = "".join(f"{0x1000 + step * n:8x}:\t{line.replace('{last}', f'{last:x} <f+0x{last - 0x1000:x}>')}\n"
                  for n, line in enumerate(lines))
    instructions = check_linkage.read_disassembly(out, processor)
    end = 0x1000 + step * len(lines)
    return range(0x1000, end), instructions


def judged(key, lines):
    """What check_linkage says of an entry point of LINES against KEY's reference."""
    processor = check_linkage.PROCESSORS[key.split()[0]]
    entry, reference = (check_linkage.function_parts_of({"f": code(ls, processor)}, processor)
                        for ls in (lines, REFERENCES[key]))
    ours, theirs = (check_linkage.analyse(p, processor, key.split()[0], [], {}) for p in (entry, reference))
    report = Collected()
    check_linkage.check_entry_point(report, "f", ours, theirs, CORE, "-O0" not in key, processor)
    return report.failures


class Collected(check_linkage.Report):
    def __init__(self):
        super().__init__()
        self.failures = []

    def fail(self, text):
        self.failures.append(text)

    def say(self, text):
        pass


class Classify(unittest.TestCase):
    def test_each_line_as_it_must_be_read(self):
        for what, key, lines, expected in CASES:
            with self.subTest(what):
                failures = judged(key, lines)
                if expected is None:
                    self.assertEqual(failures, [])
                else:
                    self.assertTrue(any(expected in f for f in failures), "\n".join(failures) or "it passed")

    def test_a_branch_from_a_split_off_part_back_into_the_function_is_backward(self):
        processor = check_linkage.PROCESSORS["x86_64"]
        function = code(["test %rdi,%rdi", "jne 2000 <f.cold>", f"call {CALL}", "ret"], processor)
        cold = (range(0x2000, 0x2003), [check_linkage.Instruction(0x2000, "jmp", "1003 <f+0x3>")])
        parts = check_linkage.function_parts_of({"f": function, "f.cold": cold}, processor)
        ours = check_linkage.analyse(parts, processor, "x86_64", [], {})
        self.assertTrue(any("a backward branch (2000: jmp" in f for f in ours.failures), ours.failures)


if __name__ == "__main__":
    unittest.main()
