#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""emulator_test.py: the emulator's lockstep and hostile callee on small
functions assembled here, each family by its own cross tools: a shape that
holds passes; a semantics entry broken on purpose, and the wrong units the
machine alone lets through, fail with what the emulator says; so does each
entry of the emulator's register map broken alone, on every shape. Skipped (exit
77) where the emulator's engine is not installed, but failed where
INDIRECT_REQUIRE_EMULATOR is set; a family whose tools are not installed is
said not to run."""

import contextlib
import dataclasses
import functools
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import elf_symbols  # noqa: E402
import emulator  # noqa: E402
import emulator_registers  # noqa: E402
import library_fixture  # noqa: E402
import machine  # noqa: E402

# Each processor's tools: its GCC driver (which assembles and links a
# shared object without a C library), objdump and readelf; and how a
# function returns.
RETURNS = {"x86_64": "ret", "i686": "ret", "aarch64": "ret", "arm": "bx lr", "powerpc": "blr", "powerpc64": "blr",
           "riscv64": "ret", "s390x": "br %r14", "mips64": "jr $ra\n    nop"}
TOOLS = {key: (f"{triplet}-gcc", f"{triplet}-objdump", f"{triplet}-readelf", RETURNS[key])
         for key, triplet in library_fixture.TRIPLETS.items()}

CORE = "__indirect_glLoadMatrixf"
ENTRY = "__indirect_glLoadTransposeMatrixfARB"


def build(key, source, directory):
    """SOURCE (assembly that defines ENTRY and CORE) as a shared object."""
    path = os.path.join(directory, "shape.s")
    with open(path, "w") as f:
        f.write(source)
    library = os.path.join(directory, "shape.so")
    subprocess.run([TOOLS[key][0], "-shared", "-nostdlib", "-o", library, path], check=True, capture_output=True,
                   text=True)
    return library


@functools.lru_cache(maxsize=None)
def built(key, source):
    """SOURCE's ENTRY as check_linkage reads it: its records, the library's
    segments and what the machine may know of the library."""
    _, objdump, readelf, _ = TOOLS[key]
    with tempfile.TemporaryDirectory() as directory:
        library = build(key, source, directory)
        symbols = elf_symbols.read_symbols(readelf, library)
        instructions = check_linkage.disassemble(objdump, library, check_linkage.PROCESSORS[key])
        code = check_linkage.decode(check_linkage.function_parts(ENTRY, symbols, instructions, key), key)
        segments = emulator.load_library(library)
        memory = check_linkage.library_memory(readelf, library)
    assert not code.failures, code.failures
    functions = {s.value & ~1: s.name for s in symbols if s.type == "FUNC"}
    known = machine.Library(slots=memory[0], words=memory[1], functions=functions,
                            entries=check_linkage.call_entries(key, symbols),
                            symbols={s.name: s.value for s in symbols if s.defined})
    return code, segments, known


def lockstep(key, source, broken=None, chain=None):
    """Runs SOURCE's ENTRY in lockstep, as check_linkage runs it, under
    the family's semantics as BROKEN returns them where given, the frame chain
    required where CHAIN says; returns what the emulator says, or None
    where it all holds."""
    code, segments, known = built(key, source)
    module = check_linkage.DECODERS[key]
    saved = module.SEMANTICS[key]
    if broken:
        module.SEMANTICS[key] = broken(saved)
    try:
        emulator.lockstep(key, module.SEMANTICS[key], code.records, CORE, 4, segments, known, ENTRY, False, chain)
    except emulator.Disagrees as disagrees:
        return str(disagrees)
    finally:
        module.SEMANTICS[key] = saved
    return None


def function(key, body):
    """BODY as ENTRY, with CORE a function that returns at once."""
    thumb = {"arm": "    .syntax unified\n    .thumb\n    .fpu neon\n", "mips64": "    .set noreorder\n"}.get(key, "")
    return f"""{thumb}    .text
    .globl {ENTRY}
    .type {ENTRY}, %function
{ENTRY}:
{body}
    .size {ENTRY}, .-{ENTRY}
    .globl {CORE}
    .hidden {CORE}
    .type {CORE}, %function
{CORE}:
    {TOOLS[key][3]}
    .size {CORE}, .-{CORE}
"""


def copies(load, store, at=0):
    """The 16 transposed copies, each a LOAD from the matrix's byte offset
    and a STORE to the array's at AT, as format strings of {m} and {a}."""
    return "\n".join(f"    {load.format(m=4 * (4 * (k % 4) + k // 4))}\n    {store.format(a=at + 4 * k)}"
                     for k in range(16))


# Each processor's shape as its reference compiles: the null test, a frame
# of FRAME bytes (aligned as the ABI wants at the call), the copies, the call.
def shape(key, frame=None):
    if key == "x86_64":
        frame = frame or 0x48
        return function(key, f"""
    test %rdi, %rdi
    je 1f
    sub ${frame:#x}, %rsp
{copies("mov {m}(%rdi), %eax", "mov %eax, {a}(%rsp)")}
    mov %rsp, %rdi
    call {CORE}
    add ${frame:#x}, %rsp
1:  ret
""")
    if key == "i686":
        frame = frame or 0x48
        return function(key, f"""
    mov 4(%esp), %eax
    test %eax, %eax
    je 1f
    sub ${frame:#x}, %esp
{copies("mov {m}(%eax), %edx", "mov %edx, {a}(%esp)")}
    mov %esp, %ecx
    push %ecx
    call {CORE}
    add ${frame + 4:#x}, %esp
1:  ret
""")
    if key == "aarch64":
        frame = frame or 80
        return function(key, f"""
    cbz x0, 1f
    stp x29, x30, [sp, #-{frame}]!
    mov x29, sp
{copies("ldr w1, [x0, #{m}]", "str w1, [sp, #{a}]", 16)}
    add x0, sp, #16
    bl {CORE}
    ldp x29, x30, [sp], #{frame}
1:  ret
""")
    if key == "arm":
        frame = frame or 64
        return function(key, f"""
    cmp r0, #0
    beq 1f
    push {{r4, lr}}
    sub sp, sp, #{frame}
{copies("ldr r3, [r0, #{m}]", "str r3, [sp, #{a}]")}
    mov r0, sp
    bl {CORE}
    add sp, sp, #{frame}
    pop {{r4, pc}}
1:  bx lr
""")
    if key == "powerpc":
        frame = frame or "stwu 1, -80(1)"
        return function(key, f"""
    cmpwi 3, 0
    beqlr 0
    mflr 0
    {frame}
    stw 0, 84(1)
{copies("lwz 9, {m}(3)", "stw 9, {a}(1)", 8)}
    addi 3, 1, 8
    bl {CORE}
    lwz 0, 84(1)
    addi 1, 1, 80
    mtlr 0
    blr
""")
    if key == "powerpc64":
        frame = frame or "stdu 1, -112(1)"
        return function(key, f"""
    cmpdi 3, 0
    beqlr 0
    mflr 0
    std 0, 16(1)
    {frame}
{copies("lwz 9, {m}(3)", "stw 9, {a}(1)", 32)}
    addi 3, 1, 32
    bl {CORE}
    addi 1, 1, 112
    ld 0, 16(1)
    mtlr 0
    blr
""")
    if key == "mips64":
        frame = frame or 80
        return function(key, f"""
    beqz $a0, 1f
    nop
    daddiu $sp, $sp, -{frame}
    sd $ra, {frame - 8}($sp)
{copies("lw $a1, {m}($a0)", "sw $a1, {a}($sp)")}
    move $a0, $sp
    daddiu $t9, $t9, {CORE} - {ENTRY}
    bal {CORE}
    nop
    ld $ra, {frame - 8}($sp)
    jr $ra
    daddiu $sp, $sp, {frame}
1:  jr $ra
    nop
""")
    if key == "s390x":
        frame = frame or 224
        return function(key, f"""
    ltgr %r2, %r2
    ber %r14
    stmg %r14, %r15, 112(%r15)
    aghi %r15, -{frame}
{copies("l %r1, {m}(%r2)", "st %r1, {a}(%r15)", 160)}
    la %r2, 160(%r15)
    brasl %r14, {CORE}
    lmg %r14, %r15, {frame + 112}(%r15)
    br %r14
""")
    frame = frame or 80
    return function(key, f"""
    beqz a0, 1f
    addi sp, sp, -{frame}
    sd ra, {frame - 8}(sp)
{copies("lw a1, {m}(a0)", "sw a1, {a}(sp)")}
    mv a0, sp
    call {CORE}
    ld ra, {frame - 8}(sp)
    addi sp, sp, {frame}
1:  ret
""")


# The wrong unit: four pushw of 2 bytes each, which a table that
# pushes 8 for each takes for 32; the array parked 0xe0 below the frame
# pointer then lies 152 bytes below the real stack pointer, past the red
# zone, where a signal overwrites it.
X86_64_PUSHW = function("x86_64", f"""
    test %rdi, %rdi
    je 1f
    push %rbp
    mov %rsp, %rbp
    pushw $0
    pushw $0
    pushw $0
    pushw $0
    sub $0x40, %rsp
{copies("mov {m}(%rdi), %eax", "mov %eax, {a}(%rbp)", -0xe0)}
    lea -0xe0(%rbp), %rdi
    lea -0xf0(%rbp), %rsp
    call {CORE}
    leave
1:  ret
""")

# The other: a vmov.i32 of an immediate into d0 fills both its
# lanes; a table that fills the low one only reads r2 as zero, and the
# compare of the matrix's address with 0x10000000 as a second null test.
ARM_VMOV = shape("arm").replace("    beq 1f\n", """    beq 1f
    vmov.i32 d0, #0x10000000
    vmov r1, r2, d0
    cmp r0, r2
    beq 1f
""", 1)


# A 64-bit PowerPC entry point whose global entry sets up the TOC and
# branches over its local entry point (16 bytes on), which alone runs an
# li: the states must run from the local entry point, where the library's
# callers land, for a broken li to be seen.
PPC64_LOCAL_ENTRY = shape("powerpc64").replace(f"{ENTRY}:\n", f"""{ENTRY}:
0:  addis 2, 12, .TOC.-0b@ha
    addi 2, 2, .TOC.-0b@l
    b 1f
    nop
    .localentry {ENTRY}, 16
    li 11, 7
1:
""", 1)


# s390x's null test with a move between the compare and its branch, as a
# compiler may schedule it: the engine loses the condition code at each
# stop, so the three run together.
S390X_SCHEDULED = shape("s390x").replace("    ltgr %r2, %r2\n    ber %r14\n",
                                         "    ltgr %r2, %r2\n    lgr %r0, %r2\n    ber %r14\n", 1)


# The array two bytes past the frame's alignment, short of a GLfloat's.
X86_64_ARRAY_OFF = function("x86_64", f"""
    test %rdi, %rdi
    je 1f
    sub $0x48, %rsp
{copies("mov {m}(%rdi), %eax", "mov %eax, {a}(%rsp)", 2)}
    lea 2(%rsp), %rdi
    call {CORE}
    add $0x48, %rsp
1:  ret
""")


def unchecked_array(run):
    """The call's semantics with the machine's check of the array's
    alignment left out, as the machine was once: the callee's own check
    must hold."""
    def call(m, r):
        with unittest.mock.patch.object(machine, "element_alignment", lambda s, e: 1):
            return run(m, r)
    return call


def pushing_a_word(run):
    """The old table's push: a word pushed whatever the operand's width."""
    def push(m, r):
        import x86
        x86._push_bytes(m, x86._get(m, r.operands[0].value, m.s.word))
    return push


def low_lane_only(run):
    """The old table's vmov of an immediate: its low lane written, the high one left as zero."""
    import records

    def vmov(m, r):
        out = run(m, r)
        dst = r.operands[0].value
        if isinstance(r.operands[1].value, records.Imm) and dst.width == 8:
            m.write(dst, m.read(dst)[:4] + machine.constant(0, 4))
        return out
    return vmov


def a_byte_short(run):
    """A store's table that writes a byte less than the processor does."""
    def short(m, r):
        store = m.store
        m.store = lambda mem, value, at=None: store(mem, value[:-1], at)
        try:
            return run(m, r)
        finally:
            del m.store
    return short


def read_as_lis(run):
    """li's immediate shifted 16 bits."""
    import powerpc
    return powerpc._load_immediate(16)


def doing_nothing(run):
    return lambda m, r: None


def ops(**changes):
    """The semantics with each op named changed by its function."""
    return lambda s: dataclasses.replace(s, ops={**s.ops, **{op: how(s.ops[op]) for op, how in changes.items()}})


def fields(**changes):
    """The semantics with those fields (the ABI's facts) changed."""
    return lambda s: dataclasses.replace(s, **changes)


CASES = [
    # (name, key, source, the semantics broken (ops or fields), the frame chain required, what the emulator
    # says: None, or a part of it)
    *[(f"{key} copies", key, shape(key), None, None, None) for key in TOOLS],
    ("s390x a move between the null test and its branch", "s390x", S390X_SCHEDULED, None, None, None),
    ("x86-64 pushw, under the old table's push", "x86_64", X86_64_PUSHW, ops(push=pushing_a_word), None,
     "the semantics of 'push' disagree with the processor: after"),
    ("armhf vmov.i32, under the old table's vmov", "arm", ARM_VMOV, ops(vmov=low_lane_only), None,
     "the semantics of 'vmov' disagree with the processor: after"),
    ("x86-64 a mov that does nothing", "x86_64", shape("x86_64"), ops(mov=doing_nothing), None,
     "the semantics of 'mov' disagree with the processor"),
    ("mips64 an lw that zero-extends", "mips64", shape("mips64"), ops(lw=lambda run: machine.load("zero")), None,
     "the semantics of 'lw' disagree with the processor"),
    # A store the code never reads back, so that only the processor's own
    # write shows the table's byte short; on ppc64le and mips64el, where the
    # engine's writes are seen by what they change, and in a call's delay
    # slot, which runs with the call.
    *[(f"{key} a dead {op}{where}, a byte short in the table", key, shape(key).replace(old, new, 1),
       ops(**{op: a_byte_short}), None, f"'{op}' disagree with the processor: after")
      for key, op, where, old, new in (
          ("powerpc64", "stfd", "", "stdu 1, -112(1)\n", "stdu 1, -112(1)\n    stfd 1, 96(1)\n"),
          ("mips64", "sdc1", "", "sd $ra, 72($sp)\n", "sd $ra, 72($sp)\n    sdc1 $f0, 64($sp)\n"),
          ("mips64", "sdc1", " in the call's delay slot", f"bal {CORE}\n    nop\n",
           f"bal {CORE}\n    sdc1 $f0, 64($sp)\n"))],
    ("mips64 misaligned at the call", "mips64", shape("mips64", 72), None, None, "not aligned to 16 bytes"),
    ("riscv64 an sw that does nothing", "riscv64", shape("riscv64"), ops(sw=doing_nothing), None,
     "the semantics of 'sw' disagree with the processor"),
    ("powerpc64 two entry points", "powerpc64", PPC64_LOCAL_ENTRY, None, None, None),
    ("powerpc64 an li read as lis, at the local entry point alone", "powerpc64", PPC64_LOCAL_ENTRY,
     ops(li=read_as_lis), None, "the semantics of 'li' disagree with the processor"),
    # The hostile callee: a stack misaligned at the call; a back chain not kept where the reference keeps one,
    # which the machine sees too, unless its table forgets the ABI's back chain.
    ("x86-64 misaligned at the call", "x86_64", shape("x86_64", 0x40), None, None, "not aligned to 16 bytes"),
    ("i686 misaligned at the call", "i686", shape("i686", 0x44), None, None, "not aligned to 16 bytes"),
    ("aarch64 misaligned at the call", "aarch64", shape("aarch64", 88), None, None, "not aligned to 16 bytes"),
    ("armhf misaligned at the call", "arm", shape("arm", 68), None, None, "not aligned to 8 bytes"),
    ("riscv64 misaligned at the call", "riscv64", shape("riscv64", 72), None, None, "not aligned to 16 bytes"),
    ("s390x misaligned at the call", "s390x", shape("s390x", 228), None, None, "not aligned to 8 bytes"),
    ("x86-64 the array off its element's alignment", "x86_64", X86_64_ARRAY_OFF, None, None,
     "the machine fails from a concrete state: calls __indirect_glLoadMatrixf with its array at sp-0x46, a multiple of 2 bytes only"),
    ("x86-64 the array off its element's alignment, the machine blind to it", "x86_64", X86_64_ARRAY_OFF,
     ops(call=unchecked_array), None, "not a multiple of its element's 4 bytes"),
    *[(f"{key} no back chain{', the table forgetting it' if forgot else ''}", key,
       shape(key, f"addi 1, 1, -{frame}"), forgot and fields(back_chain=None), True,
       "finds no frame chain through r1" if forgot else "with the back chain at sp-")
      for key, frame in (("powerpc", 80), ("powerpc64", 112)) for forgot in (False, True)],
]


def lacking(test):
    """The processors whose tools or engine are not here: said not to run,
    in one line; under scripts/test, which installs them, TEST fails."""
    out = {key for key in TOOLS
           if not all(shutil.which(tool) for tool in TOOLS[key][:3]) or emulator_registers.available(key)}
    if out:
        said = f"for want of their cross tools or qemu-user (scripts/packages.sh installs them): {', '.join(sorted(out))}"
        test.assertFalse(os.environ.get("INDIRECT_REQUIRE_EMULATOR"), f"cannot run {said}")
        print(f"not run here, {said}", file=sys.stderr)
    return out


def breaks(regs, name):
    """Each way the register map's entry for NAME is broken: a byte
    narrower; its parts in the other order, or, where it has one part, that
    part the entry's before it."""
    parts, width = regs[name]
    yield "a byte narrower", (parts, width - 1)
    if isinstance(parts, tuple) and len(parts) > 1 and parts[0] != "moved":
        yield "its parts swapped", (parts[::-1], width)
    else:
        names = list(regs)
        before = names[names.index(name) - 1]
        yield f"its part {before}'s", (regs[before][0], width)


# The entries no shape reaches, broken as breaks() says, and why.
UNREACHED = [
    # (keys, the break, the entries, why)
    (emulator_registers.FLAGS, "a byte narrower", None,
     "the flags, which hold fewer bits than their bytes, followed as the compare that set them, never as bytes"),
    (emulator_registers.MODE, "a byte narrower", None, "the processor's mode, never given a value"),
    (emulator_registers.WIDER, "a byte narrower", None,
     "fewer of the engine's bytes than it holds (%xmm's of its %ymm) read back as set, and no shape moves bytes"
     " through it"),
    (("arm",), "its parts swapped", tuple(f"q{n}" for n in range(16)),
     "its halves read back as set in either order, and no shape moves bytes through it"),
    (("powerpc64",), "its parts swapped", tuple(f"vs{n}" for n in range(64)),
     "its halves read back as set in either order, and no shape moves bytes through it"),
]


def unreached(key, how, name):
    return any(key in keys and their in (None, how) and
               (name in (names if names is not None else keys[key]))
               for keys, their, names, _ in UNREACHED)


class RegisterMap(unittest.TestCase):
    def test_each_entry_broken_fails_the_shape(self):
        # The map the lockstep trusts, each entry broken alone: the shape
        # that holds under the true map must fail.
        skip = lacking(self)
        for key, regs in emulator_registers.REGISTERS.items():
            if key in skip:
                continue
            for name in list(regs):
                for how, entry in breaks(regs, name):
                    if unreached(key, how, name):
                        continue
                    with self.subTest(f"{key} {name}, {how}"):
                        saved, regs[name] = regs[name], entry
                        try:
                            said = lockstep(key, shape(key))
                        finally:
                            regs[name] = saved
                        self.assertIsNotNone(said, "the lockstep holds under the broken map")
                        self.assertIn(name, said)


class Lockstep(unittest.TestCase):
    def test_cases(self):
        skip = lacking(self)
        for name, key, source, broken, chain, expected in CASES:
            if key in skip:
                continue
            with self.subTest(name):
                said = lockstep(key, source, broken, chain)
                if expected is None:
                    self.assertIsNone(said)
                else:
                    self.assertIsNotNone(said, "the emulator lets it through")
                    self.assertIn(expected, said)


class FailsClosed(unittest.TestCase):
    def test_a_processor_without_an_engine_fails(self):
        report = check_linkage.Report()
        with contextlib.redirect_stdout(io.StringIO()) as out:
            self.assertIsNone(check_linkage.emulated(report, "m68k", "/nonexistent"))
        self.assertEqual(report.failures, 1)
        self.assertIn("FAIL: the emulator has no engine for m68k: add its rows", out.getvalue())


if __name__ == "__main__":
    if why := emulator_registers.available("x86_64"):  # Unicorn, which runs most
        if os.environ.get("INDIRECT_REQUIRE_EMULATOR"):
            print(f"FAIL: the emulator's tests cannot run: {why}")
            sys.exit(1)
        # Failing closed needs no engine: that much runs all the same.
        if not unittest.main(defaultTest="FailsClosed", exit=False).result.wasSuccessful():
            sys.exit(1)
        print(f"skipped: {why}")
        sys.exit(77)
    unittest.main()
