# SPDX-License-Identifier: MIT
"""One disassembled instruction as a typed record, whatever tool printed it.

Each processor family's module (x86.py, arm.py, powerpc.py, riscv.py,
s390x.py, mips.py) turns one line of objdump's output, GNU's or LLVM's, into
a Record: its operation and its operands, each typed and marked as read or
written, and what it does to the condition flags and to the stack pointer.
A decoder never guesses: an operation, a register or an operand shape it
does not know raises Unknown, which quotes the line with its address.
"""

from dataclasses import dataclass

# Register classes. Only GENERAL and VECTOR registers (and FLOAT, where the
# floating-point registers are apart from the vector ones) hold what an
# entry point moves; the others are named so that a check can refuse them.
GENERAL = "general"  # integer registers, the stack pointer among them
FLOAT = "float"  # floating-point registers apart from the vector ones (PowerPC f0-f31, s390x's f)
VECTOR = "vector"  # SIMD registers (xmm, v, q/d/s on ARM, vs on PowerPC)
MMX = "mmx"
X87 = "x87"
SEGMENT = "segment"
SPECIAL = "special"  # control, system, condition and link registers, and the program counter
CLASSES = {GENERAL, FLOAT, VECTOR, MMX, X87, SEGMENT, SPECIAL}

# What an instruction does to the condition flags (or condition register).
FLAGS_NONE, FLAGS_SET, FLAGS_READ = "none", "set", "read"


class Unknown(ValueError):
    """A line a decoder cannot read. str() quotes it with its address."""

    def __init__(self, address, text, why):
        super().__init__(f"{address:x}: {text}: {why}")
        self.address, self.text, self.why = address, text, why


@dataclass(frozen=True)
class Reg:
    """A register, by its canonical name (the full register it is part of:
    %rax for %eax, x0 for w0, r12 for ip), the bytes this operand names of
    it, and at which byte it starts (x86's %ah: 1)."""

    name: str
    cls: str
    width: int
    offset: int = 0
    lane: int = None  # an element of a vector register (aarch64's v1.s[2]): its index, of `width` bytes
    # The width of each element of an arrangement (aarch64's v1.2s: 4, of `width` 8; ARM's vzip.32 d16: 4).
    element: int = None


@dataclass(frozen=True)
class Imm:
    value: int


@dataclass(frozen=True)
class Mem:
    """A memory operand of `width` bytes at base + index * scale + disp.
    `segment` is x86's segment override (fs, gs); `writeback` is "pre" or
    "post" where the base is updated by the access (ARM's [sp, #-16]!, or
    [sp], #16 with `post` the amount; PowerPC's stwu), else None."""

    base: Reg = None
    index: Reg = None
    scale: int = 1
    disp: int = 0
    width: int = 0
    segment: str = None
    writeback: str = None
    post: int = 0
    pc_relative: bool = False  # the address is the instruction's own plus disp (x86's %rip, ARM's [pc])
    # The bytes the address must be a multiple of, where the instruction
    # faults on any other (x86's movaps, ARM's [r0 :128]); 0 where it has none.
    align: int = 0


@dataclass(frozen=True)
class Target:
    """Where a branch or a call goes: an address, resolved as the disassembler
    printed it (`name` may be None), or a register for an indirect one."""

    address: int = None
    name: str = None
    register: Reg = None


@dataclass(frozen=True)
class Operand:
    value: object  # Reg, Imm, Mem or Target
    read: bool
    written: bool


@dataclass(frozen=True)
class Record:
    """One instruction. `op` is its operation as the family's table names
    it (not always the mnemonic: the operand-size suffix and the aliases
    the tools print differently are folded in). `flags` says whether it
    sets or reads the condition flags; `sp` is the change it makes to the
    stack pointer where it is a fixed number, None where it does not touch
    the stack pointer, and "other" where it sets it otherwise."""

    address: int
    op: str
    operands: tuple
    text: str
    flags: str = FLAGS_NONE
    sp: object = None
    prefixes: tuple = ()
    condition: str = None  # a conditional branch's, call's or return's condition, as its table names it

    def reads(self):
        return [o.value for o in self.operands if o.read]

    def writes(self):
        return [o.value for o in self.operands if o.written]

    @property
    def quoted(self):
        return f"{self.address:x}: {self.text}"
