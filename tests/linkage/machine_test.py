#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""machine_test.py: the abstract machine, under each family's semantics, on
listings as objdump prints them: the reference shapes it proves, and the
wrong units it must fail, each with what it says."""

import os
import re
import shutil
import subprocess
import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import check_linkage_test  # noqa: E402
import library_fixture  # noqa: E402
import machine  # noqa: E402
import proof  # noqa: E402
import records  # noqa: E402

START = 0x1000
CORE = {"f": (0x2000, "__indirect_glLoadMatrixf"), "d": (0x2100, "__indirect_glLoadMatrixd")}
FAIL_CALL = 0x700  # the stack protector's failure call, in the PLT
GOT = 0x3000  # the GOT slot of __stack_chk_guard (riscv64), a local GOT entry (mips64)
MIPS_CORE_ENTRY = {"d": GOT, "f": GOT + 24}  # the local GOT entries of the core commands (mips64)
TRANSPOSED = [4 * (k % 4) + k // 4 for k in range(16)]


def listing(body):
    """BODY's lines ("mnemonic\\toperands", or "LABEL:") as objdump prints
    them from START on: "@LABEL" is a label's address and "{got}" the
    distance from the line before (an auipc) to GOT, less the auipc's
    0x2000."""
    at, labels, lines = START, {}, []
    for line in body:
        if line.endswith(":"):
            labels[line[:-1]] = at
        else:
            lines.append((at, line))
            at += 4
    out = []
    for n, (address, line) in enumerate(lines):
        for label, target in labels.items():
            line = line.replace(f"@{label}", f"{target:x} <f+{target - START:#x}>")
        line = line.replace("{got}", str(GOT - lines[n - 1][0] - 0x2000) if n else "")
        out.append(f"    {address:x}:\t{line}")
    return out


def core_call(mnemonic, t):
    address, name = CORE[t]
    return f"{mnemonic}\t{address:x} <{name}>"


# --- riscv64 -------------------------------------------------------------

def rv_copy(t, array=0):
    """The sixteen moves of a riscv64 reference: doubles one by one (into
    the array at ARRAY), or floats two to a register, the second shifted
    above the first."""
    out = []
    if t == "d":
        for k, source in enumerate(TRANSPOSED):
            out += [f"ld\ta5,{8 * source}(a0)", f"sd\ta5,{array + 8 * k}(sp)"]
        return out
    for j in range(8):
        low, high = TRANSPOSED[2 * j], TRANSPOSED[2 * j + 1]
        out += [f"lwu\ta4,{4 * low}(a0)", f"lwu\ta5,{4 * high}(a0)", "sll\ta5,a5,0x20", "or\ta4,a4,a5",
                f"sd\ta4,{8 * j}(sp)"]
    return out


def rv_body(t="d", frame=144, ret="add\tsp,sp,144", array=0):
    return ["beqz\ta0,@null", f"add\tsp,sp,-{frame}", f"sd\tra,{frame - 8}(sp)"] + rv_copy(t, array) \
        + [f"add\ta0,sp,{array}" if array else "mv\ta0,sp", core_call("jal", t), f"ld\tra,{frame - 8}(sp)", ret, "ret", "null:", "ret"]


def rv_ssp_body():
    """GCC's riscv64 shape with a canary: kept at 136(sp), checked by xor."""
    return ["add\tsp,sp,-160", "sd\tra,152(sp)", "auipc\ta5,0x2", "ld\ta5,{got}(a5)", "ld\ta4,0(a5)",
            "sd\ta4,136(sp)", "beqz\ta0,@out"] + rv_copy("d") \
        + ["mv\ta0,sp", core_call("jal", "d"), "out:", "ld\ta4,136(sp)", "auipc\ta5,0x2", "ld\ta5,{got}(a5)",
           "ld\ta5,0(a5)", "xor\ta5,a5,a4", "bnez\ta5,@fail", "ld\tra,152(sp)", "add\tsp,sp,160", "ret", "fail:",
           f"jal\t{FAIL_CALL:x} <__stack_chk_fail@plt>"]


def edit(body, old, new):
    """BODY with the first line OLD replaced by NEW's lines."""
    assert old in body, old
    i = body.index(old)
    return body[:i] + list(new) + body[i + 1:]


def rv(t="d", old=None, new=(), body=None, **kw):
    body = body or rv_body(t, **kw)
    return listing(edit(body, old, new) if old else body)


# --- mips64 ----------------------------------------------------------------

def mips_copy(t):
    out = []
    if t == "d":
        for k, source in enumerate(TRANSPOSED):
            out += [f"ld\ta5,{8 * source}(a0)", f"sd\ta5,{8 * k}(sp)"]
        return out
    for j in range(8):
        low, high = TRANSPOSED[2 * j], TRANSPOSED[2 * j + 1]
        out += [f"lw\ta4,{4 * low}(a0)", f"lw\ta5,{4 * high}(a0)", "move\ta6,zero", "dins\ta6,a4,0x0,0x20",
                "dins\ta6,a5,0x20,0x20", f"sd\ta6,{8 * j}(sp)"]
    return out


def mips_body(t="d", copy=None):
    """GCC's mips64 shape: the GOT pointer made from t9 after the null
    test, the core command's address loaded from a local GOT entry, the
    argument set in the call's delay slot, sp restored in the return's."""
    return ["beqz\ta0,@null", "nop", "daddiu\tsp,sp,-144", "sd\tra,136(sp)", "sd\tgp,128(sp)", "lui\tgp,0x2",
            "daddu\tgp,gp,t9", "daddiu\tgp,gp,-32768", f"ld\tt9,{MIPS_CORE_ENTRY[t] - (START + 0x20000 - 32768)}(gp)"] \
        + (copy or mips_copy(t)) + [core_call("bal", t), "move\ta0,sp", "ld\tra,136(sp)", "ld\tgp,128(sp)",
                                    "jr\tra", "daddiu\tsp,sp,144", "null:", "jr\tra", "nop"]


def mips(t="d", old=None, new=()):
    body = mips_body(t)
    return listing(edit(body, old, list(new)) if old else body)


def mips_ssp(old=None, new=()):
    """Clang's mips64 shape with a canary: the guard's address from its
    global GOT entry, the core command's address in t9 for bal, the
    failure call through t9."""
    guard = GOT + 8 - (START + 0x20000 - 32768)
    fail = GOT + 16 - (START + 0x20000 - 32768)
    body = ["daddiu\tsp,sp,-160", "sd\tra,152(sp)", "sd\tgp,144(sp)", "lui\tat,0x2", "daddu\tat,at,t9",
            "daddiu\tgp,at,-32768", f"ld\tv1,{guard}(gp)", "ld\tat,0(v1)", "beqz\ta0,@out", "sd\tat,136(sp)"] \
        + mips_copy("d") + [f"ld\tt9,{GOT - (START + 0x20000 - 32768)}(gp)", core_call("bal", "d"), "move\ta0,sp", "out:", "ld\tat,136(sp)", f"ld\tv0,{guard}(gp)",
                             "ld\tv0,0(v0)", "bne\tat,v0,@fail", "nop", "ld\tgp,144(sp)", "ld\tra,152(sp)", "jr\tra",
                             "daddiu\tsp,sp,160", "fail:", f"ld\tt9,{fail}(gp)", "jalr\tt9", "nop"]
    return listing(edit(body, old, list(new)) if old else body)


D0, D15 = "ld\ta5,0(a0)", "ld\ta5,120(a0)"
M_D15 = "sd\ta5,120(sp)"

# (what, key: the processor's and the element type's, lines, what is said
# of them: library_fixture.check_cases)
CASES = [
    # riscv64
    ("riscv64: doubles moved one by one", "riscv64 d", rv(), None),
    ("riscv64: floats packed two to a register, the second shifted by 32", "riscv64 f", rv("f"), None),
    ("riscv64: a canary kept in the frame, checked by xor against its guard", "riscv64 d",
     rv(body=rv_ssp_body()), None),
    ("riscv64: an element taken from the wrong place", "riscv64 d",
     rv(old="ld\ta5,32(a0)", new=["ld\ta5,64(a0)"]), "element 1 holds bytes 64 to 71 of the matrix, not m[4]"),
    ("riscv64: a zeroed element", "riscv64 d",
     rv(old="sd\ta5,8(sp)", new=["sd\tzero,8(sp)"]), "element 1 holds bytes of c"),
    ("riscv64: a constant in an element's place", "riscv64 d",
     rv(old="ld\ta5,32(a0)", new=["li\ta5,1"]), "element 1 holds bytes of c"),
    ("riscv64: the canary's slot as an element", "riscv64 d",
     rv(old=D0, new=["ld\ta5,136(sp)"], body=rv_ssp_body()), "element 0 holds bytes of canary"),
    ("riscv64: a frame byte never written as an element", "riscv64 d",
     rv(old=D0, new=["ld\ta5,128(sp)"]), "element 0 holds bytes of stale"),
    ("riscv64: a store above the entry stack pointer", "riscv64 d",
     rv(old=D0, new=[D0, "sd\ta5,144(sp)"]), "in its caller's frame, in no save slot"),
    ("riscv64: a return with the stack pointer 16 bytes off", "riscv64 d",
     rv(ret="add\tsp,sp,128"), "returns with the stack pointer at sp-0x10"),
    ("riscv64: a callee-saved register not restored", "riscv64 d",
     rv(old=D0, new=["ld\ts1,0(a0)", "mv\ta5,s1"]), "returns with s1 not as it came in"),
    ("riscv64: a branch on a matrix byte", "riscv64 d",
     rv(old=D0, new=[D0, "bnez\ta5,@null"]), "decides on something other than the matrix's address"),
    ("riscv64: the null test on 32 bits of the pointer", "riscv64 d",
     rv(old="beqz\ta0,@null", new=["sext.w\ta5,a0", "beqz\ta5,@null"]), "decides on something other"),
    ("riscv64: a read past m[15]", "riscv64 d",
     rv(old=D15, new=["ld\ta5,128(a0)"]), "outside its 16 elements"),
    ("riscv64: a read before m[0]", "riscv64 d",
     rv(old=D0, new=["ld\ta5,-8(a0)"]), "outside its 16 elements"),
    ("riscv64: an address formed from data", "riscv64 d",
     rv(old=D0, new=[D0, "ld\ta5,0(a5)"]), "holds data, not an address"),
    ("riscv64: two words or-ed without the shift that keeps them apart", "riscv64 f",
     rv("f", old="sll\ta5,a5,0x20", new=["nop"]), "an or of bytes that are not known to be apart"),
    ("riscv64: a sign-extended word or-ed under the other", "riscv64 f",
     rv("f", old="lwu\ta4,0(a0)", new=["lw\ta4,0(a0)"]), "an or of bytes that are not known to be apart"),
    ("riscv64: a shift that splits bytes", "riscv64 f",
     rv("f", old="sll\ta5,a5,0x20", new=["sll\ta5,a5,0x1c"]), "splits its bytes"),
    ("riscv64: the global pointer written", "riscv64 d",
     rv(old=D0, new=[D0, "mv\tgp,a5"]), "writes gp"),
    # Above its entry value the stack pointer leaves the caller's frame to
    # a signal handler's, however briefly.
    ("riscv64: the stack pointer raised into the caller's frame and back", "riscv64 d",
     rv(old="beqz\ta0,@null", new=["add\tsp,sp,512", "add\tsp,sp,-512", "beqz\ta0,@null"]),
     "raises the stack pointer to sp+0x200, above where it came in"),
    ("riscv64: the stack pointer at the matrix and back", "riscv64 d",
     rv(old="beqz\ta0,@null", new=["mv\tt0,sp", "mv\tsp,a0", "mv\tsp,t0", "beqz\ta0,@null"]),
     "sets the stack pointer to what is not an address in its stack"),
    # The old check's cases (check_linkage_test.CASES, key "riscv64"), each
    # fault put into a whole entry point. Its return is the shapes as built
    # above; its two words combined bit by bit, the or without the shift.
    ("riscv64: a jump through another register than ra", "riscv64 d",
     rv(old="ret", new=["jr\tt0"]), "a jump through t0+0, which is no return"),
    ("riscv64: two words packed as GCC does, the low one masked to 32 bits", "riscv64 f",
     rv("f", old="or\ta4,a4,a5", new=["li\ta3,-1", "srl\ta3,a3,0x20", "and\ta4,a4,a3", "or\ta4,a4,a5"]), None),
    ("riscv64: a sign-extended word masked to 32 bits, then packed", "riscv64 f",
     rv("f", old="lwu\ta4,0(a0)", new=["lw\ta4,0(a0)", "li\ta3,-1", "srl\ta3,a3,0x20", "and\ta4,a4,a3"]), None),
    ("riscv64: a mask that cuts a word's top bit", "riscv64 f",
     rv("f", old="or\ta4,a4,a5", new=["li\ta3,-1", "srl\ta3,a3,0x21", "and\ta4,a4,a3", "or\ta4,a4,a5"]),
     "an and that keeps part of a byte of data, or of two"),
    ("riscv64: an and of two elements, with no mask", "riscv64 d",
     rv(old="ld\ta5,32(a0)", new=["ld\ta5,32(a0)", "ld\ta4,48(a0)", "and\ta5,a5,a4"]),
     "an and that keeps part of a byte of data, or of two (101c: and a5, a5, a4)"),
    ("riscv64: an environment call", "riscv64 d", rv(old=D0, new=["ecall", D0]),
     (records.Unknown, "100c: ecall: no operation 'ecall' in the table")),
    ("riscv64: an element held in the thread pointer", "riscv64 d",
     listing(edit(edit(rv_body(), "ld\ta5,32(a0)", ["ld\ttp,32(a0)"]), "sd\ta5,8(sp)", ["sd\ttp,8(sp)"])),
     "writes tp, which the ABI reserves (1014: ld tp, 32(a0))"),
    # The state at the call, as the ABI gives it.
    ("riscv64: the frame 8 bytes short of the ABI's alignment", "riscv64 d", rv(frame=136, ret="add\tsp,sp,136"),
     "calls __indirect_glLoadMatrixd with the stack pointer at sp-0x88, not aligned to 16 bytes"),
    # The bytes right, but the array a word off a GLdouble's alignment: a
    # callee's fld of an element traps.
    ("riscv64: the GLdouble array a word off its alignment", "riscv64 d", listing(rv_body(array=4)),
     "calls __indirect_glLoadMatrixd with its array at sp-0x8c, a multiple of 4 bytes only, not of its element's 8"),
    ("riscv64: the array's frame given up before the call", "riscv64 d",
     rv(old="mv\ta0,sp", new=["mv\ta0,sp", "add\tsp,sp,144"], ret="nop"),
     "with its array at sp-0x90, below the stack pointer (sp+0x0)"),
    # mips64
    ("mips64: doubles, the argument set in the call's delay slot", "mips64 d", mips(), None),
    ("mips64: the core command called through t9, its GOT entry's address, not by bal", "mips64 d",
     mips(old=core_call("bal", "d"), new=["jalr\tt9"]), "through a register (jalr), not directly"),
    ("mips64: floats inserted two to a register", "mips64 f", mips("f"), None),
    ("mips64: a canary through the guard's global GOT entry", "mips64 d", mips_ssp(), None),
    # Every load and store faults where its address is no multiple of its
    # width: the matrix is known aligned to its element, the frame to 16.
    *[(f"mips64: {what}", f"mips64 {t}", mips(t, old=old, new=[new, old]),
       f"{does} {at} by an instruction that faults unless the address is a multiple of 8 bytes, and it is known to"
       " be a multiple of 4 only")
      for what, t, old, new, does, at in (
          ("two GLfloats as one ld, a word off", "f", "lw\ta4,0(a0)", "ld\ta4,4(a0)", "reads", "m+0x4"),
          ("a GLdouble read a word off", "d", "ld\ta5,0(a0)", "ld\ta5,4(a0)", "reads", "m+0x4"),
          ("a GLdouble stored a word off its slot", "d", "sd\ta5,0(sp)", "sd\ta5,4(sp)", "stores", "sp-0x8c"))],
    ("mips64: a store after the call's delay slot, too late for the array", "mips64 d",
     listing(edit(edit(mips_body(), M_D15, []), "ld\tra,136(sp)", [M_D15, "ld\tra,136(sp)"])),
     "element 15 holds bytes of nothing written"),
    ("mips64: the stack pointer restored after the return's delay slot", "mips64 d",
     listing(edit(mips_body(), "daddiu\tsp,sp,144", ["nop", "daddiu\tsp,sp,144"])),
     "returns with the stack pointer at sp-0x90"),
    ("mips64: the matrix read in the null test's delay slot", "mips64 d",
     listing(edit(mips_body(), "nop", ["ld\ta5,0(a0)"])), "reads the matrix on the path where its address is null"),
    ("mips64: a branch in a delay slot", "mips64 d",
     listing(edit(mips_body(), "move\ta0,sp", ["b\t@null"])), "a branch, call or return in a delay slot"),
    ("mips64: an element taken from the wrong place", "mips64 d",
     mips(old="ld\ta5,32(a0)", new=["ld\ta5,40(a0)"]), "element 1 holds bytes 40 to 47 of the matrix, not m[4]"),
    ("mips64: a constant in an element's place", "mips64 d",
     mips(old="ld\ta5,32(a0)", new=["li\ta5,1"]), "element 1 holds bytes of c"),
    ("mips64: the canary's slot as an element", "mips64 d",
     mips_ssp(old="ld\ta5,0(a0)", new=["ld\ta5,136(sp)"]), "element 0 holds bytes of canary"),
    ("mips64: a store above the entry stack pointer", "mips64 d",
     mips(old="sd\tra,136(sp)", new=["sd\tra,144(sp)"]), "in its caller's frame, in no save slot"),
    ("mips64: the GOT pointer not restored", "mips64 d",
     mips(old="ld\tgp,128(sp)", new=["nop"]), "returns with gp not as it came in"),
    ("mips64: a callee-saved register not restored", "mips64 d",
     mips(old="ld\ta5,0(a0)", new=["ld\ts8,0(a0)", "move\ta5,s8"]), "returns with s8 not as it came in"),
    ("mips64: a branch on a matrix byte", "mips64 d",
     mips(old="ld\ta5,0(a0)", new=["ld\ta5,0(a0)", "bnez\ta5,@null", "nop"]), "decides on something other"),
    ("mips64: a read past m[15]", "mips64 d",
     mips(old="ld\ta5,120(a0)", new=["ld\ta5,128(a0)"]), "outside its 16 elements"),
    ("mips64: an address formed from data", "mips64 d",
     mips(old="ld\ta5,0(a0)", new=["ld\ta5,0(a0)", "ld\ta5,0(a5)"]), "holds data, not an address"),
    ("mips64: an insert that splits bytes", "mips64 f",
     mips("f", old="dins\ta6,a5,0x20,0x20", new=["dins\ta6,a5,0x1c,0x20"]), "splits bytes of data"),
    ("mips64: a kernel register written", "mips64 d",
     mips(old="ld\ta5,0(a0)", new=["ld\tk0,0(a0)"]), "writes k0, which the ABI reserves"),
    ("mips64: a word read from the library that no GOT entry holds", "mips64 d",
     mips(old=f"ld\tt9,{GOT - (START + 0x20000 - 32768)}(gp)", new=["ld\tt9,0(gp)"]),
     "neither the matrix nor its own frame"),
    # The old check's cases (check_linkage_test.CASES, key "mips64"), each
    # fault put into a whole entry point. Its return is the shapes as built
    # above.
    ("mips64: a jump through t9", "mips64 d", mips(old="jr\tra", new=["jr\tt9"]),
     "a jump through t9, which is no return"),
    # The fields of the Semantics the shapes above leave unread: k1, the
    # red zone none of them has.
    ("mips64: k1 written", "mips64 d", mips(old="sd\tra,136(sp)", new=["sd\tra,136(sp)", "move\tk1,zero"]),
     "writes k1, which the ABI reserves"),
    ("mips64: a store just below the stack pointer", "mips64 d",
     mips(old="sd\tra,136(sp)", new=["sd\tra,136(sp)", "sd\tra,-8(sp)"]), "below the stack pointer"),
    ("riscv64: a store just below the stack pointer", "riscv64 d",
     rv(old="sd\tra,136(sp)", new=["sd\tra,136(sp)", "sd\tra,-8(sp)"]), "below the stack pointer"),
    ("mips64: an element held in k0, which the kernel overwrites", "mips64 d",
     listing(edit(edit(mips_body(), "ld\ta5,8(a0)", ["ld\tk0,8(a0)"]), "sd\ta5,32(sp)", ["sd\tk0,32(sp)"])),
     "writes k0, which the ABI reserves (1044: ld k0, 8(a0))"),
    ("mips64: the core command called by bal with t9 its own address still", "mips64 d",
     mips(old=f"ld\tt9,{GOT - (START + 0x20000 - 32768)}(gp)", new=[]),
     "calls __indirect_glLoadMatrixd with t9 other than its address"),
    ("mips64: t9 loaded with the other core command's address", "mips64 f",
     listing(edit(mips_body("f"), f"ld\tt9,{GOT + 24 - (START + 0x20000 - 32768)}(gp)",
                  [f"ld\tt9,{GOT - (START + 0x20000 - 32768)}(gp)"])),
     "calls __indirect_glLoadMatrixf with t9 other than its address"),
]

# What each family's library holds for the cases: the guard's GOT slot and,
# on mips64, the core commands' local GOT entry and the failure call's
# global one.
MEMORY = {
    "riscv64": ({GOT: "__stack_chk_guard"}, {}),
    "mips64": ({GOT + 8: "__stack_chk_guard", GOT + 16: "__stack_chk_fail"}, {GOT: CORE["d"][0], GOT + 24: CORE["f"][0]}),
}


def decode(key, lines):
    key = key.split()[0]
    return [check_linkage.DECODERS[key].decode(ins, key)
            for ins in check_linkage.read_disassembly("\n".join(lines) + "\n", check_linkage.PROCESSORS[key])]


def run(key, lines):
    """LINES run on the machine; KEY is the processor's and the element
    type's, "riscv64 f"."""
    key, t = key.split()
    decoded = decode(key, lines)
    semantics = check_linkage.DECODERS[key].SEMANTICS[key]
    functions = {START: "f", **{address: name for address, name in CORE.values()}}
    slots, words = MEMORY[key]
    known = machine.Library(slots=slots, words=words, functions=functions, plts=[range(FAIL_CALL, FAIL_CALL + 0x100)])
    return library_fixture.run(semantics, key, decoded, CORE[t][1], 4 if t == "f" else 8, machine.Run(known))



# --- 32-bit PowerPC, as GNU objdump prints it ---------------------------

PPC_CORE = "__indirect_glLoadMatrixf"
PPC_CALL = f"bl 2000 <{PPC_CORE}>"
PPC_CORE_D = "__indirect_glLoadMatrixd"


def ppc32(element=None, before_call=(), epilogue=None, array=8):
    """A 32-bit PowerPC GLfloat entry point: the null test, a frame, the 16
    words at their transposed places (ELEMENT: k -> the lines that fill
    element k instead) at ARRAY in the frame, the call and the return."""
    element = element or {}
    lines = ["mr. r9, r3", "beqlr", "stwu r1, -80(r1)", "mflr r0", "stw r0, 84(r1)"]
    for k in range(16):
        lines += element.get(k, [f"lwz r10, {4 * (4 * (k % 4) + k // 4)}(r9)", f"stw r10, {array + 4 * k}(r1)"])
    lines += list(before_call) + [f"addi r3, r1, {array}", PPC_CALL]
    return lines + (epilogue or ["lwz r0, 84(r1)", "addi r1, r1, 80", "mtlr r0", "blr"])


def ppc32_canary(saved="stw r11, 76(r1)", reload="lwz r10, 76(r1)", check="xor. r10, r10, r9", array=8):
    """The same with a stack protector's canary: read from its guard below
    the thread pointer, SAVED in the frame above the array, RELOADed after
    the call and CHECKed against a second read of the guard."""
    lines = ppc32(array=array, before_call=["lwz r11, -28680(r2)", saved], epilogue=[
        reload, "lwz r9, -28680(r2)", check, "bne {last}", "lwz r0, 84(r1)", "addi r1, r1, 80", "mtlr r0", "blr"])
    lines += ["bl 3000 <__stack_chk_fail_local>"]
    return lines


def ppc32_canary_across(before, after):
    """The canary's guard read into r11 before the core call, BEFORE it
    then, AFTER the call what puts the copy the check compares in r10;
    r29, saved at 72(r1), keeps what it is given across the call."""
    lines = ppc32(before_call=["lwz r11, -28680(r2)", "stw r29, 72(r1)"] + before, epilogue=after + [
        "lwz r9, -28680(r2)", "xor. r10, r10, r9", "lwz r29, 72(r1)", "bne {last}", "lwz r0, 84(r1)",
        "addi r1, r1, 80", "mtlr r0", "blr"])
    return lines + ["bl 3000 <__stack_chk_fail_local>"]


def ppc32_canary_adjacent():
    """The canary's failure function right after the entry point: its call
    is to the address after the call's own, as `bcl 20,31,$+4` is."""
    lines = ppc32_canary()
    return lines[:-1] + [f"bl {0x1000 + 4 * len(lines):x} <__stack_chk_fail_local>"]


def ppc32_d(array=8):
    """A 32-bit PowerPC GLdouble entry point: each double through f0, into
    the array at ARRAY in the frame."""
    lines = ["mr. r9, r3", "beqlr", "stwu r1, -144(r1)", "mflr r0", "stw r0, 148(r1)"]
    for k, source in enumerate(TRANSPOSED):
        lines += [f"lfd f0, {8 * source}(r9)", f"stfd f0, {array + 8 * k}(r1)"]
    return lines + [f"addi r3, r1, {array}", f"bl 2100 <{PPC_CORE_D}>", "lwz r0, 148(r1)", "addi r1, r1, 144", "mtlr r0",
                    "blr"]


# GNU's extended mnemonics of the branches on cr0 as LLVM's objdump prints
# them, by BO and BI.
LLVM_BRANCHES = {"beqlr": "bclr 12, 2", "bne {last}": "bf 2, 0x{last}"}


def llvm(lines):
    """LINES as LLVM's objdump prints them: each register by its number
    alone, each target's address with 0x, branches on cr0 by BO and BI."""
    out = []
    for line in lines:
        mnemonic, _, operands = LLVM_BRANCHES.get(line, line).partition(" ")
        operands = re.sub(r"^([0-9a-f]+ <)", r"0x\1", re.sub(r"\b[rf](\d+)\b", r"\1", operands))
        out.append(f"{mnemonic} {operands}".rstrip())
    return out


def ppc32_clang_got(bo=20):
    """ppc32_canary() with Clang's GOT pointer set up in r30 after the link
    register is saved: `bcl BO, 31, $+4` (BO 20: always) puts the address
    after it in lr, which mflr copies; r30 saved and restored around it."""
    lines = ppc32_canary()
    at = lines.index("stw r0, 84(r1)") + 1
    after = 0x1000 + 4 * (at + 2)
    lines[at:at] = ["stw r30, 72(r1)", f"bcl {bo}, 31, {after:#x} <f+{after - 0x1000:#x}>", "mflr r30",
                    "addis r30, r30, 2", "addi r30, r30, -4096"]
    end = len(lines) - 1 - lines[::-1].index("addi r1, r1, 80")
    lines[end:end] = ["lwz r30, 72(r1)"]
    return lines


# (what, key, lines, what is said of them: library_fixture.check_cases).
# A key with " canary" runs as where the reference checks a canary.
PPC32_CASES = [
    ("a canary checked", "powerpc canary", ppc32_canary(), None),
    ("the guard read where the reference reads none", "powerpc", ppc32(before_call=["lwz r11, -28680(r2)"]),
     "reads the canary's guard, which its reference, under the same flags, does not"),
    ("a data word run as an instruction", "powerpc",
     ppc32(epilogue=[".long 0x0", "lwz r0, 84(r1)", "addi r1, r1, 80", "mtlr r0", "blr"]),
     "runs into data, which is no instruction"),
    ("a canary checked, its failure function next in the code", "powerpc canary", ppc32_canary_adjacent(), None),
    ("the canary's copy compared with itself", "powerpc canary", ppc32_canary(check="xor. r10, r10, r10"),
     "decides on something other than the matrix's address or the canary"),
    ("two reads of the guard compared", "powerpc canary", ppc32_canary(reload="lwz r10, -28680(r2)"),
     "decides on something other than the matrix's address or the canary"),
    ("the canary kept below the array", "powerpc canary",
     ppc32_canary(saved="stw r11, 8(r1)", reload="lwz r10, 8(r1)", array=16),
     "which an overflow of the array would not reach"),
    # When the copy the check compares lay in the frame: only one read back after the call, from where
    # it lay above the array during it, shows an overflow of the array.
    ("the canary kept above the array across the core call", "powerpc canary",
     ppc32_canary_across(["stw r11, 76(r1)"], ["lwz r10, 76(r1)"]), None),
    ("the canary's copy read back before the core call, kept in r29 across it", "powerpc canary",
     ppc32_canary_across(["stw r11, 76(r1)", "lwz r29, 76(r1)"], ["mr r10, r29"]),
     "checks a copy of the canary (read from sp-0x4) not read back, after the call"),
    ("the canary kept in r29 across the core call, stored above the array after it and read back", "powerpc canary",
     ppc32_canary_across(["mr r29, r11"], ["stw r29, 76(r1)", "lwz r10, 76(r1)"]),
     "checks a copy of the canary (read from sp-0x4) not read back, after the call"),
    ("the canary kept in the LR save word, which the callee may write", "powerpc canary",
     ppc32_canary(saved="stw r11, 4(r1)", reload="lwz r10, 4(r1)"),
     "decides on something other than the matrix's address or the canary"),
    ("the transposition as 16 word copies", "powerpc", ppc32(), None),
    ("the matrix's address moved by 2^32 in two steps, the same address on 32 bits", "powerpc",
     ppc32()[:2] + ["addis r9, r9, -32768", "addis r9, r9, -32768"] + ppc32()[2:], None),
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
    ("a store just above the LR save word", "powerpc", ppc32(before_call=["stw r10, 88(r1)"]),
     "a store at sp+0x8 in its caller's frame"),
    ("the small-data anchor written", "powerpc", ppc32(before_call=["li r2, 0"]), "writes r2, which the ABI reserves"),
    ("the thread pointer written", "powerpc", ppc32(before_call=["li r13, 0"]), "writes r13, which the ABI reserves"),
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
     ppc32(epilogue=["lwz r0, 84(r1)", "addi r1, r1, 64", "mtlr r0", "blr"]),
     "returns with the stack pointer at sp-0x10"),
    ("a preserved register not restored", "powerpc", ppc32(before_call=["li r31, 0"]),
     "returns with r31 not as it came in"),
    ("a return elsewhere", "powerpc", ppc32(epilogue=["addi r1, r1, 80", "blr"]),
     "returns elsewhere than to its caller"),
    ("no null test", "powerpc", ["mr r9, r3"] + ppc32()[2:], "reads the matrix before testing its address for null"),
    ("no null test, and nothing read", "powerpc", ["blr"], "returns without testing the matrix's address for null"),
    ("the core command through the PLT", "powerpc",
     ppc32()[:-5] + [f"bl 3000 <{PPC_CORE}@plt>"] + ppc32()[-4:], "through the PLT"),
    ("no canary check where the reference has one", "powerpc canary", ppc32(),
     "returns after writing the array without checking the canary"),
    ("the canary checked before the core call only", "powerpc canary",
     ppc32(before_call=["lwz r11, -28680(r2)", "stw r11, 76(r1)", "lwz r10, 76(r1)", "lwz r9, -28680(r2)",
                        "xor. r10, r10, r9", "bne {last}"]) + ["bl 3000 <__stack_chk_fail_local>"],
     "returns after writing the array without checking the canary"),
    # The state at the call, as the ABI gives it.
    ("the frame 8 bytes short of the ABI's alignment", "powerpc",
     ["mr. r9, r3", "beqlr", "stwu r1, -72(r1)", "mflr r0", "stw r0, 76(r1)"] + ppc32()[5:-4]
     + ["lwz r0, 76(r1)", "addi r1, r1, 72", "mtlr r0", "blr"],
     "calls __indirect_glLoadMatrixf with the stack pointer at sp-0x48, not aligned to 16 bytes"),
    # The bytes right, but the array a word off a GLdouble's alignment: a
    # callee's ldc1 or lfd of an element faults, or is emulated.
    ("the GLdouble array a word off its alignment", "powerpc", ppc32_d(array=12),
     "calls __indirect_glLoadMatrixd with its array at sp-0x84, a multiple of 4 bytes only, not of its element's 8"),
    ("the array filled, then the frame given up before the call", "powerpc",
     ppc32()[:-6] + ["addi r3, r1, 8", "addi r1, r1, 80", PPC_CALL, "lwz r0, 4(r1)", "mtlr r0", "blr"],
     "with its array at sp-0x48, below the stack pointer (sp+0x0)"),
    ("the frame made by stwu r0 while r0 holds m[0]", "powerpc",
     ppc32()[:2] + ["lwz r0, 0(r9)", "stwu r0, -80(r1)"] + ppc32()[3:],
     "calls __indirect_glLoadMatrixf with the back chain at sp-0x50 not the address of the frame above it"),
    ("the back chain overwritten by m[1]", "powerpc", ppc32(before_call=["lwz r10, 4(r9)", "stw r10, 0(r1)"]),
     "the back chain at sp-0x50 not the address of the frame above it"),
]

# The old check's cases (check_linkage_test.CASES, key "powerpc"), each
# fault put into a whole entry point, as PPC32_CASES: what the decoder
# refuses, what proof.py says of the records whatever the machine does, or
# what the machine says.
OLD_CHECK_PPC32 = [
    ("GNU and LLVM's PowerPC syntax: LLVM's, on the word copies", "powerpc", llvm(ppc32()), None),
    ("GNU and LLVM's PowerPC syntax: LLVM's, doubles through f0", "powerpc", llvm(ppc32_d()), None),
    ("GNU and LLVM's PowerPC syntax: GNU's, doubles through f0", "powerpc", ppc32_d(), None),
    ("a string load, two for eight words", "powerpc", ppc32({0: ["lswi r5, r9, 8", "stw r5, 8(r1)"]}),
     (records.Unknown, "lswi r5, r9, 8: an operation no row knows")),
    ("a single-precision load, which converts", "powerpc", ppc32({0: ["lfs f0, 0(r9)", "stfs f0, 8(r1)"]}),
     (records.Unknown, "lfs f0, 0(r9): an operation no row knows")),
    ("a word relative to the thread pointer, the guard's, as an element", "powerpc",
     ppc32({0: ["lwz r10, -28680(r2)", "stw r10, 8(r1)"]}),
     "reads the canary's guard, which its reference, under the same flags, does not"),
    ("a word relative to the thread pointer, beside the guard", "powerpc", ppc32(before_call=["lwz r11, -28676(r2)"]),
     "reads 4 bytes at tls-0x7004, which is neither the matrix nor its own frame"),
    ("a branch through the count register", "powerpc", ppc32()[:-1] + ["bctr"], "no semantics for 'bctr'"),
    ("a store at the address an element holds, on PowerPC", "powerpc",
     ppc32(before_call=["lwz r11, 4(r9)", "lwz r10, 20(r9)", "stw r10, 0(r11)"]),
     "an address through r11, which holds data, not an address (109c: stw r10, 0(r11))"),
    ("no return after the core call", "powerpc", ppc32()[:-4] + ["nop"], "runs off the end of its code"),
    ("a condition field the caller keeps", "powerpc", ppc32(before_call=["cmpwi cr2, r3, 0"]),
     (proof, "writes the special register cr2")),
    ("a condition field the caller keeps, not as it came in at the return", "powerpc",
     ppc32(before_call=["cmpwi cr2, r3, 0"]), "returns with cr2 not as it came in"),
    # Clang's GOT set-up by `bcl 20, 31, $+4`, and a bcl with BO's hint
    # bits set in its place, as LLVM prints it: a conditional call.
    ("Clang's GOT pointer set up by bcl 20, 31, $+4", "powerpc canary", llvm(ppc32_clang_got()), None),
    *((f"bcl {bo}, 31, $+4 in Clang's GOT set-up, a call on cr7's {bit}", "powerpc canary",
       llvm(ppc32_clang_got(bo)), f"no semantics for 'bcl' (1018: bcl {bo}, 31, 0x101c")
      for bo, bit in ((15, "so"), (14, "so"), (7, "ns"), (6, "ns"))),
]



def decoded_ppc32(key, lines):
    processor = check_linkage.PROCESSORS[key.split()[0]]
    _, instructions = check_linkage_test.code(lines, processor)
    decoder = check_linkage.DECODERS[key.split()[0]]
    return [decoder.decode(i, key.split()[0]) for i in instructions]


def run_ppc32(key, lines):
    """The ends of LINES' paths on the machine; raises machine.Failed. A
    listing that calls glLoadMatrixd moves GLdoubles."""
    return run_ppc32_decoded(decoded_ppc32(key, lines), key)


def run_ppc32_decoded(decoded, key="powerpc"):
    core, element = (PPC_CORE_D, 8) if any(PPC_CORE_D in r.text for r in decoded) else (PPC_CORE, 4)
    return library_fixture.run(check_linkage.DECODERS["powerpc"].SEMANTICS[key.split()[0]], key.split()[0], decoded,
                               core, element, machine.Run(needs_canary=key.endswith(" canary")))


# --- -pg: what a profiling hook may change -------------------------------

# GCC -O2 -pg, as built: x86-64's mcount called through the PLT with the
# matrix's address live in %rdi, which mcount keeps; aarch64's _mcount, a
# plain call, with it kept in x19.
PG = {
    "x86_64": """\
1140:	push   %rbp
1141:	mov    %rsp,%rbp
1144:	sub    $0x40,%rsp
1148:	call   1030 <mcount@plt>
114e:	test   %rdi,%rdi
1151:	je     11a1 <f+0x61>
1153:	movups (%rdi),%xmm0
1156:	movups 0x20(%rdi),%xmm1
115a:	movups 0x30(%rdi),%xmm4
115e:	movups 0x10(%rdi),%xmm5
1162:	lea    -0x40(%rbp),%rdi
1166:	movaps %xmm0,%xmm2
1169:	movaps %xmm1,%xmm3
116c:	unpcklps %xmm4,%xmm3
116f:	unpcklps %xmm5,%xmm2
1172:	unpckhps %xmm5,%xmm0
1175:	unpckhps %xmm4,%xmm1
1178:	movaps %xmm2,%xmm4
117b:	shufps $0xee,%xmm3,%xmm2
117f:	movaps %xmm2,-0x30(%rbp)
1183:	movaps %xmm0,%xmm2
1186:	movlhps %xmm3,%xmm4
1189:	shufps $0xee,%xmm1,%xmm0
118d:	movaps %xmm0,-0x10(%rbp)
1191:	movlhps %xmm1,%xmm2
1194:	movaps %xmm4,-0x40(%rbp)
1198:	movaps %xmm2,-0x20(%rbp)
119c:	call   2000 <__indirect_glLoadMatrixf>
11a1:	leave
11a2:	ret
""",
    "aarch64": """\
 7c0:	stp	x29, x30, [sp, #-96]!
 7c4:	mov	x29, sp
 7c8:	str	x19, [sp, #16]
 7cc:	xpaclri
 7d0:	mov	x19, x0
 7d4:	mov	x0, x30
 7d8:	bl	660 <_mcount@plt>
 7dc:	cbz	x19, 82c <f+0x6c>
 7e0:	ldp	d3, d1, [x19]
 7e4:	add	x0, sp, #0x20
 7e8:	ldp	d4, d6, [x19, #16]
 7ec:	ldp	d2, d0, [x19, #32]
 7f0:	ldr	d5, [x19, #48]
 7f4:	zip1	v16.2s, v3.2s, v4.2s
 7f8:	zip2	v3.2s, v3.2s, v4.2s
 7fc:	ldr	d4, [x19, #56]
 800:	zip1	v7.2s, v1.2s, v6.2s
 804:	zip2	v1.2s, v1.2s, v6.2s
 808:	zip1	v6.2s, v2.2s, v5.2s
 80c:	zip2	v2.2s, v2.2s, v5.2s
 810:	zip1	v5.2s, v0.2s, v4.2s
 814:	zip2	v0.2s, v0.2s, v4.2s
 818:	stp	d16, d6, [sp, #32]
 81c:	stp	d3, d2, [sp, #48]
 820:	stp	d7, d5, [sp, #64]
 824:	stp	d1, d0, [sp, #80]
 828:	bl	2000 <__indirect_glLoadMatrixf>
 82c:	ldr	x19, [sp, #16]
 830:	ldp	x29, x30, [sp], #96
 834:	ret
""",
}
HOOK = {"x86_64": ["call   1030 <mcount@plt>"], "aarch64": ["mov	x0, x30", "bl	660 <_mcount@plt>"]}


def hook_after(key, line):
    """PG[KEY] with its hook's call moved to after LINE, each instruction
    in the place of another, addresses as they were."""
    rows = [row.split(":\t", 1) for row in PG[key].splitlines()]
    texts = [text for _, text in rows if text not in HOOK[key]]
    at = texts.index(line) + 1
    texts[at:at] = HOOK[key]
    return "".join(f"{address}:\t{text}\n" for (address, _), text in zip(rows, texts))


def run_pg(key, text):
    decoded = [check_linkage.DECODERS[key].decode(i, key)
               for i in check_linkage.read_disassembly(text, check_linkage.PROCESSORS[key])]
    for collect in (True, False):  # as the reference, then as the entry point
        library_fixture.run(check_linkage.DECODERS[key].SEMANTICS[key], key, decoded, CORE["f"][1], 4,
                            machine.Run(flags_calls={"mcount", "_mcount"}, collect=collect))


# Each processor's -pg hook, and the call its hook makes into its C code,
# where the hook keeps any register a call may change (aarch64's,
# powerpc64's and riscv64's are called as any function).
GLIBC_HOOKS = {
    "x86_64": ("mcount", "call"),
    "i686": ("mcount", "call"),
    "arm": ("__gnu_mcount_nc", "bl"),
    "powerpc": ("_mcount", "bl"),
    "s390x": ("mcount", "brasl"),
    "mips64": ("_mcount", "bal"),
}


def glibc_hook(key):
    """The lines of KEY's glibc hook before its call into its C code and
    after it, as that target's objdump prints them; None where this
    machine has not that library or objdump."""
    name, call = GLIBC_HOOKS[key]
    triplet = library_fixture.TRIPLETS[key]
    objdump = shutil.which(f"{triplet}-objdump")
    # A cross target's C library, or the host's own.
    path = next((p for p in (f"/usr/{triplet}/lib/libc.so.6", f"/usr/lib/{triplet}/libc.so.6") if os.path.exists(p)),
                None)
    if not objdump or not path:
        return None
    symbols = subprocess.run([objdump, "-T", path], capture_output=True, text=True, check=True).stdout
    start, size = next((int(f[0], 16), int(f[4], 16)) for f in (line.split() for line in symbols.splitlines())
                       if len(f) >= 7 and f[-1] == name)
    code = subprocess.run([objdump, "-d", "--no-show-raw-insn", f"--start-address={start:#x}",
                           f"--stop-address={start + size:#x}", path], capture_output=True, text=True,
                          check=True).stdout
    lines = [line.split("\t", 1)[1] for line in code.splitlines() if re.match(r"\s*[0-9a-f]+:\t", line)]
    at = next(n for n, line in enumerate(lines) if line.split()[0] == call)
    return lines[:at], lines[at + 1:]


def named(reg, lines):
    """Whether LINES name REG, s390x's register ranges (stmg %r14,%r5)
    read as every register they take in."""
    for line in lines:
        if re.search(rf"(?<![\w%]){re.escape(reg)}(?!\w)", line):
            return True
        if m := re.match(r"\s*(?:stm|lm)g?\s+%r(\d+),%r(\d+)", line):
            first, last = int(m[1]), int(m[2])
            if reg.startswith("%r") and (int(reg[2:]) - first) % 16 <= (last - first) % 16:
                return True
    return False


class MachineTest(unittest.TestCase):
    def test_cases(self):
        library_fixture.check_cases(self, CASES, run, decode)

    def test_ppc32(self):
        library_fixture.check_cases(self, PPC32_CASES, run_ppc32, decoded_ppc32)

    def test_the_old_checks_cases(self):
        library_fixture.check_cases(self, OLD_CHECK_PPC32, run_ppc32, decoded_ppc32)

    def test_a_bcl_is_read_by_its_bo(self):
        """In Clang's GOT set-up, bcl with BO 20 is the plain bl that reads
        the program counter; with the hint bits of a conditional BO set it
        is a call on the condition register bit BI names, cr7's so."""
        for bo, op, condition in ((20, "bl", None), (15, "bcl", "so cr7"), (14, "bcl", "so cr7"),
                                  (7, "bcl", "ns cr7"), (6, "bcl", "ns cr7")):
            with self.subTest(bo=bo):
                bcl = next(r for r in decoded_ppc32("powerpc", llvm(ppc32_clang_got(bo))) if r.text.startswith("bcl "))
                self.assertEqual((bcl.op, bcl.condition), (op, condition))

    def test_what_a_profiling_hook_may_change(self):
        """A profiling hook keeps what its processor's hook_keeps names and
        may change the rest of what a call may: an element held in any
        other register across it is not the matrix's."""
        for key, text, expected in (
                ("x86_64", PG["x86_64"], None),
                ("x86_64", hook_after("x86_64", "movups 0x10(%rdi),%xmm5"),
                 "element 0 holds bytes of ret, not m[0]"),
                ("aarch64", PG["aarch64"], None),
                ("aarch64", hook_after("aarch64", "ldp\td3, d1, [x19]"), "element 0 holds bytes of ret, not m[0]")):
            with self.subTest(key, expected=expected):
                if expected is None:
                    run_pg(key, text)
                else:
                    with self.assertRaises(machine.Failed) as failed:
                        run_pg(key, text)
                    self.assertIn(expected, str(failed.exception))

    def test_a_hook_keeps_what_glibcs_hook_saves(self):
        """Each register hook_keeps names glibc's own hook saves before it
        calls its C code and restores after."""
        keeping = {key for key, family in check_linkage.DECODERS.items() if family.SEMANTICS[key].hook_keeps}
        self.assertEqual(keeping, set(GLIBC_HOOKS))
        for key, (name, _) in GLIBC_HOOKS.items():
            with self.subTest(key, hook=name):
                hook = glibc_hook(key)
                if hook is None:
                    self.skipTest(f"no {library_fixture.TRIPLETS[key]} C library and objdump here")
                kept = check_linkage.DECODERS[key].SEMANTICS[key].hook_keeps
                self.assertEqual([r for r in kept if not (named(r, hook[0]) and named(r, hook[1]))], [])

    def test_the_calls_the_flags_add(self):
        """A call the reference makes for the flags (-pg's _mcount, through
        the PLT) the entry point may make too; another it may not, nor a
        function of the library's own of that name."""
        def run(lines, calls, collect):
            _, instructions = check_linkage_test.code(lines, check_linkage.PROCESSORS["powerpc"])
            decoded = [check_linkage.DECODERS["powerpc"].decode(i, "powerpc") for i in instructions]
            library_fixture.run(check_linkage.DECODERS["powerpc"].SEMANTICS["powerpc"], "powerpc", decoded, PPC_CORE, 4,
                                machine.Run(flags_calls=calls, collect=collect))

        calls = set()
        run(ppc32(before_call=["bl 2400 <_mcount@plt>"]), calls, True)
        self.assertEqual(calls, {"_mcount"})
        run(ppc32(before_call=["bl 2400 <_mcount@plt>"]), calls, False)
        for call, said in (("bl 2500 <elsewhere@plt>", "calls elsewhere at 0x2500, not its core command"),
                           ("bl 2500 <_mcount>", "calls _mcount at 0x2500, not its core command")):
            with self.subTest(call), self.assertRaises(machine.Failed) as failed:
                run(ppc32(before_call=[call]), calls, False)
            self.assertIn(f"{said} (nor a call its reference makes)", str(failed.exception))

    def test_a_part_runs_into_what_follows_it_in_memory(self):
        """A function split after its core call: its first part ends in the
        call, and what runs after it is what lies there, not the other part,
        unless that part begins right there."""
        processor = check_linkage.PROCESSORS["powerpc"]
        lines = ppc32()
        at = lines.index(PPC_CALL) + 1
        span, first = check_linkage_test.code(lines[:at], processor)
        for start, expected in ((0x4000, "runs past the end of f, into code that is not its own"), (span.stop, None)):
            with self.subTest(f"the second part at {start:#x}"):
                rest = check_linkage.read_disassembly(
                    "".join(f"{start + 4 * n:x}:\t{line}\n" for n, line in enumerate(lines[at:])), processor)
                parts = {"f": (span, first), "f.part.0": (range(start, start + 4 * len(rest)), rest)}
                decoded = check_linkage.decode(parts, "powerpc").records
                if expected is None:
                    run_ppc32_decoded(decoded)
                else:
                    with self.assertRaises(machine.Failed) as failed:
                        run_ppc32_decoded(decoded)
                    self.assertIn(expected, str(failed.exception))

    def test_canary_paths(self):
        """A canary's shapes end in the failure call where the check fails,
        and pass it on every other path."""
        for lines, key in ((rv(body=rv_ssp_body()), "riscv64"), (mips_ssp(), "mips64")):
            with self.subTest(key):
                ended = run(f"{key} d", lines)
                self.assertIn(("the canary's failure call", False), ended)
                self.assertTrue(all(checked for what, checked in ended if what != "the canary's failure call"))


if __name__ == "__main__":
    unittest.main()
