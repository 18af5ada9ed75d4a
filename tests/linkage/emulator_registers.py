# SPDX-License-Identifier: MIT
"""What the emulator needs of each processor: the engine that runs it, the
machine's name of each register mapped to the engine's, and where the frame
chain lies. One row a processor; engine(KEY) makes its CPU."""

import contextlib
from dataclasses import dataclass

try:
    import unicorn
    from unicorn import arm64_const, arm_const, ppc_const, riscv_const, s390x_const, x86_const
except ImportError:  # available() says so, and how to install it
    unicorn = arm64_const = arm_const = ppc_const = riscv_const = s390x_const = x86_const = None

SCRATCH = 0x70000000  # a page where the CPU runs what moves a register Unicorn cannot reach
INSTALL = "install Debian's python3-unicorn (scripts/packages.sh does) and configure with a Python that imports it"


def available(key=None):
    """None where the emulator can run KEY (or every processor), else why
    not and how to install what it lacks."""
    import shutil
    rows = [ENGINES[key]] if key else ENGINES.values()
    if unicorn is None and any(not row.arch.startswith("qemu-") for row in rows):
        return f"no module unicorn in this Python: {INSTALL}"
    if missing := sorted({row.arch for row in rows if row.arch.startswith("qemu-") and not shutil.which(row.arch)}):
        return f"no {', '.join(missing)} here: install Debian's qemu-user (scripts/packages.sh does)"
    return None


@dataclass(frozen=True)
class Engine:
    """How a processor runs: Unicorn's architecture and mode, the stack
    pointer's alignment at a call's entry (ALIGNMENT, after adding
    ENTRY_MISALIGNMENT: x86 has pushed its return address), and the
    registers a CPU starts with set (SETUP: name -> value)."""

    arch: str
    mode: str
    pc: str
    alignment: int = 16
    entry_misalignment: int = 0
    thread: str = ""  # the register that holds the thread pointer, where it is no general one
    setup: tuple = ()
    thumb: bool = False  # code runs in Thumb state: an odd address starts it
    # A no-op, to fill the pages that are mapped but never run: Unicorn may
    # decode past the instruction it stops after, and fault on what it finds.
    filler: bytes = b"\x90"
    condition_code_lost: bool = False  # the condition code does not survive a stop (Unicorn 2.0.1's s390x)
    elf: tuple = ()  # qemu-user's program: its ELF machine and flags
    # Where a direct call may enter a function past its symbol: 64-bit
    # ELFv2's local entry point, after the two instructions that set up the
    # TOC pointer (the core commands have them).
    local_entry: int = 0
    swapped_halves: bool = False  # qemu's gdb stub takes a 128-bit register's halves swapped
    library: int = 0x10000000  # where the library is loaded
    # The registers of a gdb stub that describes none (no XML): their names
    # in its order, each 64 bits.
    gdb_registers: tuple = ()


_MIPS = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "t0", "t1", "t2", "t3",
         "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"]

ENGINES = {
    "x86_64": Engine("UC_ARCH_X86", "UC_MODE_64", "UC_X86_REG_RIP", entry_misalignment=8,
                     thread="UC_X86_REG_FS_BASE"),
    "i686": Engine("UC_ARCH_X86", "UC_MODE_32", "UC_X86_REG_EIP", entry_misalignment=4,
                   thread="UC_X86_REG_GS_BASE"),
    # The FPU and SIMD enabled, as Linux runs user code.
    "aarch64": Engine("UC_ARCH_ARM64", "UC_MODE_ARM", "UC_ARM64_REG_PC", thread="UC_ARM64_REG_TPIDR_EL0",
                      setup=(("UC_ARM64_REG_CPACR_EL1", 3 << 20),), filler=bytes.fromhex("1f2003d5")),
    "arm": Engine("UC_ARCH_ARM", "UC_MODE_THUMB", "UC_ARM_REG_PC", alignment=8, thread="UC_ARM_REG_C13_C0_3",
                  setup=(("UC_ARM_REG_C1_C0_2", 0xF << 20), ("UC_ARM_REG_FPEXC", 1 << 30)), thumb=True,
                  filler=bytes.fromhex("00bf")),
    "powerpc": Engine("UC_ARCH_PPC", "UC_MODE_PPC32|UC_MODE_BIG_ENDIAN", "UC_PPC_REG_PC",
                      setup=(("UC_PPC_REG_MSR", 1 << 13),), filler=bytes.fromhex("60000000")),
    "s390x": Engine("UC_ARCH_S390X", "UC_MODE_BIG_ENDIAN", "UC_S390X_REG_PC", alignment=8,
                    filler=bytes.fromhex("0707"), condition_code_lost=True, setup=(("UC_S390X_REG_PSWM", 3 << 31),)),
    # Unicorn has no 64-bit little-endian PowerPC: qemu-user through its gdb stub.
    "powerpc64": Engine("qemu-ppc64le", "", "pc", elf=(21, 2), local_entry=8, swapped_halves=True),
    # Unicorn's MIPS64 fails on its first instruction: qemu-user, its guest
    # memory moved (-B) so that the library loads at 0, where its local GOT
    # entries, which the machine reads as numbers, point.
    "mips64": Engine("qemu-mips64el", "", "pc", elf=(8, 0x80000007), library=0,
                     gdb_registers=tuple(_MIPS) + ("sr", "lo", "hi", "bad", "cause", "pc")
                     + tuple(f"f{n}" for n in range(32)) + ("fcsr", "fir")),
    "riscv64": Engine("UC_ARCH_RISCV", "UC_MODE_RISCV64", "UC_RISCV_REG_PC",
                      setup=(("UC_RISCV_REG_MSTATUS", 3 << 13),), filler=bytes.fromhex("13000000")),
}


def _registers(module, names):
    """NAMES (machine name -> (the engine's name, or a tuple of names whose
    values make it up, least significant first; width)) as the engine's
    constants."""
    def const(engine):
        if isinstance(engine, tuple) and engine[0] == "moved":
            return engine
        if isinstance(engine, tuple):
            return tuple(const(e) for e in engine)
        return getattr(module, f"UC_{engine}") if unicorn else None
    return {name: (const(engine), width) for name, (engine, width) in names.items()}


def _x86(key):
    wide, word = key == "x86_64", 8 if key == "x86_64" else 4
    p = "r" if wide else "e"
    names = {f"%{p}{n}": (f"X86_REG_{p.upper()}{n.upper()}", word)
             for n in ("ax", "bx", "cx", "dx", "si", "di", "bp", "sp")}
    if wide:
        names.update({f"%r{n}": (f"X86_REG_R{n}", 8) for n in range(8, 16)})
    # Unicorn 2.0.1 reads only the low 8 bytes of %xmm8-%xmm15: each is read
    # as its %ymm, the low 16 bytes kept.
    names.update({f"%xmm{n}": (f"X86_REG_YMM{n}", 16) for n in range(16 if wide else 8)})
    return _registers(x86_const, names)


_RISCV = ["zero", "ra", "sp", "gp", "tp"] + [f"t{n}" for n in range(3)] + ["s0", "s1"] + \
    [f"a{n}" for n in range(8)] + [f"s{n}" for n in range(2, 12)] + [f"t{n}" for n in range(3, 7)]
_RISCV_FLOAT = [f"ft{n}" for n in range(8)] + ["fs0", "fs1"] + [f"fa{n}" for n in range(8)] + \
    [f"fs{n}" for n in range(2, 12)] + [f"ft{n}" for n in range(8, 12)]

REGISTERS = {
    "x86_64": _x86("x86_64"),
    "i686": _x86("i686"),
    "aarch64": _registers(arm64_const, {
        **{f"x{n}": (f"ARM64_REG_X{n}", 8) for n in range(31)}, "sp": ("ARM64_REG_SP", 8),
        **{f"v{n}": (f"ARM64_REG_Q{n}", 16) for n in range(32)}, "nzcv": ("ARM64_REG_NZCV", 8),
        "tpidr_el0": ("ARM64_REG_TPIDR_EL0", 8)}),
    "arm": _registers(arm_const, {
        **{f"r{n}": (f"ARM_REG_R{n}", 4) for n in range(13)}, "sp": ("ARM_REG_SP", 4), "lr": ("ARM_REG_LR", 4),
        # Unicorn 2.0.1 reads a q register's low half only: each is read as its two d registers.
        **{f"q{n}": ((f"ARM_REG_D{2 * n}", f"ARM_REG_D{2 * n + 1}"), 16) for n in range(16)},
        "apsr": ("ARM_REG_APSR", 4),
        "cpsr": ("ARM_REG_CPSR", 4), "fpscr": ("ARM_REG_FPSCR", 4)}),
    "powerpc": _registers(ppc_const, {
        **{f"r{n}": (f"PPC_REG_{n}", 4) for n in range(32)}, **{f"f{n}": (f"PPC_REG_FPR{n}", 8) for n in range(32)},
        "lr": ("PPC_REG_LR", 4), "ctr": ("PPC_REG_CTR", 4), **{f"cr{n}": (f"PPC_REG_CR{n}", 4) for n in range(8)}}),
    # The stub's registers (its XML's names): a VSX register's doubleword 0
    # (bytes 0-7, as the decoder counts them) is fN or the high half of vrN.
    "powerpc64": {
        **{f"r{n}": (((f"r{n}", "whole"),), 8) for n in range(32)},
        **{f"vs{n}": (((f"f{n}", "whole"), (f"vs{n}h", "whole")), 16) for n in range(32)},
        **{f"vs{n + 32}": (((f"vr{n}", "high"), (f"vr{n}", "low")), 16) for n in range(32)},
        "lr": ((("lr", "whole"),), 8), "ctr": ((("ctr", "whole"),), 8), "xer": ((("xer", "whole"),), 8),
        **{f"cr{n}": ((("cr", n),), 1) for n in range(8)}},
    "mips64": {**{name: (((name, "whole"),), 8) for name in _MIPS}, **{f"f{n}": (((f"f{n}", "whole"),), 8)
                                                                             for n in range(32)}},
    "riscv64": _registers(riscv_const, {
        **{name: (f"RISCV_REG_X{n}", 8) for n, name in enumerate(_RISCV)},
        **{name: (f"RISCV_REG_F{n}", 8) for n, name in enumerate(_RISCV_FLOAT)}}),
    "s390x": _registers(s390x_const, {
        # Unicorn 2.0.1 reads and writes no %fN, and writes %rN for %aN:
        # these are moved through %r0 by an instruction (UnicornCPU.get and set).
        **{f"%r{n}": (f"S390X_REG_R{n}", 8) for n in range(16)},
        **{f"%f{n}": (("moved", "f", n), 8) for n in range(16)},
        **{f"%a{n}": (("moved", "a", n), 4) for n in range(16)}}),
}

# The registers that hold flags, which the machine follows as the compare
# that set them (Path.flags), not as bytes: they are not compared.
FLAGS = {"aarch64": ("nzcv",), "arm": ("apsr", "cpsr", "fpscr"), "powerpc": tuple(f"cr{n}" for n in range(8)),
         "powerpc64": tuple(f"cr{n}" for n in range(8)) + ("xer",)}

# The registers that hold the processor's mode too (ARM's Thumb state):
# never given random values.
MODE = {"arm": ("apsr", "cpsr")}

# Where the frame chain lies: the register it starts from, and each link as
# (offset from it, what it holds: the caller's "fp", the entry "sp", or the
# "return" address). The core stub checks it where the reference keeps it.
FRAME_CHAINS = {
    "x86_64": ("%rbp", ((0, "fp"), (8, "return"))),
    "i686": ("%ebp", ((0, "fp"), (4, "return"))),
    "aarch64": ("x29", ((0, "fp"), (8, "return"))),
    "arm": ("r7", ((0, "fp"), (4, "return"))),
    "powerpc": ("r1", ((0, "sp"),)),
    "powerpc64": ("r1", ((0, "sp"),)),
    "riscv64": ("s0", ((-16, "fp"), (-8, "return"))),
    "s390x": ("%r15", ((0, "sp"),)),
    "mips64": None,  # its ABI defines no frame chain
}


# The machine's registers the engine holds more of than the map takes:
# their bytes on the engine (Unicorn's %ymm, read for %xmm).
WIDER = {key: {f"%xmm{n}": 32 for n in range(16 if key == "x86_64" else 8)} for key in ("x86_64", "i686")}

_CHECKED = set()  # (key, name, entry) whose width the engine showed; (key, map) whose every entry read back


def check_map(cpu, key, skip):
    """The register map held to the engine itself, every entry but SKIP's
    (the flags and mode registers, which hold fewer bits than bytes): no
    two entries share a part; each entry set to ones over a byte more than
    it has must read back as ones over exactly its bytes (a width too
    narrow reads a byte more, one too wide a byte less), once a process for
    each entry; then all set at once, each to bytes of its own, each must
    read back its own (two that the engine holds in the same bits read the
    same), once a process for each map. Returns what does not hold, or
    None."""
    regs = REGISTERS[key]
    snapshot = (key, tuple(regs.items()))
    if snapshot in _CHECKED:
        return None
    parts = [(name, part) for name, (engine_parts, _) in regs.items() for part in _parts(engine_parts)]
    for n, (name, part) in enumerate(parts):
        for other, theirs in parts[n + 1:]:
            if other != name and _overlap(part, theirs):
                return f"{name} and {other} are both {part} on the engine"
    names = [name for name in regs if name not in skip]
    cpu.get(names[0])  # the engine started
    for name in names:
        if (key, name, regs[name]) in _CHECKED:
            continue
        held = WIDER.get(key, {}).get(name, regs[name][1])
        cpu.set(name, (1 << (8 * (held + 1))) - 1)
        cpu.forget()
        if (got := cpu.raw(name)) != (1 << (8 * held)) - 1:
            return f"{name} holds {(got.bit_length() + 7) // 8} bytes on the engine, not the {held} the map gives it"
        _CHECKED.add((key, name, regs[name]))
    values = {name: int.from_bytes(bytes(1 + (7 * n + i) % 255 for i in range(regs[name][1])), "little")
              for n, name in enumerate(names)}
    with cpu.batch():
        for name in names:
            cpu.set(name, values[name])
    cpu.forget()
    for name in names:
        if (got := cpu.get(name)) != values[name]:
            return f"{name} reads {got:#x} on the engine after it was set to {values[name]:#x}: its parts are" \
                   " another register's too"
    _CHECKED.add(snapshot)
    return None


def _parts(engine):
    """An entry's parts on the engine: Unicorn's constants, one register
    moved by an instruction, or the gdb stub's (register, part)."""
    if isinstance(engine, tuple) and engine and engine[0] != "moved":
        return engine
    return (engine,)


def _overlap(a, b):
    """Whether two parts hold bits in common: the same part, or a gdb
    stub's register whole and any part of it."""
    if a == b:
        return True
    return isinstance(a, tuple) and isinstance(b, tuple) and len(a) == len(b) == 2 and a[0] == b[0] and \
        "whole" in (a[1], b[1]) and a[0] != "moved"


class Fault(Exception):
    """An access the processor faults on."""


class UnicornCPU:
    """One processor on Unicorn: memory, registers and one instruction at a time."""

    Fault = Fault

    def __init__(self, key):
        row = ENGINES[key]
        self.key, self.row = key, row
        self.uc = unicorn.Uc(getattr(unicorn, row.arch), _mode(row.mode))
        self.regs = REGISTERS[key]
        self.big = "BIG" in row.mode
        self.next = 0
        self.accesses, self.mapped = [], set()
        self.uc.hook_add(unicorn.UC_HOOK_MEM_READ, self._read)
        self.uc.hook_add(unicorn.UC_HOOK_MEM_WRITE, self._write)
        for name, value in row.setup:
            self.uc.reg_write(_const(name), value)
        if key == "s390x":
            self._floating_point_registers()

    def _read(self, uc, access, address, size, value, user):
        data = bytes(uc.mem_read(address, size))
        self.accesses.append(("r", address, size, int.from_bytes(data, "big" if self.big else "little")))

    def _write(self, uc, access, address, size, value, user):
        self.accesses.append(("w", address, size, value))

    def map(self, address, size):
        """Maps the pages that hold SIZE bytes at ADDRESS, those not yet
        mapped (a library's segments may share a page)."""
        for page in range(address & ~0xFFF, address + size, 0x1000):
            if page not in self.mapped:
                self.uc.mem_map(page, 0x1000)
                self.mapped.add(page)

    def load(self, base, segments):
        """The library's SEGMENTS, (address, bytes), at BASE."""
        for address, data in segments:
            self.map(base + address, len(data))
            self.write(base + address, data)

    def write(self, address, data):
        try:
            self.uc.mem_write(address, bytes(data))
        except unicorn.UcError as error:
            raise Fault(f"{error}: {len(data)} bytes at {address:#x}") from None

    def read(self, address, size):
        try:
            return bytes(self.uc.mem_read(address, size))
        except unicorn.UcError as error:
            raise Fault(str(error)) from None

    @staticmethod
    def cheap(name):
        return True

    @staticmethod
    def changes(low, high):
        return []  # its hooks saw every access the step made

    @staticmethod
    def unchanged():
        return []

    def get(self, name):
        return self.raw(name) & ((1 << (8 * self.regs[name][1])) - 1)

    def raw(self, name):
        """What the engine holds of NAME's parts, all of it."""
        const, width = self.regs[name]
        if isinstance(const, tuple) and const[0] == "moved":
            if const[1] == "a":
                return self._through_r0(0xB24F0000 | const[2]) & 0xFFFFFFFF  # ear %r0, into its low 32 bits
            return self._through_r0(0xB3CD0000 | const[2])  # lgdr %r0
        if isinstance(const, tuple):
            part = width // len(const)
            return sum(self.uc.reg_read(c) << (8 * part * n) for n, c in enumerate(const))
        return self.uc.reg_read(const)

    def set(self, name, value):
        const, width = self.regs[name]
        if isinstance(const, tuple) and const[0] == "moved":
            # sar %aN, %r0; ldgr %fN, %r0
            self._through_r0((0xB24E0000 if const[1] == "a" else 0xB3C10000) | const[2] << 4, value)
        elif isinstance(const, tuple):
            part = width // len(const)
            for n, c in enumerate(const):
                self.uc.reg_write(c, (value >> (8 * part * n)) & ((1 << (8 * part)) - 1))
        else:
            self.uc.reg_write(const, value)

    def _floating_point_registers(self):
        """s390x: %f1, %f3, %f5, %f7-%f15 enabled, as Linux runs user code
        (control register 0's AFP bit, which Unicorn leaves clear), by
        stctg and lctlg through a word of the scratch page."""
        r1 = s390x_const.UC_S390X_REG_R1
        self.map(SCRATCH, 0x1000)
        self.uc.reg_write(r1, SCRATCH + 0x800)
        self.uc.mem_write(SCRATCH, bytes.fromhex("eb0010000025"))  # stctg %c0, %c0, 0(%r1)
        self.uc.emu_start(SCRATCH, SCRATCH + 6, count=1)
        c0 = int.from_bytes(self.uc.mem_read(SCRATCH + 0x800, 8), "big") | 1 << 18
        self.uc.mem_write(SCRATCH + 0x800, c0.to_bytes(8, "big"))
        self.uc.mem_write(SCRATCH, bytes.fromhex("eb001000002f"))  # lctlg %c0, %c0, 0(%r1)
        self.uc.emu_start(SCRATCH, SCRATCH + 6, count=1)

    def _through_r0(self, instruction, value=None):
        """Runs one instruction that moves between %r0 and another register,
        from a page of its own, %r0 given VALUE first where it is not None;
        returns what %r0 held after it, and restores it. (The condition
        code is lost: Lockstep never stops between its setter and its
        reader.)"""
        r0 = s390x_const.UC_S390X_REG_R0
        self.map(SCRATCH, 0x1000)
        self.uc.mem_write(SCRATCH, instruction.to_bytes(4, "big"))
        saved = self.uc.reg_read(r0)
        if value is not None:
            self.uc.reg_write(r0, value)
        self.uc.emu_start(SCRATCH, SCRATCH + 4, count=1)
        got = self.uc.reg_read(r0)
        self.uc.reg_write(r0, saved)
        return got

    @staticmethod
    @contextlib.contextmanager
    def batch():
        yield

    @staticmethod
    def forget():
        pass  # it reads the engine each time

    def thread_pointer(self, value):
        if self.row.thread:
            self.uc.reg_write(_const(self.row.thread), value)

    def pc(self):
        return self.next & ~1 if self.row.thumb else self.next

    def set_pc(self, value):
        """Where the next step starts: on ARM an odd address for Thumb code."""
        self.next = value

    def step(self, count=1):
        """Runs COUNT instructions; returns each access they made, as
        (kind "r" or "w", address, width, value)."""
        self.accesses = []
        try:
            self.uc.emu_start(self.next, -1 & 0xFFFFFFFFFFFFFFFF, count=count)
        except unicorn.UcError as error:
            raise Fault(f"{error} at {self.next:#x}") from None
        start, self.next = self.next, self.uc.reg_read(_const(self.row.pc))
        if self.key == "s390x" and self.next == start and count == 1:
            # Unicorn 2.0.1 leaves s390x's pc at the instruction it ran,
            # unless it branched: the next is after it, its length in the
            # first two bits of its opcode (2, 4 or 6 bytes).
            self.next = start + (2, 4, 4, 6)[self.uc.mem_read(start, 1)[0] >> 6]
        if self.row.thumb and self.uc.reg_read(arm_const.UC_ARM_REG_CPSR) & 0x20:
            self.next |= 1
        return self.accesses


class GdbCPU:
    """One processor on qemu-user, driven through its gdb stub over the
    remote protocol: each instruction one step ('s'), registers by 'p' and
    'P', memory by 'm' and 'M'. The memory is a program's: a static ELF
    file whose segments are the pages mapped before the first step, all
    empty, filled by 'M'. One qemu runs each layout, once started, for every
    state after. Its accesses are not seen: step() returns none, and the
    writes are found by what they change (changes() and unchanged(), against
    the image of the memory, Image)."""

    Fault = Fault
    running = {}  # (key, pages, library) -> (process, socket, {name in the stub's XML: (number, bits)}, Image)

    def __init__(self, key):
        self.key, self.row = key, ENGINES[key]
        self.regs = REGISTERS[key]
        self.pages, self.pending, self.link, self.cache, self.next, self.program = set(), [], None, {}, 0, None
        self.batched = None  # the registers of 'g' set since batch() began, sent by one 'G' at its end

    def map(self, address, size):
        for page in range(address & ~0xFFF, address + size, 0x1000):
            if self.link and page not in self.pages:
                raise Fault(f"{page:#x} mapped after qemu started")
            self.pages.add(page)

    def load(self, base, segments):
        """The library's SEGMENTS at BASE: a qemu runs one library only (it
        refuses a write into code it has run)."""
        UnicornCPU.load(self, base, segments)
        self.program = hash((base, tuple(segments)))

    def write(self, address, data):
        if not self.link:
            self.pending.append((address, bytes(data)))
            return
        # The bytes the memory holds already (the library's code, for each
        # state) are left: qemu refuses a write into code it has run.
        if self.image.get(address, len(data)) == bytes(data):
            return
        self.image.put(address, data)
        for at in range(0, len(data), 0x700):
            part = bytes(data[at:at + 0x700])
            if self._ask(f"M{address + at:x},{len(part):x}:{part.hex()}") != "OK":
                raise Fault(f"cannot write {len(part)} bytes at {address + at:#x}")

    def read(self, address, size):
        self._start()
        out = b""
        for at in range(0, size, 0x800):  # the most qemu's stub gives by one 'm'
            n = min(0x800, size - at)
            reply = self._ask(f"m{address + at:x},{n:x}")
            if reply.startswith("E") or len(reply) != 2 * n:
                raise Fault(f"cannot read {n} bytes at {address + at:#x}")
            out += bytes.fromhex(reply)
        return out

    def changes(self, low, high):
        """The writes since the image last held [LOW, HIGH): each byte that
        now differs from it, as a write of one byte; the image takes them."""
        now, before = self.read(low, high - low), self.image.get(low, high - low)
        if now == before:
            return []
        self.image.put(low, now)
        return [("w", low + n, 1, now[n]) for n in range(len(now)) if now[n] != before[n]]

    def unchanged(self):
        """Each byte of the memory that differs from the image, as (address,
        the image's byte, the memory's); where none does, the image is known
        to be the memory's for the next state."""
        differ = []
        for start, size in self.image.runs():
            now, was = self.read(start, size), self.image.get(start, size)
            if now != was:
                differ += [(start + n, was[n], now[n]) for n in range(size) if now[n] != was[n]]
        self.image.known = not differ
        return differ

    def _register(self, name):
        """A register of the stub's, by its name in its XML, as a number:
        those 'g' gives (numbered from 0, without a gap), from one 'g'."""
        self._start()
        if name not in self.cache:
            number, bits = self.numbers[name]
            if number < len(self.in_g):
                data, at = bytes.fromhex(self._ask("g")), 0
                for other in self.in_g:
                    width = self.numbers[other][1] // 8
                    self.cache[other] = int.from_bytes(data[at:at + width], self.order)
                    at += width
            else:
                self.cache[name] = int.from_bytes(bytes.fromhex(self._ask(f"p{number:x}")), self.order)
        return self.cache[name]

    def _set_register(self, name, value):
        number, bits = self.numbers[name]
        value &= (1 << bits) - 1
        if name in self.in_g:
            # Through 'G' (qemu's MIPS stub takes no 'P'), or at the batch's end.
            self._register(name)
            self.cache[name] = value
            if self.batched is not None:
                self.batched.add(name)
            else:
                self._send_g()
            return
        # qemu-ppc64le writes a 128-bit register's halves in the other order
        # than it reads them: it is sent swapped.
        sent = (value >> 64 | value << 64) & ((1 << 128) - 1) if bits == 128 and self.row.swapped_halves else value
        if self._ask(f"P{number:x}={sent.to_bytes(bits // 8, self.order).hex()}") != "OK":
            raise Fault(f"cannot set {name}")
        self.cache[name] = value

    def cheap(self, name):
        """Whether NAME is read with the others, by one 'g'."""
        self._start()
        return all(register in self.in_g for register, _ in self.regs[name][0])

    def get(self, name):
        return self.raw(name) & ((1 << (8 * self.regs[name][1])) - 1)

    def raw(self, name):
        """The machine's register NAME: its parts (PART, a stub's register, as
        "whole", its "high" or "low" 64 bits, or condition field N), least
        significant first, all that they hold."""
        parts, width = self.regs[name]
        value, at = 0, 0
        for register, part in parts:
            whole = self._register(register)
            bits = {"whole": self.numbers[register][1], "high": 64, "low": 64}.get(part, 4)
            piece = {"whole": whole, "high": whole >> 64, "low": whole & (1 << 64) - 1}.get(
                part, (whole >> (28 - 4 * part)) & 0xF if isinstance(part, int) else 0)
            value |= piece << at
            at += bits
        return value

    def set(self, name, value):
        if not self.link:
            self.pending.append((name, value))
            return
        parts, width = self.regs[name]
        updates = {}  # the stub's register -> its new value; read first only where a part of it is kept
        for register, part in parts:
            bits, shift = {"whole": (self.numbers[register][1], 0), "high": (64, 64), "low": (64, 0)}.get(
                part, (4, 28 - 4 * part) if isinstance(part, int) else None)
            covered = part == "whole" or {p for r, p in parts if r == register} == {"high", "low"}
            old = updates.get(register, 0 if covered else self._register(register))
            updates[register] = old & ~(((1 << bits) - 1) << shift) | (value & ((1 << bits) - 1)) << shift
            value >>= bits
        for register, new in updates.items():
            self._set_register(register, new)

    @contextlib.contextmanager
    def batch(self):
        """Sets within it of the registers 'g' gives go by one 'G' at its end."""
        self._start()
        self._register(self.in_g[0])
        self.batched = set()
        try:
            yield
        finally:
            self.batched, batched = None, self.batched
            if batched:
                self._send_g()

    def _send_g(self):
        data = b"".join(self.cache[name].to_bytes(self.numbers[name][1] // 8, self.order) for name in self.in_g)
        if self._ask(f"G{data.hex()}") != "OK":
            raise Fault("cannot set the registers")

    def forget(self):
        """The registers read from the stub again, not as last set."""
        self.cache = {}

    def thread_pointer(self, value):
        pass  # a general register, which the machine's start gives

    def pc(self):
        return self.next

    def set_pc(self, value):
        self.next = value

    def step(self, count=1):
        for _ in range(count):
            self._set_register("pc", self.next)
            self.cache = {}
            reply = self._ask("s")
            if not reply.startswith(("T05", "S05")):
                raise Fault(f"signal {int(reply[1:3], 16)} at {self.next:#x}")
            self.next = self._register("pc")
        return []

    def _start(self):
        """Starts qemu, or takes the one that runs this layout, and gives it
        what was written and set before."""
        if self.link:
            return
        layout = (self.key, frozenset(self.pages), self.program)
        if layout not in GdbCPU.running:
            GdbCPU.running[layout] = _start_qemu(self.row, layout[1])
        _, self.link, self.numbers, self.image = GdbCPU.running[layout]
        if not self.image.known:
            # A state left before its end: what it left is read back.
            for start, size in self.image.runs():
                self.image.put(start, self.read(start, size))
        self.image.known = False  # until unchanged() finds it so
        # The registers 'g' gives: as many from number 0 on as fill its reply.
        by_number = sorted(self.numbers, key=lambda name: self.numbers[name][0])
        size, self.in_g = len(self._ask("g")) // 2, []
        for n, name in enumerate(by_number):
            if self.numbers[name][0] != n or size < self.numbers[name][1] // 8:
                break
            self.in_g.append(name)
            size -= self.numbers[name][1] // 8
        self.order = "big" if "BIG" in self.row.mode else "little"
        pending, self.pending = self.pending, []
        with self.batch():
            for what, value in pending:
                if isinstance(what, str):
                    self.set(what, value)
                else:
                    self.write(what, value)

    def _ask(self, packet):
        return _exchange(self.link, packet)


class Image:
    """What the harness knows the memory of a qemu holds: the pages of its
    program, empty at its start; what was written since and what a step's
    window read."""

    def __init__(self, pages):
        self.pages = {page: bytearray(0x1000) for page in pages}
        self.known = True  # the memory holds this image

    def get(self, address, size):
        return b"".join(bytes(self._page(page)[max(address - page, 0):address + size - page])
                        for page in range(address & ~0xFFF, address + size, 0x1000))

    def put(self, address, data):
        for page in range(address & ~0xFFF, address + len(data), 0x1000):
            at = max(address - page, 0)
            part = data[page + at - address:page + 0x1000 - address]
            self._page(page)[at:at + len(part)] = part

    def _page(self, page):
        if page not in self.pages:
            raise Fault(f"{page:#x} is not mapped")
        return self.pages[page]

    def runs(self):
        """The pages as runs of consecutive pages, (start, size)."""
        out = []
        for page in sorted(self.pages):
            if out and sum(out[-1]) == page:
                out[-1][1] += 0x1000
            else:
                out.append([page, 0x1000])
        return [tuple(run) for run in out]


def _exchange(link, packet):
    """Sends PACKET, acknowledges and returns the reply's data (after the
    stub's acknowledgement, between $ and # and its checksum)."""
    link.sendall(f"${packet}#{sum(packet.encode()) & 0xFF:02x}".encode())
    data = b""
    while (end := data.find(b"#", data.find(b"$"))) < 0 or len(data) < end + 3 or data.find(b"$") < 0:
        chunk = link.recv(65536)
        if not chunk:
            raise Fault("qemu's gdb stub closed the connection")
        data += chunk
    link.sendall(b"+")
    return data[data.find(b"$") + 1:end].decode()


def _start_qemu(row, pages):
    """qemu-user of ROW (its mode names it) with its gdb stub, on a program
    whose segments are PAGES; returns the process, the connection and the
    stub's registers by name, as (number, bits)."""
    import atexit
    import os
    import re
    import socket
    import struct
    import subprocess
    import tempfile
    import time
    big = "BIG" in row.mode
    o = ">" if big else "<"
    image = Image(pages)
    runs = image.runs()
    machine, flags = row.elf
    header = b"\x7fELF" + bytes([2, 2 if big else 1, 1, 0]) + bytes(8) + struct.pack(
        o + "HHIQQQIHHHHHH", 2, machine, 1, runs[0][0], 64, 0, flags, 64, 56, len(runs), 64, 0, 0)
    segments = b"".join(struct.pack(o + "IIQQQQQQ", 1, 7, 0, a, a, 0, n, 0x1000) for a, n in runs)
    program = tempfile.NamedTemporaryFile(prefix="indirect-emulator-", suffix=".elf", delete=False)
    program.write(header + segments)
    program.close()
    os.chmod(program.name, 0o755)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    listener.close()
    moved = ["-B", "0x4000000000"] if runs[0][0] < 0x10000 else []  # a guest page below the host's lowest
    process = subprocess.Popen([row.arch, *moved, "-g", str(port), program.name], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    atexit.register(lambda: (process.kill(), os.unlink(program.name)))
    for _ in range(500):
        try:
            link = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.01)
    else:
        raise Fault(f"{row.arch} -g {port} does not answer")
    link.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    _exchange(link, "qSupported:xmlRegisters=i386")
    numbers, files, n = {name: (n, 64) for n, name in enumerate(row.gdb_registers)}, ["target.xml"], 0
    if row.gdb_registers:
        files = []
    while files:
        name, text = files.pop(0), ""
        while True:
            reply = _exchange(link, f"qXfer:features:read:{name}:{len(text):x},fff")
            text += reply[1:]
            if reply[0] == "l":
                break
        files += re.findall(r'<xi:include href="([^"]+)"', text)
        for m in re.finditer(r"<reg ([^>]*)>", text):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', m[1]))
            n = int(attrs.get("regnum", n))
            numbers[attrs["name"]] = (n, int(attrs["bitsize"]))
            n += 1
    return process, link, numbers, image


def _const(name):
    for module in (x86_const, arm_const, arm64_const, ppc_const, riscv_const, s390x_const):
        if hasattr(module, name):
            return getattr(module, name)
    raise KeyError(name)


def _mode(modes):
    value = 0
    for name in modes.split("|"):
        value |= getattr(unicorn, name)
    return value


def engine(key):
    """The CPU that runs KEY's code; fails for a processor no row names."""
    if key not in ENGINES:
        raise KeyError(f"the emulator has no engine for {key}")
    return GdbCPU(key) if ENGINES[key].arch.startswith("qemu-") else UnicornCPU(key)
