#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""emulator_test.py: the emulator's lockstep and hostile callee on small
functions assembled here, each family by its own cross tools: a shape that
holds passes; a semantics entry broken on purpose, and the wrong units the
machine alone lets through, fail with what the emulator says. Skipped (exit
77) where no engine or no assembler is installed, but never where
INDIRECT_REQUIRE_EMULATOR is set."""

import dataclasses
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import elf_symbols  # noqa: E402
import emulator  # noqa: E402
import emulator_registers  # noqa: E402

# Each family's tools: its GCC driver (which assembles and links a shared
# object without a C library) and its objdump and readelf.
TOOLS = {
    "x86_64": ("gcc", "objdump", "readelf"),
}

CORE = "__indirect_glLoadMatrixf"
ENTRY = "__indirect_glLoadTransposeMatrixfARB"


def build(key, source, directory):
    """SOURCE (assembly that defines ENTRY and CORE) as a shared object."""
    gcc = TOOLS[key][0]
    path = os.path.join(directory, "shape.s")
    with open(path, "w") as f:
        f.write(source)
    library = os.path.join(directory, "shape.so")
    subprocess.run([gcc, "-shared", "-nostdlib", "-o", library, path], check=True, capture_output=True, text=True)
    return library


def lockstep(key, source, ops=None):
    """Runs SOURCE's ENTRY in lockstep, as check_linkage runs it, under
    the family's semantics with OPS changed where given; returns what the
    emulator says, or None where it all holds."""
    _, objdump, readelf = TOOLS[key]
    with tempfile.TemporaryDirectory() as directory:
        library = build(key, source, directory)
        symbols = elf_symbols.read_symbols(readelf, library)
        instructions = check_linkage.disassemble(objdump, library, check_linkage.PROCESSORS[key])
        code = check_linkage.decode(check_linkage.function_parts(ENTRY, symbols, instructions, key), key)
        segments = emulator.load_library(library)
        memory = check_linkage.library_memory(readelf, library)
    assert not code.failures, code.failures
    module = check_linkage.DECODERS[key]
    saved = module.SEMANTICS[key]
    if ops:
        module.SEMANTICS[key] = dataclasses.replace(saved, ops={**saved.ops, **ops})
    known = dict(slots=memory[0], words=memory[1], functions={s.value: s.name for s in symbols if s.type == "FUNC"},
                 symbols={s.name: s.value for s in symbols if s.defined}, plts=(), got=None, sections={},
                 follow=lambda address, count=4: [])
    try:
        emulator.lockstep(key, module.SEMANTICS[key], code.records, CORE, 4, segments, known, ENTRY, False)
    except emulator.Disagrees as disagrees:
        return str(disagrees)
    finally:
        module.SEMANTICS[key] = saved
    return None


def function(body):
    """BODY as ENTRY, with CORE a function that returns at once."""
    return f"""
    .text
    .globl {ENTRY}
    .type {ENTRY}, @function
{ENTRY}:
{body}
    .size {ENTRY}, .-{ENTRY}
    .globl {CORE}
    .hidden {CORE}
    .type {CORE}, @function
{CORE}:
    ret
    .size {CORE}, .-{CORE}
"""


def x86_copies(frame, base="%rsp", at=0):
    """The 16 transposed copies, through %eax, into the array at AT(BASE)."""
    return "\n".join(f"    mov {4 * (4 * (k % 4) + k // 4)}(%rdi), %eax\n    mov %eax, {at + 4 * k}({base})"
                     for k in range(16))


X86_64 = function(f"""
    test %rdi, %rdi
    je 1f
    sub $0x48, %rsp
{x86_copies(0x48)}
    mov %rsp, %rdi
    call {CORE}
    add $0x48, %rsp
1:  ret
""")

# The wrong unit: four pushw of 2 bytes each, which a table that
# pushes 8 for each takes for 32; the array parked 0xe0 below the frame
# pointer then lies 152 bytes below the real stack pointer, past the red
# zone, where a signal overwrites it.
X86_64_PUSHW = function(f"""
    test %rdi, %rdi
    je 1f
    push %rbp
    mov %rsp, %rbp
    pushw $0
    pushw $0
    pushw $0
    pushw $0
    sub $0x40, %rsp
{x86_copies(0, "%rbp", -0xe0)}
    lea -0xe0(%rbp), %rdi
    lea -0xf0(%rbp), %rsp
    call {CORE}
    leave
1:  ret
""")

# A stack misaligned at the call: 0x40 bytes, not 0x48.
X86_64_MISALIGNED = X86_64.replace("$0x48", "$0x40")


def _push_word(m, r):
    """The old table's push: a word pushed whatever the operand's width."""
    import x86
    x86._push_bytes(m, x86._get(m, r.operands[0].value, m.s.word))


CASES = [
    # (name, key, source, broken ops, what the emulator says: None, or a part of it)
    ("x86-64 copies", "x86_64", X86_64, None, None),
    ("x86-64 pushw, under the old table's push", "x86_64", X86_64_PUSHW, {"push": _push_word},
     "the semantics of 'push' disagree with the processor: after"),
    ("x86-64 a broken mov", "x86_64", X86_64, {"mov": lambda m, r: None},
     "the semantics of 'mov' disagree with the processor"),
    ("x86-64 misaligned at the call", "x86_64", X86_64_MISALIGNED, None, "not aligned to 16 bytes"),
]


class Lockstep(unittest.TestCase):
    def test_cases(self):
        for name, key, source, ops, expected in CASES:
            with self.subTest(name):
                said = lockstep(key, source, ops)
                if expected is None:
                    self.assertIsNone(said)
                else:
                    self.assertIsNotNone(said, "the emulator lets it through")
                    self.assertIn(expected, said)


def missing():
    """Why the tests cannot run here, or None."""
    if why := emulator_registers.available():
        return why
    tools = sorted({tool for key, _, _, _, _ in [c[1:] + (None,) for c in CASES] for tool in TOOLS[key]
                    if not shutil.which(tool)})
    return f"no {', '.join(tools)} here (scripts/packages.sh installs them)" if tools else None


if __name__ == "__main__":
    if why := missing():
        print(f"skipped: {why}")
        sys.exit(1 if os.environ.get("INDIRECT_REQUIRE_EMULATOR") else 77)
    unittest.main()
