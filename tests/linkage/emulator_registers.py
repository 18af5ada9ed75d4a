# SPDX-License-Identifier: MIT
"""What the emulator needs of each processor: the engine that runs it, the
machine's name of each register mapped to the engine's, and where the frame
chain lies. One row a processor; engine(KEY) makes its CPU."""

from dataclasses import dataclass

try:
    import unicorn
    from unicorn import arm64_const, arm_const, ppc_const, riscv_const, s390x_const, x86_const
except ImportError:  # available() says so, and how to install it
    unicorn = arm64_const = arm_const = ppc_const = riscv_const = s390x_const = x86_const = None

SCRATCH = 0x70000000  # a page where the CPU runs what moves a register Unicorn cannot reach
INSTALL = "install Debian's python3-unicorn (scripts/packages.sh does) and configure with a Python that imports it"


def available():
    """None where the emulator can run, else why not and how to install it."""
    return None if unicorn is not None else f"no module unicorn in this Python: {INSTALL}"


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
FLAGS = {"aarch64": ("nzcv",), "arm": ("apsr", "cpsr", "fpscr"), "powerpc": tuple(f"cr{n}" for n in range(8))}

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
    "riscv64": ("s0", ((-16, "fp"), (-8, "return"))),
    "s390x": ("%r15", ((0, "sp"),)),
}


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
        self.accesses, self.mapped, self.access = [], set(), {}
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

    def write(self, address, data):
        self.uc.mem_write(address, bytes(data))

    def read(self, address, size):
        try:
            return bytes(self.uc.mem_read(address, size))
        except unicorn.UcError as error:
            raise Fault(str(error)) from None

    def get(self, name):
        const, width = self.regs[name]
        if isinstance(const, tuple) and const[0] == "moved":
            # An access register reads as it was set: none may be written
            # (proof.py refuses it).
            return self.access[const[2]] if const[1] == "a" else self._through_r0(0xB3CD0000 | const[2])  # lgdr %r0
        if isinstance(const, tuple):
            part = width // len(const)
            return sum(self.uc.reg_read(c) << (8 * part * n) for n, c in enumerate(const))
        return self.uc.reg_read(const) & ((1 << (8 * width)) - 1)

    def set(self, name, value):
        const, width = self.regs[name]
        if isinstance(const, tuple) and const[0] == "moved":
            # sar %aN, %r0; ldgr %fN, %r0
            self._through_r0((0xB24E0000 if const[1] == "a" else 0xB3C10000) | const[2] << 4, value)
            if const[1] == "a":
                self.access[const[2]] = value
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
    return UnicornCPU(key)
