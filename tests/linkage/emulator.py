# SPDX-License-Identifier: MIT
"""The second engine: each entry point and its reference run on a processor
emulator with QEMU's instruction semantics, in lockstep with the abstract
machine (machine.py), from concrete states.

A state is random: the matrix's bytes at a random address, with unmapped
pages on both sides; every register; the stack's contents; the canary. The
abstract machine starts from the same values: every byte it follows names
where it came from, and that name is given its concrete value (concrete()).
After every instruction the machine runs on the path the state takes, the
program counter, every register byte and every stack byte the machine knows
must be the emulator's, and each memory access the emulator makes must be
one the machine made, at the same address and width: a table that misreads
an instruction fails here, on the reference first.

Unicorn reports each access. qemu-user's gdb stub (ppc64le, mips64el) has
no watchpoints, so there the accesses are compared by their effects. The
harness keeps an image of the memory: what it wrote itself (the state, the
core stub's and the signal's bytes) and what it last read of it. After each step
it reads the stack window the instruction can reach, from below the stack
pointer's red zone, as deep as a signal writes (after a call, as deep as
the core stub writes), up past the entry stack pointer's caller area
(CALLER_AREA), and reports every byte that differs from the image as a
write of that byte, which must lie within a write the machine made; the
image takes the window's bytes. At the end of each state (the return, or
the canary's failure call), every mapped byte (the whole stack, the matrix
pages, the TLS pages, the library and its writable data, the stubs' page)
must be as the image has it: as it was, but for what the harness itself
wrote and the step windows saw. A store that writes what the byte already
held is not seen, which random memory makes rare. Loads are not seen: they
are held by the values they bring, random memory that the machine's
registers must match.

The register map the lockstep reads the engine by (emulator_registers'
REGISTERS) is held to the engine itself before a processor's first state
(check_map).

The core command is a stub that behaves as the most hostile callee the ABI
permits (hostile_callee()), and between any two instructions a signal
overwrites everything below the stack pointer but the red zone. Still the
stub must get the matrix transposed, bit for bit, and the entry point must
return with the stack pointer and every preserved register as they came in.
"""

import random
import struct

import emulator_registers
import machine
import records
from emulator_registers import ENGINES, FLAGS, FRAME_CHAINS, MODE, REGISTERS, check_map, engine

LIBRARY = 0x10000000  # where the library is loaded (its address 0 here), but where its row says otherwise
STUBS = 0x20000000  # a page of stubs: the library's undefined symbols
TLS = 0x30008000  # the thread pointer, with room on both sides (PowerPC's offsets are negative)
STACK_TOP = 0x40010000  # a stack of 64 KiB below
MATRICES = 0x50000000  # a matrix's page lies at an even page from here on: the odd ones stay unmapped
RETURN = 0x60000000  # the entry point's return address, never run
PAGE = 0x1000
SIGNALLED = 0x2000  # how far below its stack pointer the core stub writes
FRAMES = 0x800  # deeper than any frame of an entry point or a reference: how far below the red zone a signal writes
CALLER_AREA = 0x100  # past every save slot an ABI gives a callee above its entry stack pointer
STACK_PROTECTOR_FAILURES = ("__stack_chk_fail", "__stack_chk_fail_local")  # as machine.Library's stack_chk


class Disagrees(Exception):
    """The emulator and the machine disagree, or the emulator shows that
    what the entry point must do does not hold."""


def load_library(path):
    """The library's loadable segments, as (address, bytes), and its byte
    order, read from its ELF headers."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        raise Disagrees(f"{path} is not an ELF file the emulator can load")
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    phoff, phentsize, phnum = (struct.unpack_from(order + "Q", data, 32)[0] if wide
                               else struct.unpack_from(order + "I", data, 28)[0],
                               *struct.unpack_from(order + "HH", data, 54 if wide else 42))
    segments = []
    for n in range(phnum):
        at = phoff + n * phentsize
        if wide:
            kind, _, offset, vaddr, _, filesz, memsz = struct.unpack_from(order + "IIQQQQQ", data, at)
        else:
            kind, offset, vaddr, _, filesz, memsz = struct.unpack_from(order + "IIIIII", data, at)
        if kind == 1:  # PT_LOAD
            segments.append((vaddr, data[offset:offset + filesz] + bytes(memsz - filesz)))
    return segments


class State:
    """One concrete state: what each base of the machine's addresses is,
    what every register held at entry, and what the run made (the calls,
    the guard's reads)."""

    def __init__(self, rng, key, semantics, element, null, failing):
        self.rng, self.key, self.s, self.element = rng, key, semantics, element
        self.null, self.failing = null, failing  # the matrix's address is null; the core stub overflows the array
        size = 16 * element
        page = MATRICES + 2 * PAGE * rng.randrange(16)
        # Flush against the guard page after it, against the one before it, or anywhere between.
        where = (PAGE - size, 0, element * rng.randrange(PAGE // element - 16))
        self.matrix_at = 0 if null else page + rng.choice(where)
        self.matrix = rng.randbytes(size)
        self.canary = rng.randrange(1 << (8 * semantics.word))
        self.initial = {}  # register -> its bytes at entry, least significant first
        self.calls = []  # (tag, {register: bytes it left}), in order
        self.guard_reads = []  # each value read from the guard, in order
        self.returns_to = None  # the address the last call returns to
        self.arrays = []  # what each core stub got
        self.smashed = set()  # the frame's bytes, from the entry stack pointer, the failing stub overwrote

    def base(self, name, symbols):
        if name == "m":
            return self.matrix_at
        if name == "sp":
            return self.entry_sp
        if name == "tls":
            return TLS
        if name == "lib":
            return ENGINES[self.key].library
        if name.startswith("sym:"):
            return symbols.get(name[4:])
        return None

    def concrete(self, byte, symbols):
        """The value of one of the machine's bytes in this state, or None
        where the machine's name does not say it (data derived from data, a
        stale byte of the stack)."""
        kind = byte[0]
        if kind == "c":
            return byte[1]
        if kind == "m":
            return self.matrix[byte[1]]
        if kind == "a":
            base = self.base(byte[1], symbols)
            return None if base is None else ((base + byte[2]) >> (8 * byte[3])) & 0xFF
        if kind == "in":
            if byte[1] == "return address":
                return (RETURN >> (8 * byte[2])) & 0xFF
            if byte[1] == "next":
                return None if self.returns_to is None else (self.returns_to >> (8 * byte[2])) & 0xFF
            return self.initial[byte[1]][byte[2]] if byte[1] in self.initial else None
        if kind == "ret":
            _, tag, reg, i = byte
            left = [regs for t, regs in self.calls if t == tag]
            return left[-1][reg][i] if left and reg in left[-1] else None
        if kind == "canary":
            if len(byte) == 6 and byte[5] and self.smashed:
                return None  # a copy read back from a slot the stub overwrote
            n = byte[2] - 1
            return (self.guard_reads[n] >> (8 * byte[1])) & 0xFF if n < len(self.guard_reads) else None
        if kind == "sign":
            inner = self.concrete(byte[1], symbols)
            return None if inner is None else (0xFF if inner & 0x80 else 0)
        if kind == "stripped":  # xpaclri: the address as it was before it was signed
            return self.concrete(byte[3], symbols)
        return None


def describe(byte):
    """What the machine says a byte is, in words."""
    kind = byte[0]
    if kind == "m":
        return f"byte {byte[1]} of the matrix"
    if kind == "a":
        return f"byte {byte[3]} of the address {byte[1]}{byte[2]:+#x}"
    if kind == "in":
        return f"byte {byte[2]} of {byte[1]} as it came in"
    if kind == "ret":
        return f"byte {byte[3]} of what the call left in {byte[2]}"
    return {"c": "a constant", "canary": "a byte of the canary", "sign": "a sign's fill"}.get(kind, str(kind))


class Lockstep:
    """Follows, as machine.run's observer, the one path a concrete state
    takes, and runs the emulator one instruction behind the machine."""

    def __init__(self, key, semantics, decoded, segments, symbols, slots, state, core, chain):
        self.key, self.s, self.decoded, self.state, self.core = key, semantics, decoded, state, core
        self.chain = chain  # the frame chain the core stub must find, None where it need not
        self.library = library = ENGINES[key].library
        # The code's own instructions: a part's end is where other code begins.
        self.own = {library + r.address: r for r in decoded if r.op != machine.PART_END}
        # The preserved registers the engine cannot show (Unicorn's 32-bit
        # PowerPC has no AltiVec): the code may not name them, so that
        # nothing but a callee could change them, and the stub does not.
        self.unseen = {p[0] if isinstance(p, tuple) else p for p in semantics.preserved} - set(REGISTERS[key])
        named = {o.value.name for r in decoded for o in r.operands if isinstance(o.value, records.Reg)}
        if self.unseen & named:
            raise Disagrees(f"the code names {', '.join(sorted(self.unseen & named))}, which the emulator cannot show")
        self.after = {r.address: n for r, n in zip(decoded, decoded[1:])}  # the record after each
        self.deferred = []  # the records run with the next one (see __call__)
        self.carried = []  # ((op, quoted), what the engine accessed) of the steps the next compare sees
        self.slot = False  # the record stepped has a delay slot
        self.left, self.compared = False, {}  # the last step made a call; each register's value at its last compare
        self.cpu = engine(key)
        self.symbols = {name: library + value for name, value in symbols.items()}
        # Every undefined symbol a GOT slot names is a stub of its own; the slot holds its address.
        for n, name in enumerate(sorted(set(slots.values()) - set(symbols))):
            self.symbols[name] = STUBS + 16 * n
        # A stub is known by where it starts (a Thumb function's symbol is odd).
        self.stubs = {address & ~ENGINES[key].thumb: name for name, address in self.symbols.items()
                      if address >= STUBS or name.startswith("__indirect_")}
        if ENGINES[key].local_entry:
            self.stubs.update({address + ENGINES[key].local_entry: name for address, name in list(self.stubs.items())
                               if address < STUBS})
        self.cpu.load(library, segments)
        # The stubs' page and the return address's are mapped (the engine
        # may fetch past the instruction it stops after), never run.
        self.cpu.map(STUBS, PAGE)
        self.cpu.map(RETURN, PAGE)
        filler = ENGINES[key].filler * (PAGE // len(ENGINES[key].filler))
        self.cpu.write(STUBS, filler)
        self.cpu.write(RETURN, filler)
        for address, name in slots.items():
            self.cpu.write(library + address, self.word(self.symbols[name]))
        self.cpu.map(TLS - 0x8000, 0x10000)
        self.cpu.map(STACK_TOP - 0x10000, 0x10000)
        self.cpu.write(STACK_TOP - 0x4000, self.noise(0x4000))
        # Every state's layout is one (qemu's program keeps its pages): each
        # page a matrix may lie in, the odd pages between unmapped.
        for n in range(16):
            self.cpu.map(MATRICES + 2 * PAGE * n, PAGE)
        if state.matrix_at:
            self.cpu.write(state.matrix_at, state.matrix)
        self.guard = None
        self.ended = None  # what the emulator's run ended in

    def word(self, value):
        return value.to_bytes(self.s.word, "big" if self.s.big_endian else "little")

    def number(self, data):
        return int.from_bytes(data, "big" if self.s.big_endian else "little")

    def noise(self, n):
        return self.state.rng.randbytes(n)

    # --- the machine's observer ---------------------------------------------

    def __call__(self, m, record, action):
        if record is None:
            return self.start(m)
        if self.ended:
            return
        self.frame = m.path.stack  # what the machine knows of the frame, for the core stub
        self.skip_nops()
        if self.cpu.pc() != self.library + (self.deferred[0] if self.deferred else record).address:
            previous = self.previous
            after = f"the semantics of '{previous.op}' disagree with the processor: after {previous.quoted}" \
                if previous else "at the start"
            if self.decided == "canary" and self.state.failing:
                after = f"its canary check does not see the canary in its frame overwritten during the call: after" \
                        f" {previous.quoted}"
            raise Disagrees(f"{after} the processor runs {self.cpu.pc():#x}, the machine {record.quoted}")
        self.previous = record
        self.decided = action[1] if action is not None and action[0] == "branch" else None
        if ENGINES[self.key].condition_code_lost and action is None and record.flags != records.FLAGS_READ and \
                (self.deferred or record.flags == records.FLAGS_SET and self.read_later(record)):
            # The engine loses the condition code when it stops: from the
            # instruction that sets it to the one that reads it they run
            # together, and what they did is compared after that.
            self.deferred.append(record)
            return
        # A delay slot runs with its branch, before the machine's next record.
        self.slot = action is not None and action[0] == "slot"
        accesses = self.step(record, len(self.deferred) + 1)
        self.deferred = []
        if self.ended:
            return
        if action is not None and (action[0] == "branch" and callable(action[3]) or self.slot):
            # What a conditional instruction or a delay slot does, the next
            # compare sees, its accesses with the machine's, which it makes
            # after this.
            slot = self.after.get(record.address) if self.slot else None
            named = (f"{record.op}' or '{slot.op}", f"{record.quoted} and its delay slot {slot.quoted}") if slot \
                else (record.op, record.quoted)
            self.carried.append((named, accesses))
            return
        self.compare(m, record, accesses)
        m.accesses, self.carried = (), []

    def read_later(self, record):
        """Whether the flags RECORD sets are read before others are set."""
        following = self.after.get(record.address)
        while following is not None and following.flags == records.FLAGS_NONE:
            following = self.after.get(following.address)
        return following is not None and following.flags == records.FLAGS_READ

    def follows(self, m):
        """The machine's path is the state's: its tests decided as the state does."""
        p = m.path
        return (p.null is None or p.null == self.state.null) and \
            (not p.canary_checked or not self.state.failing) and (not p.canary_failed or self.state.failing)

    def start(self, m):
        """The emulator's registers: random, but what the machine knows at
        entry (the stack pointer, the matrix's address, a register the ABI
        fills), which they are given."""
        state, rng = self.state, self.state.rng
        if wrong := check_map(self.cpu, self.key, FLAGS.get(self.key, ()) + MODE.get(self.key, ())):
            raise Disagrees(f"the emulator's register map for {self.key}: {wrong}")
        state.entry_sp = STACK_TOP - 0x800 - ENGINES[self.key].entry_misalignment
        for name, (_, width) in REGISTERS[self.key].items():
            if name not in MODE.get(self.key, ()):
                state.initial[name] = rng.randbytes(width)
        for name, value in m.path.regs.items():
            if name not in REGISTERS[self.key]:
                raise Disagrees(f"the emulator's register map for {self.key} has no {name}")
            got = [state.concrete(b, self.symbols) for b in value]
            if None in got:
                raise Disagrees(f"{name} holds at entry what the emulator cannot give it")
            state.initial[name] = bytes(got) + state.initial[name][len(got):]
        for name, value in state.initial.items():
            self.cpu.set(name, int.from_bytes(value, "little"))
        # What a flags register holds of what it was given (PowerPC's condition fields keep 4 bits).
        for name in FLAGS.get(self.key, ()) + MODE.get(self.key, ()):
            state.initial[name] = self.cpu.get(name).to_bytes(REGISTERS[self.key][name][1], "little")
        if self.s.return_in_memory:
            self.cpu.write(state.entry_sp, self.word(RETURN))
        if self.s.argument_slot:
            self.cpu.write(state.entry_sp + self.s.argument_slot[0], self.word(state.matrix_at))
        if self.s.link:
            self.cpu.set(self.s.link, RETURN)
            state.initial[self.s.link] = RETURN.to_bytes(self.s.word, "little")
        if self.s.guard and (base := state.base(self.s.guard[0], self.symbols)) is not None:
            self.guard = base + self.s.guard[1]
            self.cpu.write(self.guard, self.word(state.canary))
        self.cpu.thread_pointer(TLS)
        # ARM code starts in the state its symbol gives: Thumb where its address is odd.
        start = self.library + m.start_address
        self.preserved = m.preserved  # what the entry it came in by must find at the return
        thumb = ENGINES[self.key].thumb and any(v & 1 and v & ~1 == start for v in self.symbols.values())
        self.cpu.set_pc(start | thumb)
        m.accesses = ()
        self.previous = self.decided = None

    # --- running the emulator -------------------------------------------------

    def skip_nops(self):
        while (r := self.own.get(self.cpu.pc())) is not None and r.op == "nop":
            self.cpu.step()

    def step(self, record, count=1):
        """Runs RECORD on the emulator, and, where it leaves the code for a
        call, the call, to where it returns; then a signal lands. Returns
        what RECORD itself read and wrote."""
        sp = self.cpu.get(self.s.stack)
        try:
            accesses = self.cpu.step(count)
            if self.slot and self.cpu.pc() == self.library + record.address + 4:
                accesses += self.cpu.step()
            accesses += self.cpu.changes(*self.window(sp))
        except self.cpu.Fault as fault:
            raise Disagrees(f"the processor faults at {record.quoted}: {fault}") from None
        left = self.left = self.cpu.pc() not in self.own
        if left and self.s.return_in_memory:
            # A call's return address, pushed where the callee returns from.
            accesses = [a for a in accesses if a[:3] != ("w", sp - self.s.word, self.s.word)]
        count = 0
        while not self.ended and self.cpu.pc() not in self.own:
            pc = self.cpu.pc()
            if pc == RETURN:
                self.ended = "return"
                self.returned()
            elif pc in self.stubs:
                self.stub(self.stubs[pc], record)
            else:
                count += 1
                if count > 1000:
                    raise Disagrees(f"the call at {record.quoted} does not come back")
                try:
                    self.cpu.step()  # the PLT's code, or a thunk of the library's
                    self.cpu.changes(*self.window(self.cpu.get(self.s.stack)))
                except self.cpu.Fault as fault:
                    raise Disagrees(f"the processor faults after {record.quoted}, at {pc:#x}: {fault}") from None
        if self.ended:
            self.untouched()
        else:
            self.signal()
        self.guard_reads(accesses)
        return accesses

    def window(self, sp):
        """The stack an instruction reaches, from SP before it (and the
        stack pointer after it): below the stack pointer as deep as what
        the harness writes next there (a signal, or after a call the core
        stub) reaches, up past the caller's save slots."""
        deep = SIGNALLED if self.cpu.pc() not in self.own else self.s.red_zone + FRAMES
        return min(sp, self.cpu.get(self.s.stack)) - deep, self.state.entry_sp + CALLER_AREA

    def untouched(self):
        """At a state's end: memory no step's window saw change is as the
        harness left it."""
        differ = self.cpu.unchanged()
        if differ:
            address, was, now = differ[0]
            raise Disagrees(f"the processor changed {len(differ)} bytes that no instruction's window saw, the first"
                            f" at {self.where(address)} ({was:#04x}, now {now:#04x})")

    def guard_reads(self, accesses):
        for kind, address, width, value in accesses:
            if kind == "r" and address == self.guard and width == self.s.word:
                self.state.guard_reads.append(value)

    def signal(self):
        """A signal handler's frame: every byte below the red zone, as deep
        as any frame here reaches."""
        low = self.cpu.get(self.s.stack) - self.s.red_zone
        self.cpu.write(low - FRAMES, self.noise(FRAMES))

    def stub(self, name, record):
        if name in STACK_PROTECTOR_FAILURES:
            self.ended = "the canary's failure call"
            if not self.state.failing:
                raise Disagrees(f"calls {name} where the canary holds")
            return
        if name.startswith("__indirect_"):
            self.hostile_callee(name, record)
        else:
            # A profiling hook changes what a call may but what its ABI keeps.
            self.clobber(f"{name}@{record.address:x}", self.s.hook_keeps if name in machine.PROFILING_HOOKS else ())
        self.back()

    def back(self):
        """The stub returns where the call came from."""
        sp = self.cpu.get(self.s.stack)
        if self.s.return_in_memory:
            target = self.number(self.cpu.read(sp, self.s.word))
            self.cpu.set(self.s.stack, sp + self.s.word)
        else:
            target = self.cpu.get(self.s.link)
        self.state.returns_to = target
        self.cpu.set_pc(target)

    def clobber(self, tag, keeps=()):
        """Every register a call may change, but those KEEPS names, changed;
        what the call left is remembered under TAG, the machine's name for
        the call."""
        kept = {p[0] if isinstance(p, tuple) else p: p[1] if isinstance(p, tuple) else None for p in self.s.preserved}
        kept.update(dict.fromkeys(keeps))
        left = {}
        with self.cpu.batch():
            self.clobbered(kept, left)
        self.state.calls.append((tag, left))

    def clobbered(self, kept, left):
        for name, (_, width) in REGISTERS[self.key].items():
            if name in (self.s.stack, self.s.link) or name in MODE.get(self.key, ()) or not self.s.clobbered(name) \
                    or kept.get(name, 0) is None:
                continue
            low = kept.get(name) or 0
            new = (self.cpu.get(name).to_bytes(width, "little")[:low] if low else b"") + self.noise(width - low)
            self.cpu.set(name, int.from_bytes(new, "little"))
            left[name] = new

    def hostile_callee(self, name, record):
        """The core command: the stack aligned as the ABI says at its entry;
        the array it gets recorded; the frame chain walked where the
        reference keeps one; every byte it may write written (below its
        stack pointer, the save slots and argument slots the ABI gives it
        in its caller's frame), every register it may change changed, and,
        in a failing state, every copy of the canary that the frame holds
        above the array changed, as an overflow of the array would change
        it, so that only a check on a copy read back after the call fails."""
        sp, engine_row = self.cpu.get(self.s.stack), ENGINES[self.key]
        if (sp + engine_row.entry_misalignment) % engine_row.alignment:
            raise Disagrees(f"calls {name} with the stack pointer at {sp:#x}, not aligned to"
                            f" {engine_row.alignment} bytes as the ABI says ({record.quoted})")
        if name != self.core:
            raise Disagrees(f"calls {name}, not {self.core} ({record.quoted})")
        argument = self.cpu.get(self.s.argument) if self.s.argument else self.number(self.cpu.read(sp + self.s.word,
                                                                                                  self.s.word))
        e = self.state.element
        if argument % (want := machine.element_alignment(self.s, e)):
            raise Disagrees(f"calls {name} with its array at {argument:#x}, not a multiple of its element's {want}"
                            f" bytes ({record.quoted})")
        try:
            got = self.cpu.read(argument, 16 * e)
        except self.cpu.Fault:
            raise Disagrees(f"calls {name} with {argument:#x}, where no array is ({record.quoted})") from None
        want = b"".join(self.state.matrix[e * (4 * (k % 4) + k // 4):][:e] for k in range(16))
        if got != want:
            k = next(k for k in range(16) if got[e * k:e * (k + 1)] != want[e * k:e * (k + 1)])
            raise Disagrees(f"{name} gets element {k} as {got[e * k:e * (k + 1)].hex()}, not m[{4 * (k % 4) + k // 4}]"
                            f" ({want[e * k:e * (k + 1)].hex()}) ({record.quoted})")
        self.state.arrays.append(got)
        self.walk_chain(sp, name)
        for lo, hi in self.s.save_slots + ((self.s.argument_slot,) if self.s.argument_slot else ()):
            self.cpu.write(sp + lo, self.noise(hi - lo))
        self.cpu.write(sp - SIGNALLED, self.noise(SIGNALLED))
        self.clobber(sum(1 for t, _ in self.state.calls if isinstance(t, int)) + 1)
        if self.state.failing:
            end = argument + 16 * e - self.state.entry_sp
            self.state.smashed = {o for o, b in self.frame.items() if b[0] == "canary" and o >= end}
            if not self.state.smashed:
                raise Disagrees(f"calls {name} with no copy of the canary in its frame above the array"
                                f" ({record.quoted})")
            for o in self.state.smashed:
                at = self.state.entry_sp + o
                self.cpu.write(at, bytes([self.cpu.read(at, 1)[0] ^ 0xFF]))

    def walk_chain(self, sp, name):
        """Where the frame chain (frame pointer or back chain) is kept, its
        links: FRAME_CHAINS says where each lies from the register, and
        what it must hold."""
        if FRAME_CHAINS[self.key] is None:
            self.state.chain = False
            return
        register, links = FRAME_CHAINS[self.key]
        at = self.cpu.get(register)
        found = []
        for offset, what in links:
            want = {"sp": self.state.entry_sp, "return": RETURN,
                    "fp": int.from_bytes(self.state.initial[register], "little")}[what]
            try:
                value = self.number(self.cpu.read(at + offset, self.s.word))
            except self.cpu.Fault:
                value = None
            found.append(value == want)
        self.state.chain = all(found)
        if self.chain and not self.state.chain:
            raise Disagrees(f"{name} finds no frame chain through {register}, where the reference keeps one")

    def returned(self):
        """The entry point returns with the stack pointer and every
        preserved register as they came in."""
        sp = self.cpu.get(self.s.stack)
        expected = self.state.entry_sp + self.s.return_bytes
        if sp != expected:
            raise Disagrees(f"returns with the stack pointer at {sp:#x}, not {expected:#x}")
        for p in self.preserved:
            name, kept = p if isinstance(p, tuple) else (p, None)
            if name in self.unseen:
                continue
            width = REGISTERS[self.key][name][1]
            now = self.cpu.get(name).to_bytes(width, "little")[:kept]
            if now != self.state.initial[name][:kept]:
                raise Disagrees(f"returns with {name} {now.hex()}, not as it came in"
                                f" ({self.state.initial[name][:kept].hex()})")
        if self.state.failing:
            raise Disagrees("returns, though the canary in its frame was overwritten during the call")
        if self.state.null and self.state.arrays:
            raise Disagrees("calls the core command with a null matrix")
        if not self.state.null and len(self.state.arrays) != 1:
            raise Disagrees(f"returns after {len(self.state.arrays)} calls of the core command, not one")

    # --- the comparison ---------------------------------------------------------

    def compare(self, m, record, accesses):
        where = f"the semantics of '{record.op}' disagree with the processor: after {record.quoted}"
        # Where a register costs a round trip to read (qemu's gdb stub), one
        # the instruction does not name and the machine left as it was is
        # read again only after a call.
        named = {o.value.name for o in record.operands if isinstance(o.value, records.Reg)}
        for name, value in m.path.regs.items():
            if name == self.s.zero or name in FLAGS.get(self.key, ()):
                continue
            if not self.cpu.cheap(name) and not self.left and name not in named and self.compared.get(name) == value:
                continue
            self.compared[name] = value
            if name not in REGISTERS[self.key]:
                raise Disagrees(f"the emulator's register map for {self.key} has no {name}")
            width = REGISTERS[self.key][name][1]
            if len(value) > width:
                raise Disagrees(f"{where}, the machine holds {len(value)} bytes of {name}, the emulator's register"
                                f" map {width}")
            now = self.cpu.get(name).to_bytes(width, "little")
            for i, byte in enumerate(value):
                want = self.state.concrete(byte, self.symbols)
                if want is not None and now[i] != want:
                    raise Disagrees(f"{where}, byte {i} of {name} is {now[i]:#04x} on the processor, {want:#04x}"
                                    f" ({describe(byte)}) on the machine")
        sp = self.cpu.get(self.s.stack)
        low, base = sp - self.s.red_zone, self.state.entry_sp
        known = {o: b for o, b in m.path.stack.items() if base + o >= low and o not in self.state.smashed}
        if known:
            start = min(known)
            memory = self.cpu.read(base + start, max(known) - start + 1)
            for o, byte in sorted(known.items()):
                want = self.state.concrete(byte, self.symbols)
                if want is not None and memory[o - start] != want:
                    raise Disagrees(f"{where}, the stack's byte at sp{o:+#x} is {memory[o - start]:#04x} on the"
                                    f" processor, {want:#04x} ({describe(byte)}) on the machine")
        made = []
        for kind, name, offset, width in m.accesses:
            if (b := self.state.base(name, self.symbols)) is not None:
                made.append((kind, b + offset, width))
        for (op, quoted), step_accesses in self.carried + [((record.op, record.quoted), accesses)]:
            for kind, address, width, *_ in step_accesses:
                # The engine may split one access in two (QEMU moves 16 bytes as two 8-byte halves).
                if not any(k == kind and a <= address and address + width <= a + w for k, a, w in made) and \
                        not all(("r", address + i, 1) in made for i in range(width)):
                    raise Disagrees(f"the semantics of '{op}' disagree with the processor: after {quoted},"
                                    f" the processor {'reads' if kind == 'r' else 'writes'} {width} bytes at"
                                    f" {self.where(address)}, which the machine does not")

    def where(self, address):
        """ADDRESS as the machine would name it: from the entry stack
        pointer, the matrix or the library."""
        for name, base in (("sp", self.state.entry_sp), ("the matrix", self.state.matrix_at), ("lib", self.library)):
            if base is not None and abs(address - base) < 0x10000:
                return f"{name}{address - base:+#x}"
        return f"{address:#x}"


def states(key, semantics, element, name, canary, entry=0, entries=1):
    """The states each entry point runs from: the null path, two calls
    (the matrix against the guard page after it, or before it, or between),
    and, where a canary is checked, a call that overwrites the canary in
    the frame, above the array. Where the code has ENTRIES entry points
    (machine.entry_points), the states of the one numbered ENTRY: the null
    path from each, every other state from one of them in turn, a local
    entry point's first, where the library's callers land."""
    rng = random.Random(f"{key} {name}" + (f" {entry}" if entry else ""))
    out = [State(rng, key, semantics, element, True, False), State(rng, key, semantics, element, False, False),
           State(rng, key, semantics, element, False, False)]
    if canary:
        out.append(State(rng, key, semantics, element, False, True))
    return out[:1] + [state for k, state in enumerate(out[1:]) if (k + 1) % entries == entry]


def lockstep(key, semantics, decoded, core, element, segments, known, name, canary, chain=None):
    """Runs DECODED from each state in lockstep; returns whether the core
    stub found the frame chain in every state that called it (for a
    reference: whether the entry point must keep one), the states run and
    the entry points they ran from. Raises Disagrees."""
    kept, count = [], 0
    own = decoded[0].address
    entries = machine.entry_points(known, own)
    for entry, at in enumerate(entries):
        for state in states(key, semantics, element, name, canary, entry, len(entries)):
            count += 1
            step = Lockstep(key, semantics, decoded, segments, known.symbols, known.slots, state, core, chain)
            try:
                try:
                    machine.run(semantics, key, decoded, core, element,
                                machine.Run(known, start=at, needs_canary=canary or None, collect=True, observer=step))
                except machine.Failed as failed:
                    raise Disagrees(f"the machine fails from a concrete state: {failed}") from None
                except emulator_registers.Fault as fault:
                    # What the harness itself does (the stub, a signal) where
                    # the state leaves nothing mapped.
                    raise Disagrees(f"the processor's memory faults: {fault}") from None
                if not step.ended:
                    raise Disagrees(f"the emulator's path ({'null' if state.null else 'a call'}) was not followed"
                                    " to its end")
            except Disagrees as disagrees:
                if at == own:
                    raise
                raise Disagrees(f"entered at its local entry point, {at:#x}: {disagrees}") from None
            if state.arrays:
                kept.append(state.chain)
    return bool(kept) and all(kept), count, len(entries)


def check(report, key, semantics, names, codes, core, element, known, segments, canary):
    """The reference, then the entry point, in lockstep from every state;
    the entry point keeps the frame chain wherever the reference does."""
    chain = None
    for name, code in zip(names, codes):
        try:
            kept, count, entries = lockstep(key, semantics, code.records, core, element, segments, known, name,
                                            canary, chain)
        except Disagrees as disagrees:
            report.fail(f"{name} in the emulator: {disagrees}")
            return
        chain = kept if chain is None else chain
        at = f" from its {entries} entry points" if entries > 1 else ""
        report.say(f"{name}: in lockstep with the emulator from {count} states{at}, the core command a hostile stub,"
                   " a signal after every instruction")
