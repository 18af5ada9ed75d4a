# SPDX-License-Identifier: MIT
"""What the emulator needs of each processor: the engine that runs it, the
machine's name of each register mapped to the engine's, and where the frame
chain lies. One row a processor; engine(KEY) makes its CPU."""

from dataclasses import dataclass

try:
    import unicorn
    from unicorn import arm64_const, arm_const, ppc_const, riscv_const, s390x_const, x86_const
except ImportError:  # emulator_available() says so, and how to install it
    unicorn = None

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


ENGINES = {
    "x86_64": Engine("UC_ARCH_X86", "UC_MODE_64", "UC_X86_REG_RIP", entry_misalignment=8,
                     thread="UC_X86_REG_FS_BASE"),
}


def _x86():
    x = x86_const if unicorn else None

    def reg(name):
        return getattr(x, f"UC_X86_REG_{name.upper()}") if x else None
    wide = {f"%r{n}": (reg(f"r{n}"), 8) for n in ("ax", "bx", "cx", "dx", "si", "di", "bp", "sp")}
    wide.update({f"%r{n}": (reg(f"r{n}"), 8) for n in range(8, 16)})
    # Unicorn 2.0.1 reads only the low 8 bytes of %xmm8-%xmm15: each is read
    # as its %ymm, the low 16 bytes kept.
    wide.update({f"%xmm{n}": (reg(f"ymm{n}"), 16) for n in range(16)})
    return wide


REGISTERS = {"x86_64": _x86()}

# Where the frame chain lies: the register it starts from, and each link as
# (offset from it, what it holds: the caller's "fp", the entry "sp", or the
# "return" address).
FRAME_CHAINS = {
    "x86_64": ("%rbp", ((0, "fp"), (8, "return"))),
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
        self.accesses, self.mapped = [], set()
        self.uc.hook_add(unicorn.UC_HOOK_MEM_READ, self._read)
        self.uc.hook_add(unicorn.UC_HOOK_MEM_WRITE, self._write)
        for name, value in row.setup:
            self.uc.reg_write(_const(name), value)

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
        return self.uc.reg_read(const) & ((1 << (8 * width)) - 1)

    def set(self, name, value):
        self.uc.reg_write(self.regs[name][0], value)

    def thread_pointer(self, value):
        if self.row.thread:
            self.uc.reg_write(_const(self.row.thread), value)

    def pc(self):
        return self.next

    def set_pc(self, value):
        self.next = value

    def step(self):
        self.accesses = []
        try:
            self.uc.emu_start(self.next, -1 & 0xFFFFFFFFFFFFFFFF, count=1)
        except unicorn.UcError as error:
            raise Fault(f"{error} at {self.next:#x}") from None
        self.next = self.uc.reg_read(_const(self.row.pc))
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
