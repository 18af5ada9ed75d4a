#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""semantics_drill_test.py: each family's semantics table broken one entry
at a time, to show that no entry can be wrong silently.

The shapes and the wrong units are the machine tests' own (their CASES, run
by their own runners). For every key, each operation a proven shape runs is
broken three ways, one at a time, and put back after:

  removed   the entry is gone;
  width     one byte of what it wrote is ("drill", i) instead: for a
            register, the most significant byte of data in the bytes its
            written operand names, neither a zero nor a sign a narrower
            write fills the rest with (movsd's upper lane, lw's upper
            word), or the operand's last byte where that is all it wrote
            (li r10, 0); for a store, the byte at the highest address;
  operand   what it wrote lands elsewhere and its destination keeps what it
            held: a register's bytes go into ELSEWHERE, a stored field into
            the bytes just above it.

What an operation wrote is read off the path's state before and after it,
so that one mechanism serves every family however its functions write: the
first register operand its record marks as written whose bytes changed;
else the stack bytes it stored; else the first other register it changed.
A compare's flags are broken with it (the last byte of the first compared
value; for operand, that value compared with itself), since they are what
subs, eors or xor. is for. The break is made before the operation's action
(a call, a return, a branch or a jump) reads the state, and where the
effect runs only on one path or after a delay slot (ARM's addeq, MIPS's
bal) it is made there.

Each break must make at least one proven shape that runs the operation
fail, or be in EXCEPTIONS with the reason no shape can see it; and under
every break, every wrong unit of that key must still fail, but those in
UNDONE. A run whose unbroken run never reaches the operation is that same
run, so only the shapes and units that reach it are run again.

The Semantics fields are broken too, one at a time: the byte order
flipped, the red zone 16 bytes deeper (and none, where there is one), each
save slot gone and a word wider, the argument slot a word higher, each
preserved register left out (and, where the table keeps part of one, kept
whole), each reserved register (proof.py's) left out. Each break must make
a proven shape fail, a wrong unit pass, or the compiler check fail on the
probes as each processor's compiler builds them (probe_listings.py), or be
in FIELD_EXCEPTIONS with the reason none can.

The decoders' rows are broken as well, one op at a time, in the records
they give (ROW_BREAKS): the first operand written marked read only, the
flags a record sets left out, the first register operand's width and the
memory operand's access width slipped (half, or two bytes for one). A
proven shape must fail under each, or the break be in ROW_EXCEPTIONS with
the reason none can: every family's semantics read their operands by
role and hold their widths to what the operation does (machine.load, a
store, machine.write refusing more bytes than the operand names), and
machine.step holds a record's flags to what its semantics do."""

import dataclasses
import sys
import time
import unittest
import unittest.mock

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import emulator_registers  # noqa: E402
import machine  # noqa: E402
import machine_arm_test  # noqa: E402
import machine_powerpc64_s390x_test  # noqa: E402
import machine_test  # noqa: E402
import machine_x86_test  # noqa: E402
import probe_listings  # noqa: E402
import proof  # noqa: E402
import records  # noqa: E402

MUTATIONS = ("removed", "width", "operand")

# Where a broken write's register bytes land: a register no instruction
# names, so that nothing reads it and what fails is the write lost. A real
# one would also spoil what a shape keeps there (i686's and 32-bit ARM's
# shapes name every general register), and a shape could then fail for that
# alone; this name is one every family's clobbered() reads.
ELSEWHERE = "%r99"


def _writing_nothing(pairs, reason):
    return {(key, op, how): reason for key, op in pairs for how in ("width", "operand")}


# (key, op, mutation) -> why no proven shape can fail under it.
EXCEPTIONS = {
    **_writing_nothing(
        [("aarch64", "b"), ("arm", "b"), ("powerpc64", "b"), ("i686", "jcc"), ("x86_64", "jcc"), ("powerpc", "bc"),
         ("powerpc64", "bc"), ("s390x", "brc")],
        "a branch or jump writes nothing: what it decides on are the flags of the compare before it, whose "
        "entry is broken for that, and MIPS's and RISC-V's branches, which compare, are not here"),
    **_writing_nothing(
        [("aarch64", "ret"), ("arm", "bx"), ("powerpc", "blr"), ("powerpc", "bclr"), ("powerpc64", "blr"),
         ("powerpc64", "bclr"), ("s390x", "bcr"), ("mips64", "jr"), ("riscv64", "jr")],
        "a return through the link register writes nothing; x86's ret, which pops, is not here"),
    **_writing_nothing(
        [("aarch64", "bl"), ("arm", "bl"), ("arm", "blx"), ("powerpc", "bl"), ("powerpc64", "bl"),
         ("riscv64", "jal"), ("s390x", "bras"), ("x86_64", "call")],
        "a call writes nothing before the machine's call takes it: the link it sets is the call's to "
        "clobber; i686's call of the next instruction, which pushes, is not here"),
    **_writing_nothing(
        [("mips64", "bal"), ("mips64", "jalr")],
        "the ra it writes before its delay slot is dead: the machine writes ra again after the call, jalr's "
        "is the failure call's, which ends the path, and each shape takes ra back from its frame"),
    **_writing_nothing([("x86_64", "endbr64"), ("aarch64", "bti c")], "a landing pad writes nothing"),
    **_writing_nothing([("aarch64", "retaa")],
                       "the x30 it authenticates is read by its own return, before a break of it can land; "
                       "the authentication is autiasp's, whose breaks are seen"),
    ("x86_64", "xor", "width"): "its one use, `xor %eax,%eax`, clears the canary's copy: nothing reads %eax or "
                                "those flags after",
    ("x86_64", "xor", "operand"): "the same `xor %eax,%eax`",
    ("x86_64", "movapd", "width"): "each movapd copies a row that an unpcklpd then keeps only the low lane of: "
                                   "its upper byte is never read",
    ("s390x", "lghi", "width"): "GCC's `lghi %rN,0` before a word pair is dead: risbg fills the high word "
                                "and l the low one",
    ("s390x", "lghi", "operand"): "the same zero, dead",
    ("aarch64", "fmov", "width"): "`fmov d8, d0` is in one shape, to show that d8's upper half may be "
                                  "clobbered; the restore from the frame overwrites d8 after it",
    ("aarch64", "fmov", "operand"): "the same fmov, dead",
    ("powerpc", "addis", "operand"): "its one use, two `addis r9, r9, -32768` that wrap to the address they "
                                     "began with: both written elsewhere leave that address in r9",
}

# (key, what) -> why no shape, wrong unit or compiler probe can see a
# Semantics field broken so.
FIELD_EXCEPTIONS = {
    ("powerpc", "big_endian flipped"): "every access 32-bit PowerPC's semantics follow moves a whole register "
                                       "(lwz and stw, lfd and stfd), so that a byte order loads as it stores",
    ("riscv64", "preserved gp left out"): "gp is reserved: no entry point may write it, so it comes back as it came "
                                          "in whatever preserved says",
    ("riscv64", "preserved tp left out"): "tp is reserved, as gp is",
    ("aarch64", "clobbered x18 kept"): "x18 is reserved: no entry point may write it, so none keeps a value in it",
    **{(key, f"clobbered {link} kept"): "the call writes the link register itself, and the compiler's probe sets it "
                                        "apart" for key, link in (("aarch64", "x30"), ("arm", "lr"), ("powerpc", "lr"),
                                                                  ("powerpc64", "lr"), ("riscv64", "ra"),
                                                                  ("mips64", "ra"), ("s390x", "%r14"))},
}

# (key, op, mutation, wrong unit) -> why the unit passes under the break: its
# whole fault is what that operation writes, so losing the write undoes it.
UNDONE = {
    ("aarch64", "fmov", "operand", "d8 not restored"): "the fault is an `fmov d8, d16`",
    ("riscv64", "srli", "operand", "riscv64: a mask that cuts a word's top bit"):
        "the fault is the mask's `srl a3,a3,0x21`: without it the and keeps the whole word",
    ("powerpc64", "li", "operand", "r2 changed before the return"): "the fault is an `li r2,0` before the return",
    ("powerpc64", "xxpermdi", "operand", "f31 clobbered at a local entry point that the global one branches over"):
        "the fault is the local entry point's `xxpermdi vs31,vs0,vs0,0`",
}


def cases():
    """(key, what, run, proven): every case of the machine tests, RUN
    raising machine.Failed or returning, PROVEN where the test expects it
    to be proven."""
    out = []
    pp = machine_powerpc64_s390x_test
    for table, run in ((machine_test.CASES, machine_test.run), (machine_test.PPC32_CASES, machine_test.run_ppc32),
                       (pp.CASES, pp.run), (machine_arm_test.CASES, machine_arm_test.run),
                       (machine_x86_test.CASES, machine_x86_test.run)):
        for what, key, lines, expected in table:
            if isinstance(expected, tuple):
                continue  # a line no decoder reads, or what proof.py says: it never reaches the machine
            out.append((key.split()[0], what, lambda run=run, key=key, lines=lines: run(key, lines), expected is None))
    out.append(("powerpc64", "a start where no function starts", pp.run_with_no_function_at_start, False))
    return out


# --- installing a table ----------------------------------------------------

class Installed:
    """KEY's semantics with OPS in place of its table, for the with-block:
    the runners take SEMANTICS[key] afresh on every run."""

    def __init__(self, key, ops):
        self.module, self.key, self.ops = check_linkage.DECODERS[key], key, ops

    def __enter__(self):
        self.saved = self.module.SEMANTICS[self.key]
        self.module.SEMANTICS[self.key] = dataclasses.replace(self.saved, ops=self.ops)

    def __exit__(self, *exc):
        self.module.SEMANTICS[self.key] = self.saved


def recording(ops, used):
    """OPS, each entry noting into USED the op it runs."""
    def wrap(op, run):
        def recorded(m, r):
            used.add(op)
            return run(m, r)
        return recorded
    return {op: wrap(op, run) for op, run in ops.items()}


# --- what an operation wrote, and breaking it ---------------------------------

def entry(name, width):
    return tuple(("in", name, i) for i in range(width))


def register_changed(before, after, name):
    if name not in after:
        return False
    return after[name] != before.get(name, entry(name, len(after[name])))


class Break:
    """One execution of an operation, broken as HOW says (width or
    operand) at the first stage of it that changes the path's state."""

    def __init__(self, how):
        self.how, self.done = how, False

    def stage(self, m, r, run):
        """Runs RUN(m), breaking what it wrote before its action reads the
        state, or after it where it takes none."""
        before = (dict(m.path.regs), dict(m.path.stack), m.path.flags)
        acted = False

        def hook(name):
            original = getattr(machine.Machine, name)

            def hooked(*args, **kwargs):
                nonlocal acted
                if not acted:
                    acted = True
                    self.apply(m, r, before)
                return original(m, *args, **kwargs)
            return hooked
        actions = ("call", "ret", "branch", "jump")
        for name in actions:
            setattr(m, name, hook(name))
        try:
            action = run(m)
        finally:
            for name in actions:
                delattr(m, name)
        if not acted:
            self.apply(m, r, before)
        return self.deferred(r, action)

    def deferred(self, r, action):
        """ACTION with the effect it leaves for later broken as well: a
        branch's target that runs on the taken path, or what runs after a
        delay slot."""
        if not isinstance(action, tuple) or not action:
            return action
        if action[0] == "slot":
            after = action[1]
            if callable(after):
                return "slot", lambda mm: self.stage(mm, r, after)
            return "slot", self.deferred(r, after)
        if action[0] == "branch" and callable(action[3]):
            target = action[3]
            return action[:3] + (lambda mm: self.stage(mm, r, target),)
        return action

    def apply(self, m, r, before):
        if self.done:
            return
        regs, stack, flags = before
        now = m.path.regs
        written = [o.value for o in r.operands if o.written and isinstance(o.value, records.Reg)]
        target = next((reg for reg in written if register_changed(regs, now, reg.name)), None)
        stored = sorted(o for o, b in m.path.stack.items() if stack.get(o) != b)
        changed = [name for name in now if register_changed(regs, now, name)]
        if target is not None:
            self.register(m, regs, target.name, target)
        elif stored:
            self.memory(m, stack, stored)
        elif changed:
            self.register(m, regs, changed[0], None)
        # What a compare is for is its flags, whatever register it writes
        # besides (subs, eors, xor.): they are broken with it.
        compared = m.path.flags is not None and m.path.flags != flags
        if compared:
            a, b = m.path.flags
            m.path.flags = (a[:-1] + (("drill", len(a) - 1),), b) if self.how == "width" else (a, a)
        self.done = target is not None or bool(stored) or bool(changed) or compared

    def register(self, m, regs, name, operand):
        value = list(m.path.regs[name])
        if self.how == "width":
            last = self.last_byte(regs.get(name, entry(name, len(value))), value, operand)
            value[last] = ("drill", last)
            m.path.regs[name] = tuple(value)
            return
        m.path.regs[ELSEWHERE] = tuple(value)
        if name in regs:
            m.path.regs[name] = regs[name]
        else:
            del m.path.regs[name]

    @staticmethod
    def last_byte(old, new, operand):
        """The most significant byte of data the write left in the bytes
        OPERAND names: not the zeros or the sign a narrower write fills the
        rest with (movsd's upper lane, lw's upper word), unless that is all
        it wrote (li r10, 0)."""
        start, end = 0, len(new)
        if operand is not None:
            start = operand.offset + (operand.lane or 0) * operand.width
            end = min(start + operand.width, end)
        data = [i for i in range(start, end) if new[i] != old[i] and new[i] != ("c", 0) and new[i][0] != "sign"]
        return data[-1] if data else end - 1

    def memory(self, m, stack, stored):
        if self.how == "width":
            m.path.stack[stored[-1]] = ("drill", stored[-1])
            return
        span = stored[-1] - stored[0] + 1
        moved = {o + span: m.path.stack[o] for o in stored}
        for o in stored:
            if o in stack:
                m.path.stack[o] = stack[o]
            else:
                del m.path.stack[o]
        m.path.stack.update(moved)


def broken(ops, op, how):
    """OPS with OP's entry broken as HOW says."""
    out = dict(ops)
    if how == "removed":
        del out[op]
        return out
    run = ops[op]
    out[op] = lambda m, r: Break(how).stage(m, r, lambda mm: run(mm, r))
    return out


# --- the drill -----------------------------------------------------------------

def baseline(all_cases):
    """Each case run on its key's table as it is, with what it runs: (key,
    what, run, proven, ops used)."""
    out = []
    for key, what, run, proven in all_cases:
        used = set()
        semantics = check_linkage.DECODERS[key].SEMANTICS[key]
        with Installed(key, recording(semantics.ops, used)):
            try:
                run()
                failed = False
            except machine.Failed:
                failed = True
        assert failed != proven, f"{key}: {what}: {'fails' if failed else 'is proven'} on the table as it is"
        out.append((key, what, run, proven, used))
    return out


def drill(all_cases):
    """Every break of every op a proven shape runs: (caught, passed, counts).
    CAUGHT maps (key, op, how) to the proven shapes that failed under it,
    PASSED lists (key, op, how, unit) for each wrong unit proven under it."""
    ran = baseline(all_cases)
    keys = sorted({key for key, *_ in ran})
    caught, passed, runs, breaks = {}, [], 0, 0
    for key in keys:
        table = check_linkage.DECODERS[key].SEMANTICS[key].ops
        shapes = [(what, run, used) for k, what, run, proven, used in ran if k == key and proven]
        units = [(what, run, used) for k, what, run, proven, used in ran if k == key and not proven]
        for op in sorted(set().union(*(used for _, _, used in shapes))):
            for how in MUTATIONS:
                breaks += 1
                with Installed(key, broken(table, op, how)):
                    failing = []
                    for what, run, used in shapes:
                        if op in used:
                            runs += 1
                            try:
                                run()
                            except machine.Failed:
                                failing.append(what)
                    for what, run, used in units:
                        if op in used:
                            runs += 1
                            try:
                                run()
                                passed.append((key, op, how, what))
                            except machine.Failed:
                                pass
                caught[(key, op, how)] = failing
    ops = sum(1 for k, op, how in caught if how == "removed")
    return caught, passed, dict(keys=len(keys), ops=ops, breaks=breaks, runs=runs)


# --- the Semantics fields -----------------------------------------------------

def field_breaks(key):
    """(what, semantics, reserved) for each of KEY's Semantics fields broken
    one at a time, and the reserved registers (proof.py's) each left out."""
    s = check_linkage.DECODERS[key].SEMANTICS[key]
    reserved = proof.RESERVED[key]
    out = [("big_endian flipped", dataclasses.replace(s, big_endian=not s.big_endian), reserved),
           (f"red zone {s.red_zone + 16}", dataclasses.replace(s, red_zone=s.red_zone + 16), reserved)]
    if s.red_zone:
        out.append(("no red zone", dataclasses.replace(s, red_zone=0), reserved))
    for lo, hi in s.save_slots:
        others = tuple(slot for slot in s.save_slots if slot != (lo, hi))
        out.append((f"save slot {lo}..{hi} gone", dataclasses.replace(s, save_slots=others), reserved))
        out.append((f"save slot {lo}..{hi + s.word}", dataclasses.replace(s, save_slots=others + ((lo, hi + s.word),)),
                    reserved))
    if s.argument_slot:
        lo, hi = s.argument_slot
        out.append(("argument slot a word higher", dataclasses.replace(s, argument_slot=(lo + s.word, hi + s.word)),
                    reserved))
    for entry in s.preserved:
        left = tuple(p for p in s.preserved if p != entry)
        out.append((f"preserved {entry} left out", dataclasses.replace(s, preserved=left), reserved))
        if isinstance(entry, tuple):
            whole = tuple(entry[0] if p == entry else p for p in s.preserved)
            out.append((f"preserved {entry[0]} whole", dataclasses.replace(s, preserved=whole), reserved))
    for name in s.local_keeps:
        left = tuple(p for p in s.local_keeps if p != name)
        out.append((f"local_keeps {name} left out", dataclasses.replace(s, local_keeps=left), reserved))
    for name in sorted(reserved):
        out.append((f"reserved {name} left out", s, reserved - {name}))
    for name in sorted(n for n in emulator_registers.REGISTERS[key] if s.clobbered(n)):
        kept = dataclasses.replace(s, clobbered=lambda n, name=name, was=s.clobbered: n != name and was(n))
        out.append((f"clobbered {name} kept", kept, reserved))
    return out


def compiler_kept(key):
    """What KEY's probes, as its GCC build compiles them, save and restore."""
    text = "".join(f"{line}\n" for line in probe_listings.PROBES[key][1])
    instructions = check_linkage.read_disassembly(text, check_linkage.PROCESSORS[key])
    return check_linkage.saved_and_restored([check_linkage.DECODERS[key].decode(ins, key) for ins in instructions])


def field_drill(all_cases):
    """Each break of field_breaks, and whether the compiler check, a proven
    shape failing or a wrong unit passing sees it: {(key, what): seen}."""
    seen = {}
    for key in sorted({key for key, *_ in all_cases}):
        module = check_linkage.DECODERS[key]
        kept = compiler_kept(key)
        runs = [(run, proven) for k, _, run, proven in all_cases if k == key]
        for what, semantics, reserved in field_breaks(key):
            with unittest.mock.patch.dict(module.SEMANTICS, {key: semantics}), \
                    unittest.mock.patch.dict(proof.RESERVED, {key: reserved}):
                seen[(key, what)] = bool(check_linkage.preserved_failures(key, kept)[0]) or \
                    bool(check_linkage.clobbered_failures(key, kept)) or \
                    any(fails(run) == proven for run, proven in runs)
    return seen


# (key, op, what) -> why no proven shape can see a decoder's row broken so
# (what: the breaker's name in ROW_BREAKS); where the reason is that of a
# write lost, the same as EXCEPTIONS gives it.
ROW_EXCEPTIONS = {
    **{(key, op, "register width"): EXCEPTIONS[(key, op, "width")]
       for key, op in (("x86_64", "movapd"), ("x86_64", "xor"), ("aarch64", "fmov"), ("s390x", "lghi"))},
    ("x86_64", "movd", "register width"): "`movd (%rdi),%xmm3` and the rest: what a narrower record leaves of the "
                                          "register's upper lane is never read, punpckldq interleaving the low halves",
    ("x86_64", "movsd", "register width"): "`movsd (%rdi),%xmm0` and the rest: the upper lane is never read, unpcklpd "
                                           "taking the low one",
    ("arm", "blx", "register width"): "its one use calls the stack protector's failure, which ends the path before "
                                      "the link it writes is read",
    ("arm", "ldrh", "register width"): "the one `ldrh r12, [r0, #6]` goes on by `strh r12`, which stores the two bytes "
                                       "it loaded: r12's upper half, which a narrower record leaves, is never read",
    ("arm", "strh", "register width"): "a register of two bytes still holds the two bytes strh stores",
}


def row_drill(all_cases, broken):
    """Each op a proven shape runs, its records broken as BROKEN says (the
    record, or None where it has nothing to break): the (key, op) no
    proven shape then fails."""
    ran = baseline(all_cases)
    unseen = []
    for key in sorted({key for key, *_ in ran}):
        module = check_linkage.DECODERS[key]
        shapes = [(run, used) for k, _, run, proven, used in ran if k == key and proven]
        for op in sorted(set().union(*(used for _, used in shapes))):
            broke = []

            def decode(ins, k, original=module.decode, op=op, broke=broke):
                record = original(ins, k)
                wrong = broken(record) if record.op == op else None
                if wrong is None:
                    return record
                broke.append(wrong)
                return wrong
            with unittest.mock.patch.object(module, "decode", decode):
                if not any(fails(run) for run, used in shapes if op in used) and broke:
                    unseen.append((key, op))
    return unseen


def role_lost(record):
    """RECORD with its first written operand marked read only; None where
    it writes none (a branch, a compare, push), which has no role to lose."""
    written = [n for n, o in enumerate(record.operands) if o.written]
    if not written:
        return None
    operands = list(record.operands)
    operands[written[0]] = dataclasses.replace(operands[written[0]], read=True, written=False)
    return dataclasses.replace(record, operands=tuple(operands))


def _narrowed(width):
    """A width slipped: half of it, or two bytes for one."""
    return width // 2 if width > 1 else 2


def _width_changed(record, kind):
    """RECORD with its first operand of KIND that has a width narrowed;
    None where it has none."""
    at = next((n for n, o in enumerate(record.operands) if isinstance(o.value, kind) and o.value.width), None)
    if at is None:
        return None
    operands = list(record.operands)
    value = operands[at].value
    operands[at] = dataclasses.replace(operands[at], value=dataclasses.replace(value, width=_narrowed(value.width)))
    return dataclasses.replace(record, operands=tuple(operands))


def register_width_changed(record):
    """RECORD with its first register operand's width slipped."""
    return _width_changed(record, records.Reg)


def access_width_changed(record):
    """RECORD with its memory operand's access width slipped."""
    return _width_changed(record, records.Mem)


def flags_lost(record):
    """RECORD, which sets the flags, as if it left them."""
    return dataclasses.replace(record, flags=records.FLAGS_NONE) if record.flags == records.FLAGS_SET else None


# Each family's semantics read an operand by the role its decoder's row
# gives it (x86.py's _roles, arm.py's _operands, _listed and _memory,
# machine.by_role), and hold its width to what the operation does;
# machine.step holds what a record says of the flags to what the semantics
# do with them.
ROW_BREAKS = {"role": role_lost, "flags": flags_lost, "register width": register_width_changed,
              "access width": access_width_changed}


def fails(run):
    try:
        run()
    except machine.Failed:
        return True
    return False


class SemanticsDrillTest(unittest.TestCase):
    def test_every_break_of_a_decoders_row_is_seen(self):
        for what, broken in ROW_BREAKS.items():
            with self.subTest(what):
                listed = sorted((key, op) for key, op, how in ROW_EXCEPTIONS if how == what)
                self.assertEqual(listed, sorted(row_drill(cases(), broken)),
                                 f"ops whose {what} broken nothing sees, against the listed exceptions")

    def test_every_break_of_a_semantics_field_is_seen(self):
        start = time.monotonic()
        seen = field_drill(cases())
        unseen = sorted(k for k, v in seen.items() if not v)
        self.assertEqual(sorted(FIELD_EXCEPTIONS), unseen, "field breaks nothing sees, against the listed exceptions")
        print(f"\n{len(seen)} field breaks, {time.monotonic() - start:.1f} s", file=sys.stderr)

    def test_every_break_is_caught_and_no_wrong_unit_passes(self):
        start = time.monotonic()
        caught, passed, counts = drill(cases())
        survivors = {k for k, failing in caught.items() if not failing}
        self.assertEqual(sorted(UNDONE), sorted(passed), "wrong units proven under a broken table")
        self.assertEqual(sorted(set(EXCEPTIONS)), sorted(survivors),
                         "breaks no proven shape fails under, against the listed exceptions")
        print(f"\n{counts['keys']} keys, {counts['ops']} ops, {counts['breaks']} breaks, {counts['runs']} runs, "
              f"{time.monotonic() - start:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
