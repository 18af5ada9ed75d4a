# SPDX-License-Identifier: MIT
"""An abstract machine that runs one entry point's decoded records, every
path of it, and proves what the entry point does with the matrix.

Every byte a register or the stack holds says where it came from: byte k of
the matrix ("m", k), a constant ("c", v), a byte of an address ("a", base,
offset, i: byte i, least significant first, of the address base + offset,
base one of "m" the matrix, "sp" the stack pointer at entry, "tls" the
thread pointer, "lib" the library's own addresses, "sym:NAME" a symbol the
GOT names), the canary as read from its guard ("canary", i, n: the nth
read), as it lay in the frame above the array during the kth core call
("canary", i, n, "exposed", k), and as read back from the frame ("canary",
i, n, "frame", offset, k: the core call it lay there during, 0 for none),
what came in
("in", register, i) or what a call returned ("ret", n, i). A register is a
tuple of such bytes, least significant first; the stack is a map from the
offset to the stack pointer at entry to the byte stored there.

A family's semantics (FAMILY.SEMANTICS[key], a Semantics) gives each
operation its effect, written once, in terms of the Machine's methods
below. An operation with no semantics fails, and so does anything the
machine cannot follow: it never guesses. Branches go forward only, so every
path ends, in a return or a call that does not return. Where a processor
has delay slots, the instruction after a branch, jump, call or return runs
before that takes effect (see Semantics).

Proven on each path, as it runs:
  - every read is of the matrix's 16 elements, of the entry point's own
    frame, or of the argument slot the ABI passes the matrix in;
  - every store is into its own frame, below the stack pointer at entry
    (and no deeper below the current one than the ABI's red zone), or into
    the save slots the ABI gives a callee in its caller's frame;
  - the matrix is read only where the path has tested its address, and
    found it not null;
  - every conditional branch decides on the null test of the matrix's
    address, whole, or on the canary compared with its guard;
  - the null path makes no call; the other path calls the core command
    once, directly, with the address of a 16-element array in its frame
    that holds, byte for byte, the matrix's bytes at their transposed
    places; a failed canary check ends in the stack protector's call;
  - at every call the stack is as the ABI gives it to a callee: the stack
    pointer aligned, the array at or above it and clear of the area above
    it that the callee may write, the back chain valid (PowerPC's, and
    s390x's where the reference keeps one), and the
    frame record (x86's frame pointer, aarch64's x29) valid wherever the
    reference keeps one; what lay below the stack pointer and in that
    area is forgotten after the call, and below the stack pointer less its
    red zone whenever it rises;
  - where the reference checks a canary, every return after the core call
    follows a check made after that call, on a copy read back from where
    it lay in the frame, above the array, during the call;
  - the stack pointer never rises above where it came in (on x86, above
    the return address the return pops);
  - at every return the stack pointer, the return address and each register
    the ABI preserves hold what they held at entry;
  - where a function has a local entry point apart from its address
    (64-bit PowerPC's), all of this from each of its entry points, the
    local one with what a caller within the library gives it there and
    what that caller keeps (Semantics.local_keeps) held at each return.
An observer, where one is given, sees the machine before each instruction
(unwind.py holds the unwind tables' rows to it), and what it leaves in the
path's unwind fails at the next call.
The parts of a function run as they lie in memory: past a part's end runs
what follows it there, not the next part. Arithmetic on addresses wraps at
the processor's word.
"""

import copy
import math
from dataclasses import dataclass, field, replace

import proof
import records


# The profiling hooks that -pg calls at a function's entry: each may change
# what a call may, but the registers its processor's Semantics.hook_keeps
# names.
PROFILING_HOOKS = {"mcount", "_mcount", "__fentry__", "__gnu_mcount_nc"}


# The record that follows each part of a function where the next part does
# not begin right after it: what runs next is whatever lies there in memory.
PART_END = "end of part"


class Failed(Exception):
    """What the machine proves does not hold, or what it cannot follow."""


@dataclass
class Semantics:
    """What the machine needs to know of one processor."""

    ops: dict  # op -> function(machine, record) -> an action of Machine's, or None to go on
    word: int  # the bytes of a general register and of an address
    big_endian: bool
    stack: str  # the stack pointer's name
    argument: str  # the register the matrix's address comes in, "" where it comes on the stack
    # The registers a call and a return must leave as they were: a name, or
    # (name, the bytes kept from byte 0).
    preserved: tuple
    clobbered: callable  # name -> True where a call may change it
    widths: dict  # register class -> the bytes of its registers
    guard: tuple = None  # the canary's guard: ("tls", offset), or ("sym:__stack_chk_guard", 0)
    red_zone: int = 0  # the bytes below the stack pointer a leaf may use
    save_slots: tuple = ()  # (from, to): offsets at or above the entry stack pointer a callee may write
    argument_slot: tuple = None  # (from, to): where the matrix's address lies on the stack, at entry
    return_in_memory: bool = False  # the return address is on the stack at entry (x86)
    link: str = ""  # the link register a return goes through, where the return address is not on the stack
    entry: callable = None  # function(machine): registers that hold something known at entry
    # The registers a call of a function's local entry point must find as
    # they went in, beyond the preserved ones (64-bit PowerPC's TOC pointer,
    # which the global entry point sets up and a caller within the library
    # keeps for itself).
    local_keeps: tuple = ()
    zero: str = ""  # a register that reads as zero and drops what is written to it
    align: int = 16  # what the stack pointer is a multiple of at a call
    # What the ABI aligns a scalar to where that is less than its size
    # (i686's double, 4 in a struct; linkage_reference.cpp asserts it of
    # the compiler); 0 where every scalar is aligned to its size.
    scalar_align: int = 0
    # (from, to): the bytes from the stack pointer at a call that the callee
    # may write (s390x's 160-byte save area, PowerPC's LR save word, i686's
    # argument), so that nothing the caller keeps may lie there.
    callee_area: tuple = (0, 0)
    # The word at the stack pointer at a call is the caller's stack pointer:
    # "always" (PowerPC's ABI), or "kept" where the reference keeps it at
    # each of its calls (s390x's -mbackchain).
    back_chain: str = ""
    # The register that holds the address of a frame record, the caller's
    # frame pointer and then the return address, where the build keeps one.
    frame_pointer: str = ""
    # The registers a call may change that a profiling hook keeps (x86-64's
    # mcount saves the argument registers, which GCC calls it with live);
    # each a subset of what glibc's own hook saves and restores.
    hook_keeps: tuple = ()
    # function(machine) -> whether the return address is kept signed during
    # a call, where the processor can sign it (aarch64's paciasp): required
    # where the reference keeps it so at each of its calls.
    return_signed: callable = None
    # An op's function may return ("slot", AFTER) where the next record is
    # its delay slot (MIPS): the slot runs first, then AFTER takes effect:
    # a branch or jump action, decided before the slot ran (for a
    # conditional branch the slot runs on each of its paths), or a
    # function(machine) -> action, for a call or a return.

    @property
    def return_bytes(self):
        """The bytes the return address takes at the stack pointer at entry,
        which the return pops: a word where it is in memory (x86), else none."""
        return self.word if self.return_in_memory else 0


def element_alignment(semantics, element):
    """What the address of an ELEMENT-byte element is a multiple of: the
    matrix's, and what the core command may assume of its array's."""
    return min(element, semantics.scalar_align or element)


def address_bytes(base, offset, width):
    return tuple(("a", base, offset, i) for i in range(width))


def constant(value, width):
    return tuple(("c", (value >> (8 * i)) & 0xFF) for i in range(width))


@dataclass
class Path:
    """One path's state."""

    regs: dict = field(default_factory=dict)  # name -> tuple of bytes, least significant first
    stack: dict = field(default_factory=dict)  # offset from the entry stack pointer -> byte
    flags: tuple = None  # (a, b): the last compare, equal or not
    null: bool = None  # the matrix's address is null on this path (True), not null (False), or untested
    canary_checked: bool = False  # a canary check passed on this path
    canary_failed: bool = False  # a canary check failed on this path
    guard_reads: int = 0  # the reads of the canary's guard so far
    array_at: int = None  # where the array delivered to the core command lies, from the entry stack pointer
    calls: list = field(default_factory=list)
    after_call: object = None  # the last call's tag: what a register it may change holds since
    kept: tuple = ()  # the registers the last call, a profiling hook's, keeps of those
    unwind: str = None  # where the unwind tables disagree with the machine here, for a call to see


class Machine:
    """Runs records; each method a family's semantics calls reads, writes
    or moves bytes, or ends the instruction with an action."""

    # Where an observer follows the machine (the emulator's lockstep): each
    # access since it last looked, as (KIND "r" or "w", base, offset,
    # width); a tuple, so that a path's copy adds to its own.
    accesses = None

    def accessed(self, kind, base, offset, width):
        if self.accesses is not None:
            self.accesses += ((kind, base, offset, width),)

    def __init__(self, semantics, key, core, element, slots, words, stack_chk, plts=()):
        self.s, self.key, self.core, self.element, self.plts = semantics, key, core, element, plts
        self.slots = slots  # library address -> the symbol its GOT slot holds
        self.words = words  # library address -> (value, width): data words in the code (literal pools), GOT entries
        self.stack_chk = stack_chk  # the names a failed canary check may call
        self.path = Path()
        self.record = None
        self.preserved = semantics.preserved  # what a return must keep, as the entry it came in by says
        self.at_entry = {}  # what the entry gave each register it gives something
        self.observe = None  # function(machine, record), run before each instruction of the code

    # --- registers -------------------------------------------------------

    def full(self, name, cls):
        """Every byte of register NAME: what came in, or, where a call may
        have changed it since, what the call left."""
        if name == self.s.zero and name:
            return constant(0, self.s.widths[cls])
        if name not in self.path.regs:
            since = self.path.after_call
            self.path.regs[name] = tuple(("in", name, i) if since is None or not self.s.clobbered(name)
                                         or name in self.path.kept
                                         else ("ret", since, name, i) for i in range(self.s.widths[cls]))
        return self.path.regs[name]

    def read(self, reg, width=None):
        """The bytes REG names (or WIDTH bytes of it from its offset)."""
        width = width or reg.width
        value = self.full(reg.name, reg.cls)
        if reg.offset + width > len(value):
            raise Failed(f"reads {width} bytes of {reg.name} from byte {reg.offset}, which it has not")
        return value[reg.offset:reg.offset + width]

    def write(self, reg, value, extend="keep"):
        """Writes VALUE (bytes, least significant first) into the bytes REG
        names; the register's other bytes are kept, zeroed ("zero") or
        filled with the sign of VALUE's top byte ("sign")."""
        if reg.name == self.s.zero and reg.name:
            return
        if reg.name in proof.RESERVED[self.key]:
            raise Failed(f"writes {reg.name}, which the ABI reserves")
        if reg.cls not in self.s.widths:
            raise Failed(f"writes {reg.name}, a register of a class the machine does not know ({reg.cls})")
        if len(value) > reg.width:
            raise Failed(f"writes {len(value)} bytes into {reg.name}, whose operand names {reg.width}")
        old = list(self.full(reg.name, reg.cls))
        if reg.offset + len(value) > len(old):
            raise Failed(f"writes {len(value)} bytes into {reg.name} at byte {reg.offset}")
        old[reg.offset:reg.offset + len(value)] = value
        if extend != "keep":
            fill = ("c", 0) if extend == "zero" else ("sign", value[-1])
            old[reg.offset + len(value):] = [fill] * (len(old) - reg.offset - len(value))
        if reg.name == self.s.stack:
            now = self.as_address(tuple(old))
            # Anywhere but in its stack (at the matrix, the thread's block)
            # a signal handler's frame would land on what is not the entry
            # point's to write; and so above where it came in (on x86, above
            # the return address it pops), on the caller's frame, for however
            # short a time.
            if now is None or now[0] != "sp":
                raise Failed("sets the stack pointer to what is not an address in its stack")
            if now[1] > self.s.return_bytes:
                raise Failed(f"raises the stack pointer to sp{now[1]:+#x}, above where it came in")
            # A signal handler's frame may overwrite whatever lies below the
            # stack pointer, but for the red zone.
            self.forget(now[1] - self.s.red_zone)
        self.path.regs[reg.name] = tuple(old)

    def value(self, operand, width=None):
        """An operand's bytes: a register's, or an immediate's."""
        if isinstance(operand, records.Imm):
            return constant(operand.value, width or self.s.word)
        if isinstance(operand, records.Reg):
            return self.read(operand, width)
        raise Failed(f"cannot take the value of {operand}")

    def derive(self, tag, width):
        """The bytes an operation on data gives (TAG at this instruction's
        address): no address, no number, no element."""
        return tuple((tag, self.record.address, i) for i in range(width))

    def return_point(self):
        """What the link register holds after a call: the address the
        callee returns to, which nothing of the entry point may return to."""
        return tuple(("in", "next", i) for i in range(self.s.word))

    # --- addresses and numbers ---------------------------------------------

    @staticmethod
    def as_address(value):
        """(base, offset) where VALUE is an address whole, else None."""
        if value and value[0][0] == "a":
            _, base, offset, _ = value[0]
            if value == address_bytes(base, offset, len(value)):
                return base, offset
        return None

    @staticmethod
    def as_number(value):
        if all(b[0] == "c" for b in value):
            return sum(b[1] << (8 * i) for i, b in enumerate(value))
        return None

    def add(self, value, amount):
        """VALUE plus a number AMOUNT: an address moves, a number adds; any
        other value fails (arithmetic on data)."""
        width = len(value)
        if (at := self.as_address(value)) and width == self.s.word:
            return address_bytes(at[0], self.wrapped(at[1] + amount), width)
        if (n := self.as_number(value)) is not None:
            return constant(n + amount, width)
        raise Failed("arithmetic on data")

    def add_values(self, a, b):
        """A + B: an address plus a number, or two numbers."""
        n = self.as_number(b)
        if n is not None:
            return self.add(a, self.signed(n, len(b)))
        n = self.as_number(a)
        if n is not None:
            return self.add(b, self.signed(n, len(a)))
        raise Failed("arithmetic on data")

    @staticmethod
    def signed(n, width):
        return n - (1 << (8 * width)) if n >> (8 * width - 1) else n

    def wrapped(self, offset):
        """An address's offset as the processor's word holds it: arithmetic
        on addresses wraps."""
        return self.signed(offset % (1 << (8 * self.s.word)), self.s.word)

    def address(self, mem):
        """The address a memory operand names: (base, offset)."""
        if mem.pc_relative:
            return "lib", self.record.address + mem.disp
        if mem.segment in ("fs", "gs") and mem.base is None and mem.index is None:
            return "tls", mem.disp
        if mem.segment not in (None, "ds", "ss"):
            raise Failed(f"an address through the segment {mem.segment}")
        if mem.base is None:
            raise Failed("an absolute address")
        at = self.as_address(self.read(mem.base, self.s.word) if mem.base.width < self.s.word
                             else self.read(mem.base))
        if mem.base.width != self.s.word or at is None:
            raise Failed(f"an address through {mem.base.name}, which holds data, not an address")
        offset = at[1] + mem.disp
        if mem.index is not None:
            n = self.as_number(self.read(mem.index))
            if n is None:
                raise Failed(f"an address indexed by {mem.index.name}, which holds data")
            offset += self.signed(n, mem.index.width) * mem.scale
        return at[0], self.wrapped(offset)

    # --- memory ------------------------------------------------------------

    def to_memory(self, value):
        return tuple(reversed(value)) if self.s.big_endian else value

    def load(self, mem, width=None):
        """The WIDTH (or the operand's) bytes at MEM's address, least
        significant first."""
        width = width or mem.width
        base, offset = self.address(mem)
        self.accessed("r", base, offset, width)
        self.aligned(mem, base, offset, "reads")
        if base == "m":
            if self.path.null:
                raise Failed("reads the matrix on the path where its address is null")
            if self.path.null is None:
                raise Failed("reads the matrix before testing its address for null")
            if offset < 0 or offset + width > 16 * self.element:
                raise Failed(f"reads bytes {offset} to {offset + width - 1} of the matrix, outside its 16 elements")
            got = tuple(("m", offset + i) for i in range(width))
        elif base == "sp":
            got = tuple(self.stack_byte(offset + i) for i in range(width))
            # A copy of the canary read back from the frame says where it
            # lay, and during which core call it lay above the array: the
            # check compares that copy, which an overflow of the array
            # during the call would have hit, with the guard.
            got = tuple(b[:3] + ("frame", offset, b[4] if b[3:4] == ("exposed",) else 0) if b[0] == "canary" else b
                        for b in got)
        elif (base, offset) == self.s.guard and width == self.s.word:
            if not self.collecting and self.needs_canary is False:
                raise Failed("reads the canary's guard, which its reference, under the same flags, does not")
            # Each read of the guard is a value of its own, so that the check
            # is told from a compare of one read with itself.
            self.path.guard_reads += 1
            return tuple(("canary", i, self.path.guard_reads) for i in range(width))
        elif base == "lib" and offset in self.slots and width == self.s.word:
            return address_bytes("sym:" + self.slots[offset], 0, width)
        elif base == "lib" and offset in self.words and self.words[offset][1] == width:
            return constant(self.words[offset][0], width)
        else:
            raise Failed(f"reads {width} bytes at {base}{offset:+#x}, which is neither the matrix nor its own frame")
        return self.to_memory(got)

    def alignment(self, base, offset):
        """The bytes the address BASE+OFFSET is known to be a multiple of:
        the matrix's from its element's alignment, the stack's from the
        stack pointer's at a call (x86's call pushed the return address
        since), the library's from the page it is loaded at, of which
        there are 4096 bytes at least, the canary's guard as the word it is;
        of any other address nothing is known."""
        if base == "lib":
            return math.gcd(4096, offset)
        if (base, offset) == self.s.guard:
            return self.s.word
        if base == "m":
            return math.gcd(element_alignment(self.s, self.element), offset)
        if base == "sp":
            return math.gcd(self.s.align, offset - self.s.return_bytes)
        return 1

    def aligned(self, mem, base, offset, does):
        """An access by an instruction that faults on an address not a
        multiple of MEM.align holds only where the address is known to be."""
        if mem is not None and mem.align and (known := self.alignment(base, offset)) % mem.align:
            raise Failed(f"{does} {base}{offset:+#x} by an instruction that faults unless the address is a multiple"
                         f" of {mem.align} bytes, and it is known to be a multiple of {known} only")

    def stack_byte(self, offset):
        self.accessed("r", "sp", offset, 1)
        if offset in self.path.stack:
            return self.path.stack[offset]
        if self.s.argument_slot and self.s.argument_slot[0] <= offset < self.s.argument_slot[1]:
            i = offset - self.s.argument_slot[0]
            return self.to_memory(address_bytes("m", 0, self.s.word))[i]
        if self.s.return_in_memory and 0 <= offset < self.s.word:
            return self.to_memory(tuple(("in", "return address", i) for i in range(self.s.word)))[offset]
        if offset >= 0:
            raise Failed(f"reads its caller's frame at sp{offset:+#x}, which it did not write")
        return ("stale", offset)

    def store(self, mem, value, at=None):
        """Stores VALUE (least significant first) at MEM's address (or AT,
        where the instruction has already moved its base there)."""
        if mem is not None and len(value) > mem.width:
            raise Failed(f"stores {len(value)} bytes into an operand of {mem.width}")
        base, offset = at or self.address(mem)
        self.accessed("w", base, offset, len(value))
        self.aligned(mem, base, offset, "stores")
        if base == "m":
            raise Failed("a store into the matrix")
        if base != "sp":
            raise Failed(f"a store at {base}{offset:+#x}, outside its own frame")
        end = offset + len(value)
        if end > 0 and not any(lo <= offset and end <= hi for lo, hi in self.s.save_slots):
            # Where the flags make the reference store there (s390x's -pg
            # keeps %r14 at 8 of its caller's frame across _mcount), the
            # entry point may too.
            if self.collecting:
                self.flags_slots.add((offset, end))
            elif (offset, end) not in self.flags_slots:
                raise Failed(f"a store at sp{offset:+#x} in its caller's frame, in no save slot the ABI gives it"
                             " (nor one its reference stores into)")
        if offset < 0:
            here = self.as_address(self.read(records.Reg(self.s.stack, records.GENERAL, self.s.word)))
            if here and here[0] == "sp" and offset < here[1] - self.s.red_zone:
                raise Failed(f"a store at sp{offset:+#x}, below the stack pointer (sp{here[1]:+#x})")
        for i, byte in enumerate(self.to_memory(value)):
            self.path.stack[offset + i] = byte

    # --- flags and branches ------------------------------------------------

    def compare(self, a, b):
        """The flags say whether A and B are equal."""
        self.path.flags = (a, b)

    def test_zero(self, value):
        self.path.flags = (value, constant(0, len(value)))

    def branch(self, equal, target):
        """A conditional branch to TARGET, taken where the flags say equal
        (EQUAL True) or not equal (False). TARGET may be a function of the
        path it is taken on: a conditional return, whose action ends it, or
        an instruction that runs only where its condition holds (ARM's
        addeq), which returns None and lets the path go on after it."""
        if self.path.flags is None:
            raise Failed("a conditional branch on flags that nothing set")
        a, b = self.path.flags
        what = self.decided(a, b)
        return ("branch", what, equal, target)

    def decided(self, a, b):
        """What a compare of A and B decides: "null" for the matrix's
        address against zero, whole; "canary" for the canary against its
        guard; anything else fails."""
        for x, y in ((a, b), (b, a)):
            if self.as_number(y) == 0 and len(x) == self.s.word and self.as_address(x) == ("m", 0):
                return "null"
        if self.canary_check(a, b) or self.canary_check(b, a):
            return "canary"
        raise Failed("a conditional branch that decides on something other than the matrix's address or the canary")

    def canary_check(self, copy, guard):
        """Whether COPY is the canary read back from the frame, above the
        array where the array is written, from where it lay during the last
        core call, and GUARD a later read of the guard, both whole and in
        the same order."""
        width = self.s.word
        if len(copy) != width or len(guard) != width:
            return False
        if any(len(b) != 6 or b[0] != "canary" or b[1] != i for i, b in enumerate(copy)):
            return False
        if any(len(b) != 3 or b[0] != "canary" or b[1] != i for i, b in enumerate(guard)):
            return False
        if len({b[2] for b in copy}) != 1 or len({b[2] for b in guard}) != 1 or copy[0][2] >= guard[0][2]:
            return False
        slot = copy[0][4]
        if self.path.array_at is not None and slot < self.path.array_at + 16 * self.element:
            raise Failed(f"checks a canary kept at sp{slot:+#x}, which an overflow of the array would not reach")
        if any(b[5] != len(self.path.calls) for b in copy):
            raise Failed(f"checks a copy of the canary (read from sp{slot:+#x}) not read back, after the call of"
                         f" {self.core}, from where it lay above the array during it: an overflow of the array"
                         " would not change it")
        return True

    def jump(self, target):
        return ("jump", target)

    def call(self, name, target=None, through=None):
        """A direct call at TARGET: the core command's own code, or, after
        a failed canary check, the stack protector's failure call, which may
        go through the PLT; or a call of what the reference calls for the
        flags. THROUGH says a call through the GOT ("the GOT"), which only
        the flags' calls may be, of NAME, the symbol of the slot it read.
        Where it goes is decided by TARGET alone (see callee)."""
        name, plt = (name, True) if through is not None else self.callee(target)
        if name in self.stack_chk:
            if self.path.canary_failed:
                self.calling(name)
                return ("end", "the canary's failure call")
            raise Failed(f"calls {name} where no failed canary check leads")
        if plt and name != self.core and (self.collecting or name in self.flags_calls):
            # What the flags make the reference call (-pg's mcount,
            # -finstrument-functions' hooks), the entry point may call too.
            # A profiling hook has an ABI of its own, called before the
            # frame is made: its return address and frame lie below the
            # stack pointer all the same.
            self.flags_calls.add(name)
            if name in PROFILING_HOOKS:
                self.unwinds()
                self.forget(self.stack_pointer())
                self.clobber(f"{name}@{self.record.address:x}", keeps=self.s.hook_keeps)
            else:
                sp = self.calling(name)
                self.clobber(f"{name}@{self.record.address:x}")
                self.returned(sp)
            return None
        if self.path.null:
            raise Failed(f"calls {name or target} on the path where the matrix's address is null")
        if name != self.core:
            raise Failed(f"calls {name} at {target:#x}, not its core command (nor a call its reference makes)"
                         if target is not None else f"calls {name}, not its core command (nor a call its reference makes)")
        if plt:
            raise Failed(f"calls {name} through {through or 'the PLT'}, not directly")
        sp = self.calling(name)
        self.deliver(sp)
        self.path.calls.append(name)
        if len(self.path.calls) > 1:
            raise Failed(f"calls {self.core} twice")
        self.clobber(len(self.path.calls))
        self.returned(sp)
        # A canary check that counts is one after the array was written and
        # read: an overflow during the call is seen only by a check after it,
        # of the canary's bytes that lay above the array during it.
        self.path.canary_checked = False
        end = self.path.array_at + 16 * self.element
        for offset, byte in self.path.stack.items():
            if byte[0] == "canary" and offset >= end:
                self.path.stack[offset] = byte[:3] + ("exposed", len(self.path.calls))
        return None

    def stack_pointer(self):
        """The stack pointer's offset from where it was at entry."""
        sp = self.as_address(self.read(records.Reg(self.s.stack, records.GENERAL, self.s.word)))
        if not sp or sp[0] != "sp":
            raise Failed(f"{self.s.stack} holds something other than an address in the stack")
        return sp[1]

    def calling(self, name):
        """The stack as the ABI gives it to a callee: the stack pointer
        aligned, and, where the ABI keeps one, the back chain from it to
        the stack pointer at entry. Returns the stack pointer's offset."""
        self.unwinds()
        sp = self.stack_pointer()
        # x86's call pushes the return address: the stack pointer is aligned before it.
        if (sp - self.s.return_bytes) % self.s.align:
            raise Failed(f"calls {name} with the stack pointer at sp{sp:+#x}, not aligned to {self.s.align} bytes"
                         " as the ABI requires")
        broken = self.broken_back_chain(sp) if self.s.back_chain else None
        if broken is not None and self.s.back_chain == "always":
            raise Failed(f"calls {name} with the back chain at sp{broken:+#x} not the address of the frame above it")
        kept = (broken is None if self.s.back_chain == "kept" else None,
                self.frame_record() if self.s.frame_pointer else None,
                self.s.return_signed(self) if self.s.return_signed else None)
        if self.collecting:
            self.chains.append(kept)
        elif self.chains and all(k[0] for k in self.chains) and not kept[0]:
            raise Failed(f"calls {name} with the back chain at sp{broken:+#x} not the address of the frame above it,"
                         " as its reference keeps it")
        elif self.chains and all(k[1] for k in self.chains) and not kept[1]:
            raise Failed(f"calls {name} with {self.s.frame_pointer} not the address of a frame record (its"
                         " caller's frame pointer, then its return address), which its reference keeps")
        elif self.chains and all(k[2] for k in self.chains) and not kept[2]:
            raise Failed(f"calls {name} with its return address not kept signed, as its reference keeps it")
        return sp

    def unwinds(self):
        """At a call, an unwinder from the callee finds this frame's caller:
        what the observer found the unwind tables to say otherwise fails."""
        if self.path.unwind:
            raise Failed(self.path.unwind)

    def broken_back_chain(self, sp):
        """Where the back chain from SP to the stack pointer at entry breaks,
        or None where each frame's first word is the address of the frame
        above it."""
        at = sp
        while at != 0:
            word = tuple(self.path.stack.get(at + i) for i in range(self.s.word))
            chain = self.as_address(self.to_memory(word)) if None not in word else None
            if not chain or chain[0] != "sp" or chain[1] <= at:
                return at
            at = chain[1]
        return None

    def frame_record(self):
        """Whether the frame pointer holds the address of a frame record in
        the frame: the frame pointer it came in with, the return address
        after it, for a backtrace to follow."""
        fp = self.as_address(self.read(records.Reg(self.s.frame_pointer, records.GENERAL, self.s.word)))
        if not fp or fp[0] != "sp":
            return False
        back = "return address" if self.s.return_in_memory else self.s.link
        record = self.to_memory(tuple(("in", self.s.frame_pointer, i) for i in range(self.s.word))) \
            + self.to_memory(tuple(("in", back, i) for i in range(self.s.word)))
        held = tuple(self.path.stack.get(fp[1] + i) if fp[1] + i < 0 else self.stack_byte(fp[1] + i)
                     for i in range(2 * self.s.word))
        # A return address signed (aarch64's paciasp) is one a backtrace strips.
        return tuple(b[3] if b and b[0] == "signed" else b for b in held) == record

    def returned(self, sp):
        """What a callee may have written is forgotten: the stack below the
        stack pointer SP it was called with, and its area above it."""
        lo, hi = self.s.callee_area
        self.forget(sp, (sp + lo, sp + hi))

    def forget(self, below, area=(0, 0)):
        """Forgets the stack below offset BELOW, and in AREA (from, to)."""
        for offset in [o for o in self.path.stack if o < below or area[0] <= o < area[1]]:
            del self.path.stack[offset]
    def callee(self, target):
        """The function a direct call of TARGET reaches, and whether through
        a PLT entry or stub: where a function's symbol says it starts (its
        name defined at that one address alone), or, elsewhere, the symbol
        whose relocation fills the GOT slot the code there jumps through."""
        if target is None:
            raise Failed("a call whose target the machine does not know")
        if not any(target in r for r in self.plts):
            named = [n for n, starts in self.entries.items() if any(target in s for s in starts)]
            for name in named:
                if len(self.entries[name]) > 1:
                    raise Failed(f"calls {name} at {target:#x}, a name the library defines at"
                                 f" {len(self.entries[name])} addresses")
            if named:  # of aliases, the core command or the stack protector's if one is
                return min(named, key=lambda n: (n != self.core, n not in self.stack_chk, n)), False
        name = self.plt_name(target)
        if name is None:
            raise Failed(f"calls {target:#x}, where no function of the library starts, nor a PLT entry or stub"
                         " that jumps through a GOT slot it knows")
        return name, True

    def plt_name(self, address):
        """The function the PLT entry at ADDRESS reaches: the symbol of the
        GOT slot its first instructions load, run on a copy of this
        machine; None where they load none."""
        probe = clone(self)
        probe.in_plt = True  # ARM's PLT entries are ARM code, whatever calls them
        loaded = []

        def load(mem, width=None):  # every load the entry makes is seen, a load into pc too
            value = Machine.load(probe, mem, width)
            if (at := self.as_address(value)) and at[0].startswith("sym:") and at[1] == 0:
                loaded.append(at[0][4:])
            return value

        probe.load = load
        for record in self.follow(address):
            probe.record = record
            # x86's `jmp *slot(%rip)` jumps through its slot without a load
            # of its own.
            for mem in (o.value for o in record.operands if isinstance(o.value, records.Mem)):
                try:
                    base, offset = probe.address(mem)
                except Failed:
                    continue
                if base == "lib" and offset in self.slots:
                    return self.slots[offset]
            try:
                action = step(self.s, probe, record, record.quoted)
            except Failed:
                action = "stop"
            if loaded:
                return loaded[0]
            if action is not None:
                return None
        return None

    def clobber(self, call, keeps=()):
        """What a call may change: every register the ABI lets it but those
        KEEPS names, those not yet read included (full() gives them the
        call's bytes)."""
        self.path.after_call, self.path.kept = call, keeps
        for reg in list(self.path.regs):
            if self.s.clobbered(reg) and reg not in keeps:
                self.path.regs[reg] = tuple(("ret", call, reg, i) for i in range(len(self.path.regs[reg])))

    def deliver(self, sp):
        """The core command's argument is the address of a 16-element array
        in the frame, aligned as its element, at or above the stack pointer
        SP and clear of the callee's area there, that holds the matrix's
        bytes at their transposed places, byte for byte."""
        if self.s.argument:
            arg = self.read(records.Reg(self.s.argument, records.GENERAL, self.s.word))
        else:
            here = self.as_address(self.read(records.Reg(self.s.stack, records.GENERAL, self.s.word)))
            arg = tuple(self.stack_byte(here[1] + i) for i in range(self.s.word))
            arg = tuple(reversed(arg)) if self.s.big_endian else arg
        at = self.as_address(arg)
        if not at or at[0] != "sp":
            raise Failed(f"calls {self.core} with an argument that is not an address in its frame")
        e = self.element
        lo, hi = self.s.callee_area
        if at[1] < sp:
            raise Failed(f"calls {self.core} with its array at sp{at[1]:+#x}, below the stack pointer"
                         f" (sp{sp:+#x}), where a signal handler or the callee's own frame overwrites it")
        if at[1] < sp + hi and sp + lo < at[1] + 16 * e:
            raise Failed(f"calls {self.core} with its array at sp{at[1]:+#x}, in the bytes {lo} to {hi - 1} above the"
                         f" stack pointer (sp{sp:+#x}) that the ABI gives the callee")
        # The callee may load each element by an instruction that faults
        # where it is not aligned as its type (MIPS's ldc1).
        if (known := self.alignment("sp", at[1])) % (want := element_alignment(self.s, e)):
            raise Failed(f"calls {self.core} with its array at sp{at[1]:+#x}, a multiple of {known} bytes only, not"
                         f" of its element's {want}")
        wrong = []
        for k in range(16):
            source = 4 * (k % 4) + k // 4
            got = [self.path.stack.get(at[1] + e * k + i) for i in range(e)]
            if got != [("m", e * source + i) for i in range(e)]:
                wrong.append(f"element {k} holds {self.describe(got)}, not m[{source}]")
        if wrong:
            raise Failed(f"calls {self.core} with an array whose " + "; ".join(wrong))
        self.path.array_at = at[1]

    @staticmethod
    def describe(got):
        if all(b and b[0] == "m" for b in got):
            return f"bytes {got[0][1]} to {got[-1][1]} of the matrix"
        kinds = sorted({b[0] if b else "nothing written" for b in got})
        return "bytes of " + ", ".join(str(k) for k in kinds)

    def ret(self, target):
        """A return to TARGET's bytes: the return address it came in with,
        with the stack pointer and every preserved register as at entry."""
        if target != tuple(("in", "return address", i) for i in range(self.s.word)) and \
                target != self.entry_value(self.s.link, self.s.word):
            raise Failed("returns elsewhere than to its caller")
        sp = self.as_address(self.read(records.Reg(self.s.stack, records.GENERAL, self.s.word)))
        expected = self.s.return_bytes
        if sp != ("sp", expected):
            raise Failed(f"returns with the stack pointer at {sp and f'{sp[0]}{sp[1]:+#x}'}, not as it came in")
        for name in self.preserved:
            # A register the ABI keeps only the low bytes of is named with the bytes
            # it keeps: (name, width), from byte 0 (aarch64's d8-d15 of v8-v15).
            name, kept = name if isinstance(name, tuple) else (name, None)
            now = self.path.regs.get(name)
            # What the entry gave it (64-bit PowerPC's TOC at its local entry point), or what came in.
            if now is not None and now[:kept] != self.at_entry.get(name, self.entry_value(name))[:kept]:
                raise Failed(f"returns with {name if kept is None else f'{kept} bytes of {name}'} not as it came in")
        if self.path.null is None:
            raise Failed("returns without testing the matrix's address for null")
        if self.path.null is False and self.path.calls != [self.core]:
            raise Failed(f"returns without calling {self.core}")
        if self.path.null is False and self.needs_canary and not self.path.canary_checked:
            raise Failed("returns after writing the array without checking the canary")
        return ("end", "the null path's return" if self.path.null else "a return after the core call")

    def entry_value(self, name, width=None):
        width = width or len(self.path.regs.get(name, ())) or self.s.word
        return tuple(("in", name, i) for i in range(width))


@dataclass
class Library:
    """What the machine may know of the library: its GOT slots (address ->
    the symbol it holds) and words (address -> value: MIPS's local GOT
    entries), its functions by address and, by name, where a direct call
    reaches them, its sections by address, the names a failed canary check
    may call, its PLT (address ranges), the GOT's address (i686's %ebx at a
    PLT call), the code at an address (a PLT stub's) and its defined
    symbols' values (64-bit PowerPC's .TOC.)."""

    slots: dict = field(default_factory=dict)
    words: dict = field(default_factory=dict)
    functions: dict = field(default_factory=dict)  # library address -> the function there
    # name -> {(address, local entry point)}: None, each function at its own address
    entries: dict = None
    sections: dict = field(default_factory=dict)
    stack_chk: tuple = ("__stack_chk_fail", "__stack_chk_fail_local")
    plts: tuple = ()
    got: int = None
    follow: callable = None  # function(address, count=4) -> the first records from there on
    symbols: dict = field(default_factory=dict)


@dataclass
class Run:
    """One run's library and what it shares with the run of its reference.
    NEEDS_CANARY is True where the reference checks a canary (the entry
    point must), False where it reads no guard (the entry point may not),
    None for a listing alone. The calls the flags add (FLAGS_CALLS, names)
    are collected into it from a reference (COLLECT) and allowed from it in
    an entry point; so FLAGS_SLOTS, the stores into the caller's frame
    beyond the ABI's save slots, (from, to); and CHAINS, whether a back
    chain, a frame record and a signed return address were kept at each of
    the reference's calls (triples, None where the processor has no such
    choice), required of the entry point where the reference kept one at
    every call. OBSERVER, where given, is called with the machine at the
    start (record and action None) and after each instruction with its
    record and action, on the paths its follows(machine) takes (the
    emulator's lockstep). OBSERVE, where given, runs before each
    instruction (unwind.observer)."""

    library: Library = field(default_factory=Library)
    # Where the run enters the code: None, at each of its entry points, one
    # run after another (its own address, and 64-bit PowerPC's local entry
    # point where its symbol gives one apart); or the one address given.
    start: int = None
    needs_canary: bool = None
    flags_calls: set = field(default_factory=set)
    flags_slots: set = field(default_factory=set)
    collect: bool = False
    chains: list = field(default_factory=list)
    observer: callable = None
    observe: callable = None


def run(semantics, key, decoded, core, element, how=None):
    """Runs DECODED (an entry point's records, its parts in order) on every
    path, with HOW (a Run). Returns, for each path, what it ended in and
    whether a canary check passed on it; raises Failed, quoting the
    instruction, where a proof does not hold."""
    how = how or Run()
    lib = how.library
    if how.start is None and decoded:
        ended = []
        for at in entry_points(lib, decoded[0].address):
            try:
                ended += run(semantics, key, decoded, core, element, replace(how, start=at))
            except Failed as failed:
                if at == decoded[0].address:
                    raise
                raise type(failed)(f"entered at its local entry point, {at:#x}: {failed}") from None
        return ended
    index = {r.address: n for n, r in enumerate(decoded)}
    # The library's words the code may read: its literal pools, and what
    # the caller gives (MIPS's local GOT entries).
    known = {address: (value, semantics.word) for address, value in lib.words.items()}
    known.update({r.address: (r.operands[0].value.value, 4)  # a literal pool's .word
                  for r in decoded if r.op == "data" and r.operands})
    ended = []
    observer = how.observer
    start = Machine(semantics, key, core, element, lib.slots, known, lib.stack_chk, lib.plts)
    start.functions = lib.functions
    start.entries = lib.entries if lib.entries is not None else {n: {(a, a)} for a, n in start.functions.items()}
    start.sections = lib.sections
    start.follow = lib.follow or (lambda address, count=4: [])
    # The record at a library address (a PLT stub's first), or None.
    start.fetch = lambda address: next(iter(start.follow(address, 1)), None)
    # Where the code starts, the function's own address: some ABIs pass it
    # in a register at entry (64-bit PowerPC's r12, MIPS's $t9).
    start.entry_address = decoded[0].address if decoded else None
    start.start_address = start.entry_address if how.start is None else how.start
    first = next((n for n, r in enumerate(decoded) if r.address == start.start_address), None)
    if first is None and decoded:
        raise Failed(f"no instruction of its own begins at {start.start_address:#x}, where it is entered")
    local = start.start_address != start.entry_address
    start.preserved = semantics.preserved + (semantics.local_keeps if local else ())
    start.needs_canary = how.needs_canary
    start.got = lib.got
    start.symbols = lib.symbols
    start.collecting = how.collect
    start.flags_calls = how.flags_calls
    start.chains = how.chains
    start.flags_slots = how.flags_slots
    start.observe = how.observe
    start.path.regs[semantics.stack] = address_bytes("sp", 0, semantics.word)
    if semantics.argument:
        start.path.regs[semantics.argument] = address_bytes("m", 0, semantics.word)
    if semantics.entry:
        semantics.entry(start)
    start.at_entry = dict(start.path.regs)
    if observer:
        observer(start, None, None)
    pending = [(start, first or 0)]
    while pending:
        machine, n = pending.pop()
        if observer and not observer.follows(machine):
            continue
        while True:
            if n >= len(decoded):
                raise Failed("runs off the end of its code")
            record = decoded[n]
            machine.record = record
            if record.op == PART_END:
                raise Failed(f"runs past {record.text}, into code that is not its own")
            if record.op == "nop":
                n += 1
                continue
            if record.op == "data":
                raise Failed(f"runs into data, which is no instruction ({record.quoted})")
            if machine.observe:
                machine.observe(machine, record)
            action = step(semantics, machine, record, record.quoted)
            if observer:
                observer(machine, record, action)
            slot = None
            if action is not None and action[0] == "slot":
                # A delay slot: the next record runs before this one takes
                # effect; a conditional branch's runs on each of its paths.
                after, n = action[1], n + 1
                if n >= len(decoded):
                    raise Failed(f"a delay slot past the end of its code ({record.quoted})")
                slot = decoded[n]
                if callable(after) or after[0] != "branch":
                    run_slot(semantics, machine, slot, record)
                    try:
                        action = after(machine) if callable(after) else after
                    except Failed as failed:
                        raise Failed(f"{failed} ({record.quoted})") from None
                    finally:
                        machine.record = record
                    slot = None
                else:
                    action = after
            if action is None:
                n += 1
                continue
            if action[0] == "end":
                ended.append((action[1], machine.path.canary_checked))
                break
            if action[0] == "jump":
                n = forward(index, action[1], n, record)
                continue
            _, what, equal, target = action
            taken = target if callable(target) else forward(index, target, n, record)
            for holds in (True, False):  # the compared values are equal, or not
                branch = clone(machine)
                if what == "null":
                    branch.path.null = holds
                else:
                    branch.path.canary_failed = not holds
                    branch.path.canary_checked = holds
                branch.path.flags = None
                if slot is not None:
                    run_slot(semantics, branch, slot, record)
                if holds != equal:
                    pending.append((branch, n + 1))
                elif callable(taken):  # a conditional return, or an instruction run where its condition holds
                    try:
                        action = taken(branch)
                    except Failed as failed:
                        raise Failed(f"{failed} ({record.quoted})") from None
                    if action is None:  # it ran, and the path goes on after it
                        pending.append((branch, n + 1))
                    elif action[0] == "end":
                        ended.append((action[1], branch.path.canary_checked))
                    else:
                        raise Failed(f"a conditional instruction that branches as it runs ({record.quoted})")
                else:
                    pending.append((branch, taken))
            break
    return ended


def entry_points(library, address):
    """Where a caller may enter the function at ADDRESS: there, and at its
    local entry point where the library's entries give one apart."""
    entries = library.entries or {}
    return [address] + sorted({local for starts in entries.values() for start, local in starts
                               if start == address != local})


def run_slot(semantics, machine, slot, record):
    """Runs SLOT, the delay slot of RECORD, on MACHINE: an instruction that
    neither branches nor calls nor returns."""
    machine.record = slot
    if slot.op == PART_END:
        raise Failed(f"a delay slot past {slot.text} ({record.quoted})")
    if slot.op == "nop":
        return
    if machine.observe:
        machine.observe(machine, slot)
    action = step(semantics, machine, slot, f"{slot.quoted}, in the delay slot of {record.quoted}")
    if action is not None:
        raise Failed(f"a branch, call or return in a delay slot ({slot.quoted}, in the delay slot of {record.quoted})")


def step(semantics, machine, record, where):
    """RECORD's effect on MACHINE by its semantics, and the action it ends
    in; a failure says WHERE it happened. What the record says of the flags
    (its decoder's row) and what the semantics do to them must agree: an
    operation whose record sets them but whose semantics leave them leaves
    flags the machine does not know, which no branch may decide on; one
    whose record leaves them may not set them (a branch that compares, as
    cbz or MIPS's beq do, is its own test)."""
    if record.op not in semantics.ops:
        raise Failed(f"no semantics for '{record.op}' ({where})")
    before = machine.path.flags
    try:
        action = semantics.ops[record.op](machine, record)
    except Failed as failed:
        raise Failed(f"{failed} ({where})") from None
    if isinstance(action, tuple) and action and action[0] in ("branch", "slot"):
        return action
    if record.flags == records.FLAGS_SET and machine.path.flags is before:
        machine.path.flags = None
    elif record.flags == records.FLAGS_NONE and machine.path.flags is not before and machine.path.flags is not None:
        raise Failed(f"the semantics of '{record.op}' set the flags, which its record says it leaves ({where})")
    return action


def or_apart(x, y, why):
    """The bytes of X or Y where they are known apart: each pair two
    constants, or one of them zero; anything else combines data, and fails
    saying WHY."""
    out = []
    for p, q in zip(x, y):
        if p[0] == "c" and q[0] == "c":
            out.append(("c", p[1] | q[1]))
        elif q == ("c", 0):
            out.append(p)
        elif p == ("c", 0):
            out.append(q)
        else:
            raise Failed(why)
    return tuple(out)


def by_role(r, reads, writes=True):
    """R's operands by the roles its family's decoder gives them, the one
    source of which is which: the one it writes (None where WRITES is
    false: a compare, a branch), and the READS others it reads (or only
    addresses), in order. Any other count fails."""
    written = [o.value for o in r.operands if o.written]
    others = [o.value for o in r.operands if not o.written]
    if len(written) != int(writes) or len(others) != reads:
        raise Failed(f"a {r.op} whose record writes {len(written)} operands and only reads {len(others)}, "
                     f"where it writes {'one' if writes else 'none'} and reads {reads}")
    return written[0] if writes else None, others


def widths_held(r, dst, src, extend):
    """Fails unless the widths R's record gives the register DST and the
    operand SRC it fills it from are what the operation does: one that
    keeps the register's other bytes (EXTEND "keep") fills DST exactly,
    one that extends fills a DST wider than SRC."""
    if (extend != "keep") != (dst.width > src.width) or dst.width < src.width:
        raise Failed(f"a {r.op} of {src.width} bytes into {dst.width} of {dst.name}, where it "
                     f"{'extends them' if extend != 'keep' else 'fills them exactly'}")


def load(extend="keep"):
    """The semantics of a plain load: the register it writes from the
    memory it reads, the register's other bytes as EXTEND says, the widths
    held to the record's."""
    def run(m, r):
        reg, (mem,) = by_role(r, 1)
        widths_held(r, reg, mem, extend)
        m.write(reg, m.load(mem), extend)
    return run


def store(m, r):
    """The semantics of a plain store: the register it reads into the
    memory it writes."""
    mem, (reg,) = by_role(r, 1)
    m.store(mem, m.read(reg))


def forward(index, target, n, record):
    if target not in index:
        raise Failed(f"a branch into no instruction of its own ({record.quoted})")
    if index[target] <= n:
        raise Failed(f"a backward branch ({record.quoted})")
    return index[target]


def clone(machine):
    """A machine for another path: its registers and stack copied (what they
    hold are tuples, never changed in place)."""
    twin = copy.copy(machine)
    twin.path = copy.copy(machine.path)
    twin.path.regs, twin.path.stack = dict(machine.path.regs), dict(machine.path.stack)
    twin.path.calls = list(machine.path.calls)
    return twin
