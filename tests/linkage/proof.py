# SPDX-License-Identifier: MIT
"""What an entry point's decoded records may touch of the processor's state,
whatever its reference does.

An entry point moves its elements in general, floating-point and vector
registers, and touches no other state: no MMX register (which leaves the
x87 in MMX mode, so that every long double computation after it gives NaN),
no x87 register, no segment register, and writes no special register but
the link register, the condition fields a call may clobber and the program
counter by a return. Nor does it write a register that the ABI or the
kernel reserves: the thread pointer, the small-data and global pointers,
aarch64's platform register x18, MIPS's k0 and k1 (the kernel's, written
on every exception).

Nor may it use an instruction beyond its build's baseline (x86-64's SSE2,
i686's P6, armhf's VFPv3-D16) that its reference, under the same flags,
does not use: the build's flags give the compiler no more than that.
"""

import sys

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import records  # noqa: E402 (after the line above)

# Register classes that no entry point may name at all.
FOREIGN = {records.MMX: "an MMX register", records.X87: "an x87 register", records.SEGMENT: "a segment register"}

# The special registers an entry point may write, by processor: PowerPC's
# link register and the condition fields a callee may clobber (cr2-cr4
# are its caller's), and ARM's program counter by a return (pop {pc}).
# Every processor has a row, empty where it allows none.
WRITABLE = {
    "powerpc": {"lr", "cr0", "cr1", "cr5", "cr6", "cr7"},
    "powerpc64": {"lr", "cr0", "cr1", "cr5", "cr6", "cr7"},
    "arm": {"pc"},
    "x86_64": set(), "i686": set(), "aarch64": set(), "riscv64": set(), "s390x": set(), "mips64": set(),
}

# The general registers the ABI or the kernel reserves, never written: the
# one table of them, which the machine reads too. Every processor has a row.
RESERVED = {
    "powerpc": {"r2", "r13"},  # the thread pointer; the small-data anchor
    "powerpc64": {"r13"},  # the thread pointer (r2, the TOC, is set up by the global entry point)
    "aarch64": {"x18"},
    "riscv64": {"tp", "gp"},
    "mips64": {"k0", "k1"},
    "x86_64": set(), "i686": set(), "arm": set(), "s390x": set(),
}


def accesses(operand):
    """Each register OPERAND names, with whether it is read and whether it
    is written: a memory operand's base and index are read, and its base
    written where the access writes it back."""
    value = operand.value
    if isinstance(value, records.Reg):
        yield value, operand.read, operand.written
    elif isinstance(value, records.Mem):
        for reg in (value.base, value.index):
            if reg:
                yield reg, True, reg is value.base and value.writeback is not None
    elif isinstance(value, records.Target) and value.register:
        yield value.register, True, False


def registers_of(operand):
    """Each register OPERAND names, with whether it is written."""
    for reg, _, written in accesses(operand):
        yield reg, written


def foreign(decoded):
    """A register of a class no entry point may name, in DECODED's records."""
    return [f"uses {FOREIGN[reg.cls]}, {reg.name} ({record.quoted})"
            for record in decoded for operand in record.operands
            for reg, _ in registers_of(operand) if reg.cls in FOREIGN]


def state_written(decoded, key):
    """A special register written that the processor's WRITABLE does not
    name, or a reserved one, in DECODED's records."""
    failures = []
    for record in decoded:
        for operand in record.operands:
            for reg, written in registers_of(operand):
                if written and reg.cls == records.SPECIAL and reg.name not in WRITABLE[key]:
                    failures.append(f"writes the special register {reg.name} ({record.quoted})")
                elif written and reg.name in RESERVED[key]:
                    failures.append(f"writes {reg.name}, which the ABI reserves ({record.quoted})")
    return failures


# Each processor's extensions beyond its build's baseline, in order, each
# implying those before it: SSE3 beyond x86-64's SSE2; SSE, SSE2 and SSE3
# beyond i686's P6; on armhf's VFPv3-D16, d16-d31 (VFPv3-D32) and NEON,
# which needs them.
EXTENSIONS = {"x86_64": ("SSE3",), "i686": ("SSE", "SSE2", "SSE3"), "arm": ("VFPv3-D32", "NEON")}
# The SSE operations on single-precision lanes; any other on an xmm register is SSE2's.
SSE = {"movaps", "movups", "movss", "movlps", "movhps", "movhlps", "movlhps", "unpcklps", "unpckhps", "shufps",
       "xorps"}
# The ARM operations only NEON has (vorr, which the decoder reads as the
# vmov it is, is seen by its operands alone).
NEON = {"vld1", "vst1", "vzip", "vuzp", "vtrn", "vswp"}


def extension(record, key):
    """The extension RECORD needs beyond KEY's baseline, or None."""
    regs = [reg for operand in record.operands for reg, _ in registers_of(operand)]
    vectors = [reg for reg in regs if reg.cls == records.VECTOR]
    if key in ("x86_64", "i686"):
        if record.op == "fisttp":
            return "SSE3"
        if vectors and key == "i686":
            return "SSE" if record.op in SSE else "SSE2"
    elif key == "arm":
        # d16-d31 are q8-q15's halves; a whole q register is NEON's.
        if record.op in NEON or any(reg.width == 16 for reg in vectors):
            return "NEON"
        if any(int(reg.name[1:]) >= 8 for reg in vectors if reg.name.startswith("q")):
            return "VFPv3-D32"
    return None


def beyond_baseline(decoded, reference, key):
    """The instructions of DECODED that need an extension beyond KEY's
    baseline that none of REFERENCE's records needs, nor implies."""
    order = EXTENSIONS.get(key, ())
    used = [order.index(e) for e in (extension(r, key) for r in reference) if e]
    allowed = max(used, default=-1)
    return [f"{record.quoted}: an instruction of {e}, beyond the build's baseline, which its reference does not use"
            for record in decoded if (e := extension(record, key)) and order.index(e) > allowed]


# The instructions an indirect call may land on where the processor guards
# branch targets (x86's IBT; aarch64's BTI, to which paciasp and pacibsp
# are a bti c): the entry points are reached through the dispatch table.
LANDING_PADS = {"x86_64": {"endbr64"}, "i686": {"endbr32"}, "aarch64": {"bti c", "bti jc", "paciasp", "pacibsp"}}


def landing_pad(decoded, reference, key, guarded):
    """Where the build guards branch targets (GUARDED: the reference's
    object is marked so) or REFERENCE starts with a landing pad, DECODED
    starts with one too. Returns the failures of DECODED and REFERENCE."""
    pads = LANDING_PADS.get(key, set())
    theirs, ours = (code[0] if code else None for code in (reference, decoded))
    if guarded and (theirs is None or theirs.op not in pads):
        return [], [f"starts with {theirs and theirs.quoted}, no landing pad of the {key} table, where its object is"
                    f" marked as guarding its branch targets ({guarded})"]
    if (guarded or theirs is not None and theirs.op in pads) and (ours is None or ours.op not in pads):
        return [f"starts with {ours and ours.quoted}, no landing pad for an indirect call, where its reference"
                f" starts with one ({theirs.quoted})"], []
    return [], []

