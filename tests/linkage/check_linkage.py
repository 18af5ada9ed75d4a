#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""check_linkage.py READELF OBJDUMP LIBRARY UNIT_OBJECT REFERENCE_OBJECT UNIT_LIBRARY PROCESSOR EXPORT... --linked OBJECT...

Checks the linked code of the four entry points with the target's tools, GNU
binutils or LLVM's alike, against a reference built into the same library
with the same flags (tests/linkage/linkage_reference.cpp): the same
transposition as plain copies, a null test and one call, and what the flags
add to it (a stack protector's canary and failure call, a GOT pointer for
it, endbr64). An entry point's code is all of its parts, the function first
and then whatever the compiler split off from it (NAME.cold, NAME.part.0).
On every build:
  - every instruction of every part, and of the reference's, is decoded by
    its processor family's module into a typed record (records.py); a line
    no decoder reads fails;
  - no entry point names an MMX, x87 or segment register, nor uses an
    instruction beyond its build's baseline that its reference does not,
    and neither it nor its reference writes a special register but the
    link register, the condition fields a callee may clobber and a return's
    program counter, nor a register the ABI or the kernel reserves
    (proof.py);
  - where unwind information covers each part of the reference, it covers
    each part of the entry point, and where it is .eh_frame its rows agree
    with the machine at each instruction, the reference's first (unwind.py);
  - the reference, then the entry point, runs on the abstract machine
    (machine.py) by its family's semantics, every path of it, proving its
    reads, stores, branches and returns and that the core command gets the
    matrix's bytes at their transposed places, byte for byte; the entry
    point checks a canary wherever the reference does, and may call what
    the flags make the reference call;
  - then both run again on a processor emulator (emulator.py), in lockstep
    with the machine from random concrete states, the core command a
    hostile stub and a signal after every instruction: each instruction's
    semantics must do what the processor does;
  - the library's dynamic symbol table defines the EXPORT names and nothing
    else, but for the symbols that the linker defines itself: those that
    neither the unit's nor the reference's object nor any OBJECT (the
    library's other objects) defines; the library has no text relocation;
  - the unit's object defines the four entry points and refers to the four
    core commands, all hidden, defines nothing else global, in any section,
    but symbols of a kind (type, binding, visibility, kind of section) that
    the reference's object defines beside its functions, whatever their
    names, holds no writable section with content and no
    kind of allocated section (type, flags) beyond the reference's, asks
    for no executable stack, refers to
    nothing else that the reference's object does not, holds no code outside
    its entry points' parts (and i686's PIC thunk) but no-ops, whatever the
    section, and every relocation of every section is a (kind of section,
    type, symbol) kind of the reference's (an object of LTO's
    intermediate code holds no machine code, and is said to);
  - the unit linked alone (UNIT_LIBRARY: with its core commands, without
    startup files) has no initialiser, finaliser or indirect function.
When the library was optimised (it holds the local symbol
indirect_probe_optimised), also, on 32-bit PowerPC, no more instructions
than the reference: a figure of cost. A processor it does not know, or one
that a table every processor needs has no row for, fails, naming what to
add.
"""

import functools
import os
import re
import sys
import types
from dataclasses import dataclass, field, replace

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import arm  # noqa: E402 (after the line above)
import elf_symbols  # noqa: E402
import emulator  # noqa: E402
import emulator_registers  # noqa: E402
import machine  # noqa: E402
import mips  # noqa: E402
import powerpc  # noqa: E402
import proof  # noqa: E402
import records  # noqa: E402
import riscv  # noqa: E402
import s390x  # noqa: E402
import unwind  # noqa: E402
import x86  # noqa: E402

# Each processor's decoder: every instruction as a typed record, or Unknown.
DECODERS = {"x86_64": x86, "i686": x86, "aarch64": arm, "arm": arm, "powerpc": powerpc, "powerpc64": powerpc,
            "riscv64": riscv, "s390x": s390x, "mips64": mips}


@dataclass(frozen=True)
class Syntax:
    """How a processor's disassembly prints a line, as far as reading it
    into instructions needs: where a comment starts (one that holds a
    resolved address keeps it), and whether x86 prefixes precede an
    instruction, on its line or on one of their own."""

    comment: str = r"\s#.*$"
    att: bool = False


PROCESSORS = {"x86_64": Syntax(att=True), "i686": Syntax(att=True), "aarch64": Syntax(comment=r"\s//.*$"),
              "arm": Syntax(comment=r"\s[@;].*$"), "powerpc": Syntax(comment=r"(?!)"),
              "powerpc64": Syntax(comment=r"(?!)"), "riscv64": Syntax(), "s390x": Syntax(), "mips64": Syntax()}
# The instruction after a branch runs before the branch takes effect.
DELAY_SLOTS = {"mips64"}
# Words after the code in each function: 64-bit PowerPC's traceback table.
TRAILING_DATA = {"powerpc64"}
X86_PREFIXES = {"ds", "cs", "ss", "es", "fs", "gs", "notrack", "bnd", "rep", "repz", "repe", "repnz", "repne",
                "lock", "data16", "data32", "addr16", "addr32", "xacquire", "xrelease"}

ALIASES = [
    (r"x86_64|amd64", "x86_64"),
    (r"i.86|x86", "i686"),
    (r"aarch64|arm64", "aarch64"),
    (r"arm.*", "arm"),
    (r"powerpc|ppc", "powerpc"),
    (r"powerpc64.*|ppc64.*", "powerpc64"),
    (r"riscv64", "riscv64"),
    (r"s390x", "s390x"),
    (r"mips64.*", "mips64"),
]
# Where a new processor goes: every table check_linkage and proof.py read
# for it, and the README's list of the rest ("Adding a processor").
ADDING = "tests/linkage/README.md, \"Adding a processor\""


def missing_tables(key):
    """The tables that have no row for processor KEY, by file."""
    tables = (("check_linkage.py's PROCESSORS", PROCESSORS), ("check_linkage.py's DECODERS", DECODERS),
              ("proof.py's RESERVED", proof.RESERVED), ("proof.py's WRITABLE", proof.WRITABLE))
    missing = [name for name, table in tables if key not in table]
    if key in DECODERS and key not in DECODERS[key].SEMANTICS:
        missing.append(f"{DECODERS[key].__name__}.py's SEMANTICS")
    return missing


def unknown_processor(processor_name):
    """Why check_linkage cannot check code of PROCESSOR_NAME, the name CMake
    gives the processor, with what to add; None where it can."""
    key = next((key for pattern, key in ALIASES if re.fullmatch(pattern, processor_name)), None)
    if key is None:
        return (f"no processor '{processor_name}' in check_linkage.py's ALIASES: add its row there, and its rows "
                f"in check_linkage.py's PROCESSORS and DECODERS, a decoder module with its SEMANTICS, and "
                f"proof.py's RESERVED and WRITABLE ({ADDING})")
    if missing := missing_tables(key):
        return f"no row for processor '{key}' in {', '.join(missing)}: add it there ({ADDING})"
    return None


PLT_SECTIONS = {".plt", ".plt.got", ".plt.sec", ".iplt", ".glink", ".MIPS.stubs"}
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")


@dataclass(frozen=True)
class Instruction:
    address: int
    mnemonic: str
    operands: str
    prefixes: tuple = ()

    @property
    def text(self):
        return re.sub(r"\s+", " ", f"{self.mnemonic} {self.operands}").strip()

    @property
    def quoted(self):
        return f"{self.address:x}: {' '.join(self.prefixes + (self.text,))}"


def read_x86_prefixes(instructions):
    """x86 prefixes as part of the instruction they precede, whether objdump
    prints them on its line ("ds call ...", "notrack jmp *%rax") or on a
    line of their own."""
    out, pending = [], []
    for ins in instructions:
        words = ins.text.split(" ")
        prefixes = []
        while words and words[0] in X86_PREFIXES:
            prefixes.append(words.pop(0))
        if not words:
            pending.append((ins.address, prefixes))
            continue
        address = pending[0][0] if pending else ins.address
        prefixes = [p for _, ps in pending for p in ps] + prefixes
        pending = []
        out.append(Instruction(address, words[0], " ".join(words[1:]), tuple(prefixes)))
    out += [Instruction(a, ps[-1], "", tuple(ps[:-1])) for a, ps in pending]
    return out


def read_disassembly(out, processor):
    """Every instruction of a disassembly, in order, its comment dropped but
    for a resolved address, its operands one space after each comma."""
    instructions = []
    for m in map(INSTRUCTION.match, out.splitlines()):
        if m:
            operands = m[3]
            if comment := re.search(processor.comment, operands):
                target = re.search(r"(?:0x)?[0-9a-f]+ <[^>]*>|<[^>]*>", comment[0])
                operands = operands[: comment.start()] + (f" {target[0]}" if target else "")
            instructions.append(Instruction(int(m[1], 16), m[2], re.sub(r",\s*", ", ", operands.strip())))
    if processor.att:
        instructions = read_x86_prefixes(instructions)
    return instructions


def disassemble(objdump, library, processor):
    """Every instruction of LIBRARY. A function is read by its symbol's
    address and size, not by the labels objdump starts a block at: GCC's
    LTO leaves local labels of its own inside functions."""
    return read_disassembly(elf_symbols.run(objdump, "-d", "-z", "--no-show-raw-insn", library), processor)


def function_parts(fn, symbols, instructions, key):
    """The parts of function FN, the function first and then whatever the
    compiler split off from it, by their symbols' addresses and sizes. On
    ARM a Thumb function's address has its lowest bit set."""
    parts = {}
    found = [s for s in symbols if s.type == "FUNC" and s.defined and s.size
             and (s.name == fn or s.name.startswith(fn + "."))]
    for s in sorted(found, key=lambda s: (s.name != fn, s.name)):
        start = s.value & ~1 if key == "arm" else s.value
        span = range(start, start + s.size)
        parts[s.name] = (span, [i for i in instructions if i.address in span])
    return parts


@dataclass
class Code:
    """An entry point's, or a reference's, parts decoded: every record in
    order, the instructions that run (alignment padding and trailing data
    left out) and what no decoder could read."""

    records: list = field(default_factory=list)
    count: int = 0
    failures: list = field(default_factory=list)


def decode(parts, key):
    """Every instruction of every part as its processor's decoder reads it,
    less the no-ops at a part's end (alignment padding, but for a delay
    slot's) and, on 64-bit PowerPC, the traceback table's words after its
    code, each part followed by a machine.PART_END record where no part
    begins right after it; a line the decoder cannot read is a failure."""
    code = Code()
    starts = {span.start for span, _ in parts.values()}
    for name, (span, instructions) in parts.items():
        decoded = []
        for ins in instructions:
            try:
                decoded.append(DECODERS[key].decode(ins, key))
            except records.Unknown as unknown:
                code.failures.append(f"an instruction the decoder cannot read ({unknown})")
        while decoded and (decoded[-1].op == "nop" or decoded[-1].op == "data" and key in TRAILING_DATA):
            if key in DELAY_SLOTS and len(decoded) > 1 and any(
                    isinstance(o.value, records.Target) for o in decoded[-2].operands):
                break
            decoded.pop()
        code.records += decoded
        code.count += sum(1 for r in decoded if r.op != "data")
        if span.stop not in starts:
            code.records.append(records.Record(span.stop, machine.PART_END, (), f"the end of {name}"))
    return code


def plt_ranges(sections):
    return [range(s.address, s.address + s.size) for s in sections if s.name in PLT_SECTIONS]


def library_memory(readelf, library):
    """What the machine may read of the library's own memory: each GOT slot
    that a dynamic relocation fills with a symbol's address (address ->
    symbol), each MIPS global GOT entry, which the dynamic linker fills
    with its symbol's address without a relocation (address -> symbol),
    and each MIPS local GOT entry, which holds an address of the library's
    own (address -> that address)."""
    slots, words = {}, {}
    for line in elf_symbols.run(readelf, "-rW", library).splitlines():
        if m := re.match(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+R_\w+\s+[0-9a-f]+\s+([\w.@]+)", line):
            slots[int(m[1], 16)] = m[2].split("@")[0]
    part = None
    for line in (line.rstrip() for line in elf_symbols.run(readelf, "-A", library).splitlines()):
        part = {"Local entries:": "local", "Global entries:": "global"}.get(line.strip(), part)
        if part == "local" and (m := re.match(r"^\s*([0-9a-f]+)\s+-?\d+\(gp\)\s+([0-9a-f]+)$", line)):
            words[int(m[1], 16)] = int(m[2], 16)
        elif part == "global" and (m := re.match(
                r"^\s*([0-9a-f]+)\s+-?\d+\(gp\)\s+[0-9a-f]+\s+[0-9a-f]+\s+\S+\s+\S+\s+([\w.@]+)$", line)):
            slots[int(m[1], 16)] = m[2].split("@")[0]
    return slots, words


def unwind_ranges(readelf, library):
    """The code that the library's unwind information covers, as ranges:
    each .eh_frame FDE, as GNU readelf -wf or LLVM's --unwind prints it,
    and each .ARM.exidx entry that is not "cantunwind", up to the next."""
    llvm = "llvm" in readelf.rsplit("/", 1)[-1]
    out = elf_symbols.run(readelf, "--unwind" if llvm else "-wf", library)
    # What an unwinder reads at run time: .eh_frame, not .debug_frame, which
    # GNU readelf prints too and a build with -g and no unwind tables has.
    out = "".join(re.findall(r"(?ms)^Contents of the \.eh_frame section:.*?(?=^Contents of the |\Z)", out)) \
        if not llvm else out
    ranges = [range(int(m[1], 16), int(m[2], 16)) for m in re.finditer(r"\bpc=([0-9a-f]+)\.\.([0-9a-f]+)", out)]
    for m in re.finditer(r"initial_location: 0x([0-9a-f]+)\s+address_range: 0x([0-9a-f]+)", out):
        ranges.append(range(int(m[1], 16), int(m[1], 16) + int(m[2], 16)))
    if not llvm:
        exidx = [(int(m[1], 16), "cantunwind" in m[2])
                 for m in re.finditer(r"^0x([0-9a-f]+) <[^>]*>: (.*)$", elf_symbols.run(readelf, "-u", library), re.M)]
        ranges += [range(a, b) for (a, cant), (b, _) in zip(exidx, exidx[1:]) if not cant]
    return ranges


def covered(parts, ranges):
    """The names of the parts whose code one unwind range covers whole."""
    return {name for name, (_, code) in parts.items()
            if code and any(code[0].address in r and code[-1].address in r for r in ranges)}


# The probes of what the compiler saves and restores (preserved_probe.cpp).
PROBES = ("indirect_preserved_probe", "indirect_frame_probe")
# The registers a probe cannot show the compiler saving, or leaving to a
# callee, on every build, by processor, and why: each is held against the
# compiler's saves where it does show them.
UNPROBED = {
    "mips64": {"gp": "GCC lets no code clobber $28, the PIC register, whatever its flags"},
    "powerpc": {f"v{n}": "AltiVec's, which only a build for a processor that has it (-mcpu=7450) names"
                for n in range(20, 32)},
    "powerpc64": {"r2": "the TOC pointer, which a call's linkage restores and no clobber list may name"},
    "aarch64": {"tpidr_el0": "the thread pointer, a system register no clobber list names"},
    "s390x": {"%a0": "the thread pointer's high word, which no clobber list names",
              "%a1": "the thread pointer's low word, which no clobber list names"},
}


def saved_and_restored(code):
    """What CODE, a function that does nothing but save and restore, saves
    and restores: each register it reads as it came in and writes after,
    name -> (its class, the bytes of it read then)."""
    first, kept = {}, {}
    for record in code:
        accessed = [a for operand in record.operands for a in proof.accesses(operand)]
        for reg, read, _ in accessed:
            if read and reg.name not in first:
                bytes_read = set().union(*(range(r.offset, r.offset + r.width)
                                           for r, reading, _ in accessed if reading and r.name == reg.name))
                first[reg.name] = (reg.cls, bytes_read)
        for reg, read, written in accessed:
            first.setdefault(reg.name, None)  # written before it was read: not a save
            if written and first[reg.name] is not None:
                kept.setdefault(reg.name, first[reg.name])
    return kept


def preserved_failures(key, kept):
    """What KEY's preserved registers, as its Semantics names them, get wrong
    against KEPT, what the compiler saves and restores where every register
    is clobbered (saved_and_restored's): a register apart, or other bytes of
    it; and the registers both name."""
    semantics = DECODERS[key].SEMANTICS[key]
    table = dict(name if isinstance(name, tuple) else (name, None) for name in semantics.preserved)
    apart = {semantics.stack, semantics.link} | proof.RESERVED[key] | set(UNPROBED.get(key, {})) - set(kept)
    wrong = []
    for name in sorted((set(kept) | set(table)) - apart):
        if name not in table:
            wrong.append(f"the compiler saves and restores {name}, which it leaves out")
        elif name not in kept:
            wrong.append(f"it names {name}, which the compiler neither saves nor restores")
        else:
            cls, bytes_read = kept[name]
            # A condition field is a register of one width, the decoder's.
            width = table[name] or (max(bytes_read) + 1 if cls == records.SPECIAL else semantics.widths.get(cls))
            if bytes_read != set(range(width or 0)):
                wrong.append(f"it keeps {width} bytes of {name}, the compiler bytes {min(bytes_read)} to "
                             f"{max(bytes_read)}")
    return wrong, sorted(set(kept) - apart)


def clobbered_failures(key, kept):
    """What KEY's clobbered registers, as its Semantics says them, get wrong
    against KEPT (saved_and_restored's): the probe clobbers every register
    the machine names (the emulator's map of them) but those set apart, so
    each the compiler does not save is one a callee may change, and each it
    saves one a call keeps. A preserved register a call may change is
    wrong too."""
    semantics = DECODERS[key].SEMANTICS[key]
    table = {name[0] if isinstance(name, tuple) else name for name in semantics.preserved}
    apart = {semantics.stack, semantics.link, semantics.zero} | proof.RESERVED[key] | \
        set(UNPROBED.get(key, {})) - set(kept)
    wrong = []
    for name in sorted((set(emulator_registers.REGISTERS[key]) | set(kept)) - apart | table):
        if semantics.clobbered(name) and (name in kept or name in table):
            wrong.append(f"it says a call may change {name}, which "
                         + ("the compiler saves and restores" if name in kept else "it preserves"))
        elif not semantics.clobbered(name) and name not in kept and name not in table:
            wrong.append(f"it says a call keeps {name}, which the compiler leaves to a callee to change")
    return wrong


def check_preserved(report, key, symbols, instructions):
    """KEY's preserved registers against what this build's compiler saves
    and restores in the probes (preserved_probe.cpp)."""
    kept = {}
    for probe in PROBES:
        parts = function_parts(probe, symbols, instructions, key)
        if not parts:
            report.fail(f"{probe} not found")
            return
        code = decode(parts, key)
        for failure in code.failures:
            report.fail(f"{probe}: {failure}")
        kept.update(saved_and_restored(code.records))
    wrong, agreed = preserved_failures(key, kept)
    where = f"{DECODERS[key].__name__}.py's preserved registers for {key}"
    for text in wrong:
        report.fail(f"{where}, against what the compiler saves where every register is clobbered: {text}")
    if not wrong:
        report.say(f"{where} are those the compiler saves and restores where every register is clobbered: "
                   + ", ".join(agreed))
    where = f"{DECODERS[key].__name__}.py's clobbered registers for {key}"
    wrong = clobbered_failures(key, kept)
    for text in wrong:
        report.fail(f"{where}, against what the compiler leaves to a callee where every register is clobbered: "
                    f"{text}")
    if not wrong:
        report.say(f"{where} are those the compiler leaves to a callee where every register is clobbered")


class Report:
    def __init__(self):
        self.failures = 0

    def fail(self, text):
        print(f"FAIL: {text}")
        self.failures += 1

    @staticmethod
    def say(text):
        print(text)


def check_exports(report, readelf, library, expected, objects):
    exports, set_aside = elf_symbols.exported(readelf, library, objects)
    name = library.rsplit("/", 1)[-1]
    if exports == sorted(set(expected)):
        report.say(f"{name} exports {' '.join(exports)} and nothing else")
    else:
        report.fail(f"{name} exports {' '.join(exports)}, expected {' '.join(sorted(set(expected)))} only")
    if set_aside:
        report.say(
            f"set aside from the exports: {' '.join(set_aside)},"
            " which the linker defined itself: no object linked into the library defines them"
        )


def guarded(readelf, obj):
    """How OBJ's property note marks it as guarding its branch targets
    (x86's IBT, aarch64's BTI), as GNU and LLVM readelf print it, or ""."""
    notes = elf_symbols.run(readelf, "-n", obj, check=True)
    found = re.search(r"(?im)^\s*(?:Properties:\s*)?(x86 feature|aarch64 feature):.*\b(IBT|BTI)\b", notes)
    return f"{found[1]}: {found[2]}" if found else ""


def check_entry_point(report, entry, reference, ours, theirs, optimised, key, guards=""):
    """What the records say of an entry point whatever its reference does,
    and, optimised on 32-bit PowerPC, its cost against the reference's."""
    pads, reference_pads = proof.landing_pad(ours.records, theirs.records, key, guards)
    for failure in theirs.failures + proof.state_written(theirs.records, key) + reference_pads:
        report.fail(f"{reference}: {failure}")
    failures = ours.failures + proof.state_written(ours.records, key) + proof.foreign(ours.records) \
        + proof.beyond_baseline(ours.records, theirs.records, key) + pads
    for failure in failures:
        report.fail(f"{entry}: {failure}")
    if optimised and key == "powerpc" and ours.count > theirs.count:
        report.fail(f"{entry} has {ours.count} instructions, more than the reference's {theirs.count}")
    found = "every instruction decoded, no special or reserved register written, no MMX, x87 or segment register," \
        " nothing beyond the baseline its reference keeps to"
    report.say(f"{entry}: {ours.count} instructions (the reference: {theirs.count}){'' if failures else ', ' + found}")


def check_unwind(report, entry, reference, ours, ranges):
    """Where unwind information covers each part of the reference, it
    covers each part of the entry point too: an unwinder (a debugger, a
    profiler, a C++ exception thrown by a core command) finds its way out."""
    if reference and covered(reference, ranges) == set(reference):
        missing = sorted(set(ours) - covered(ours, ranges))
        if missing:
            report.fail(f"{entry}: no unwind information covers all of {', '.join(missing)}, as it covers the"
                        " reference's code")
        else:
            report.say(f"{entry}: unwind information covers each of its {len(ours)} parts, as the reference's")


def run_machine(report, key, names, theirs, ours, core, element, known, tables):
    """Runs the reference and then the entry point on the abstract machine,
    where its processor's semantics are written: each must prove what
    machine.py says, and the entry point must check a canary wherever the
    reference, under the same flags, does. Where TABLES (unwind.read_tables)
    are given, their rows must agree with the machine (unwind.py)."""
    semantics = getattr(DECODERS[key], "SEMANTICS", {}).get(key)
    reference, entry = names
    if semantics is None:
        report.fail(f"{entry}: no semantics for {key}: the abstract machine cannot run it")
        return None
    needs_canary, flags_calls, flags_slots, chains = False, set(), set(), []
    # The unwind tables are held against the machine once its own proofs
    # hold, so that a fault is named by the rule it breaks first. Where the
    # reference's agree with the machine at every instruction, the entry
    # point's must; where they agree only at its calls (Clang describes no
    # epilogue on some processors), the entry point's must at each call.
    every = True
    for name, code in ((reference, theirs), (entry, ours)):
        how = machine.Run(known, needs_canary=needs_canary, flags_calls=flags_calls, flags_slots=flags_slots,
                          collect=name == reference, chains=chains)
        run = functools.partial(machine.run, semantics, key, code.records, core, element)
        try:
            ended = run(how)
            while tables:
                try:
                    run(replace(how, observe=unwind.observer(tables, key, every)))
                    break
                except unwind.Disagrees:
                    if name != reference or not every:
                        raise
                    every = False
        except machine.Failed as failed:
            report.fail(f"{name} on the abstract machine: {failed}")
            return None
        if name == reference:
            canary = any(checked for _, checked in ended)
        needs_canary = any(checked for _, checked in ended)
        endings = ", ".join(sorted({f"{what}{' after a passed canary check' if checked else ''}"
                                    for what, checked in ended}))
        agrees = f"; its unwind tables agree at {'every instruction' if every else 'each call'}" if tables else ""
        entries = len(machine.entry_points(known, code.records[0].address))
        at = f" from its {entries} entry points" if entries > 1 else ""
        report.say(f"{name}: {len(ended)} paths on the abstract machine{at}, each proven: {endings}{agrees}")
    return canary


def call_entries(key, symbols):
    """Where a direct call reaches each function of the library, by name:
    (its address, its local entry point: 64-bit PowerPC's, past its TOC
    set-up, else the same), one pair for each function of that name."""
    entries = {}
    for s in (s for s in symbols if s.type == "FUNC" and s.defined):
        start = s.value & ~1 if key == "arm" else s.value
        entries.setdefault(s.name, set()).add((start, start + (elf_symbols.local_entry(s) if key == "powerpc64" else 0)))
    return entries


def emulated(report, key, library):
    """The library's segments for the emulator, or None where it cannot
    run: said in one line, and a failure where INDIRECT_REQUIRE_EMULATOR is
    set (scripts/test and CI set it)."""
    if key not in emulator_registers.ENGINES:
        report.fail(f"the emulator has no engine for {key}: add its rows to emulator_registers.py (ENGINES,"
                    " REGISTERS, FLAGS, FRAME_CHAINS), as tests/linkage/README.md says")
        return None
    why = emulator_registers.available(key)
    if why is None:
        return emulator.load_library(library)
    if os.environ.get("INDIRECT_REQUIRE_EMULATOR"):
        report.fail(f"the emulator cannot run: {why}")
    else:
        report.say(f"the emulator is skipped: {why}")
    return None


def writable_content(sections):
    """The writable sections that hold something, whatever their names: a
    NOBITS section of nonzero size (.bss-like) counts too."""
    return sorted(f"{s.name} ({s.type}, {s.size} bytes)" for s in sections if "W" in s.flags and s.size > 0)


def allocated_kinds(sections):
    """The allocated sections' kinds, as (type, flags)."""
    return {(s.type, s.flags) for s in sections if "A" in s.flags}


def check_no_text_relocation(report, readelf, library):
    dynamic = elf_symbols.run(readelf, "-dW", library)
    if re.search(r"\(TEXTREL\)|\(FLAGS\).*\bTEXTREL\b", dynamic):
        report.fail(f"{library.rsplit('/', 1)[-1]} has text relocations (TEXTREL): its code is patched when loaded")
    else:
        report.say("no text relocation in the library")


def stack_note(unit_sections, reference_sections):
    """What the unit's object asks of the stack against the reference's,
    as the linker reads it: its .note.GNU-stack, executable where flagged
    X; an object without one asks for an executable stack on most targets.
    Either makes every process that loads the library run on an executable
    stack (a linker whose own default is one, as MIPS's, gives it to the
    reference too). Returns the failures."""
    def asked(sections):
        notes = [s for s in sections if s.name == ".note.GNU-stack"]
        return notes[0].flags if notes else None
    ours, theirs = asked(unit_sections), asked(reference_sections)
    if ours is not None and "X" in ours:
        return ["the unit's object asks for an executable stack (its .note.GNU-stack is flagged X)"]
    if ours is None and theirs is not None:
        return ["the unit's object has no .note.GNU-stack, which asks for an executable stack, where the"
                " reference's has one"]
    return []


def relocations(readelf, path, sections):
    """Every relocation of an object, of every section, as (the section it
    applies to, type, symbol's name or None, symbol's value, None for an
    indirect function's). readelf names a relocation section by the offset
    it lies at, and that section's header says which section it relocates:
    one it cannot place is an error, never a relocation left out."""
    by_offset = {s.offset: s for s in sections if s.type in ("REL", "RELA")}
    by_index = {s.index: s for s in sections}
    out, target = [], None
    for line in elf_symbols.run(readelf, "-rW", path).splitlines():
        if m := re.match(r"^Relocation section '.*' at offset 0x([0-9a-f]+)", line):
            section = by_offset.get(int(m[1], 16))
            target = by_index.get(str(section.info)) if section else None
            if target is None:
                raise ValueError(f"{path}: no section that {line.strip()} relocates")
        elif target:
            fields = line.split()
            if len(fields) >= 3 and fields[2].startswith("R_"):
                if len(fields) < 5 or fields[4] in "+-":
                    symbol = (None, 0)
                else:  # GNU readelf prints an indirect function's value as its name and "()"
                    symbol = (fields[4], None if fields[3].endswith("()") else int(fields[3], 16))
                out.append((target, fields[2], *symbol))
    return out


def library_stack(readelf, library):
    """What the library's one GNU_STACK program header asks of the stack
    (its flags, E for executable); fails where it has not one."""
    headers = re.findall(r"^\s*GNU_STACK\s.*?\s(R?W?E?)\s+0x[0-9a-f]+$", elf_symbols.run(readelf, "-lW", library),
                         re.M)
    if len(headers) != 1:
        return [f"{library.rsplit('/', 1)[-1]} has {len(headers)} GNU_STACK program headers, not one"]
    if "E" in headers[0]:
        return [f"{library.rsplit('/', 1)[-1]} asks for an executable stack (GNU_STACK {headers[0]}), and the unit's"
                " object, LTO's intermediate code, cannot show that it does not ask for it"]
    return []


def resolved(relocations, symbols, sections):
    """Each relocation as (the kind of section it lies in, as (type,
    flags), its type, what its symbol is): a symbol the object does not
    define by its name, which the linker resolves it by; one it defines by
    what it is, its own function or a place in its own code or data, as the
    symbol's section says (a section's own symbol, a local label), never by
    a label's name, which the compiler numbers as it goes."""
    by_index, by_name = {s.index: s for s in sections}, {s.name: s for s in sections}
    out = set()
    for where, kind, name, value in relocations:
        defined = [s for s in symbols if s.defined and s.name == name and s.value == value]
        if name is None:
            what = "no symbol"
        elif value is None or any(s.type in ("IFUNC", "<OS specific>: 10") for s in defined):
            what = "its own indirect function"
        elif any(s.type == "FUNC" for s in defined):
            what = "its own function"
        elif section := by_index.get(defined[0].section) if defined else by_name.get(name):
            what = f"its own {'code' if 'X' in section.flags else 'data'}"
        else:
            what = name
        out.add(((where.type, where.flags), kind, what))
    return out


def entry_point_spans(section, symbols, key):
    """The bytes of SECTION that the entry points' parts hold, by their
    symbols, as ranges."""
    own = [s for s in symbols if s.section == section.index]
    return [span for fn in elf_symbols.ENTRY_POINTS for span, _ in function_parts(fn, own, [], key).values()]


def pc_thunk_spans(section, symbols, code, key):
    """The functions of SECTION whose code is i686's PIC thunk, which the
    machine runs as what it does wherever an entry point calls it (x86.py's
    _pc_thunk), as ranges of the addresses its two instructions start at.
    GCC gives the thunk's symbol no size."""
    if DECODERS[key] is not x86:
        return []
    spans = []
    for s in (s for s in symbols if s.type == "FUNC" and s.section == section.index):
        thunk = [r for r in code if r.address >= s.value][:2]
        stand_in = types.SimpleNamespace(functions={s.value}, follow=lambda address, count: thunk[:count])
        if thunk and thunk[0].address == s.value and x86._pc_thunk(stand_in, s.value):
            spans.append(range(s.value, thunk[-1].address + 1))
    return spans


def foreign_code(objdump, key, path, sections, symbols):
    """What the object's executable sections hold outside the entry points'
    parts and the code the machine runs as part of them (i686's PIC thunk),
    whatever the sections' names and types: each instruction there that
    is not a no-op (alignment padding), or a section it cannot read, as
    text. Nothing else of the object is run or read by the machine, and
    anything a loader or another function reaches there runs unproven."""
    code = [s for s in sections if "X" in s.flags and s.size]
    names = [s.name for s in code]
    listing, name = {}, None
    for line in elf_symbols.run(objdump, "-d", "-z", "--no-show-raw-insn", path).splitlines():
        if m := re.match(r"^Disassembly of section (\S+):$", line):
            name = m[1]
            listing.setdefault(name, []).append(line)
        elif name:
            listing[name].append(line)
    found = []
    for section in code:
        if names.count(section.name) > 1 or section.name not in listing:
            found.append(f"{section.name} ({section.type}, flags {section.flags}, {section.size} bytes), whose"
                         " code objdump does not show apart")
            continue
        decoded = []
        for ins in read_disassembly("\n".join(listing[section.name]), PROCESSORS[key]):
            try:
                decoded.append(DECODERS[key].decode(ins, key))
            except records.Unknown:
                decoded.append(records.Record(ins.address, "unknown", (), ins.text))
        spans = entry_point_spans(section, symbols, key) + pc_thunk_spans(section, symbols, decoded, key)
        outside = [r for r in decoded if r.op != "nop" and not any(r.address in span for span in spans)]
        if outside:
            found.append(f"{section.name} ({section.type}, flags {section.flags}): {len(outside)} instructions"
                         f" outside its entry points, the first {outside[0].quoted}")
    return found


def check_linked_alone(report, readelf, path):
    """The unit linked into a shared library with nothing but the core
    commands, and no startup files: whatever the build's linker makes an
    initialiser or finaliser of, by the sections' names or types (ld's
    script puts .ctors.* into .init_array), shows there as a section of an
    initialiser's type or a dynamic tag that the loader runs; an IFUNC's
    resolver, which the loader runs too, as an IRELATIVE relocation or an
    IFUNC symbol it defines (STT_GNU_IFUNC, which readelf prints as <OS
    specific>: 10 where the linker marks no GNU ABI; mold marks so the C
    library's memcpy that unoptimised code calls)."""
    name = path.rsplit("/", 1)[-1]
    found = [f"a section {s.name} of type {s.type}" for s in elf_symbols.read_sections(readelf, path)
             if s.type in ("INIT_ARRAY", "FINI_ARRAY", "PREINIT_ARRAY")]
    found += [f"the dynamic tag {m[1]}" for m in re.finditer(
        r"\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)", elf_symbols.run(readelf, "-dW", path))]
    found += sorted({f"a relocation {m[0]}" for m in re.finditer(r"\bR_\w+_IRELATIVE\b",
                                                                elf_symbols.run(readelf, "-rW", path))})
    found += [f"the indirect function {s.name}" for s in elf_symbols.read_symbols(readelf, path)
              if s.defined and s.type in ("IFUNC", "<OS specific>: 10")]
    for what in found:
        report.fail(f"{name}, the unit linked alone, holds {what}: the loader runs the unit's code unproven")
    if not found:
        report.say(f"{name}, the unit linked alone, has no initialiser, finaliser or indirect function")


def check_unit_object(report, readelf, objdump, key, unit, reference, library):
    name = unit.rsplit("/", 1)[-1]
    unit_sections = elf_symbols.read_sections(readelf, unit)
    if not elf_symbols.holds_code(unit_sections):
        report.say(
            f"{name} holds no machine code, only LTO's intermediate code: its symbols and relocations are"
            " not checked; the checks of the linked code above carry the proof"
        )
        # What it asks of the stack reaches the library only.
        for failure in library_stack(readelf, library):
            report.fail(failure)
        return
    reference_symbols = elf_symbols.read_symbols(readelf, reference)
    reference_sections = elf_symbols.read_sections(readelf, reference)
    # What the flags add beside the reference's functions (i686's PC thunk,
    # GCC's LTO marker in its debug information), by what each symbol is:
    # the unit may define the like, never a name of the reference's as such.
    own = {f"reference_gl{kind}TransposeMatrix{t}ARB" for kind in ("Load", "Mult") for t in "fd"}
    defined = {elf_symbols.kind(s, reference_sections) for s in reference_symbols
               if s.defined and s.bind != "LOCAL" and s.name not in own}
    referred = {s.name for s in reference_symbols if not s.defined} - set(elf_symbols.CORE_COMMANDS)
    unit_symbols = elf_symbols.read_symbols(readelf, unit)
    found, failures = elf_symbols.check_unit_object(
        unit_symbols, unit_sections, defined, referred, "as the reference's object does"
    )
    for line in found:
        report.say(line)
    for line in failures:
        report.fail(line)
    for failure in stack_note(unit_sections, reference_sections):
        report.fail(failure)
    if writable := writable_content(unit_sections):
        report.fail(f"the unit's object holds writable data: {', '.join(writable)}")
    beyond = allocated_kinds(unit_sections) - allocated_kinds(reference_sections)
    for kind, flags in sorted(beyond):
        named = " ".join(s.name for s in unit_sections if (s.type, s.flags) == (kind, flags))
        report.fail(f"the unit's object holds {named} ({kind}, flags {flags}), a kind of section the reference's"
                    " does not")
    if not writable and not beyond:
        report.say("the unit's object holds no writable data and no kind of section the reference's does not")

    for text in foreign_code(objdump, key, unit, unit_sections, unit_symbols):
        report.fail(f"the unit's object holds code that no entry point's parts hold: {text}")

    # Every relocation of every section, by the kind of section it lies in,
    # whether the section is marked to be loaded or not (ld loads .ctors.*
    # into .init_array all the same): a pointer to the unit's code in data
    # is not of the reference's kinds, while debug information refers to
    # the code as the reference's does. MIPS sets up its GOT pointer from
    # the function's own address.
    ours = resolved(relocations(readelf, unit, unit_sections), unit_symbols, unit_sections)
    theirs = resolved(relocations(readelf, reference, reference_sections), reference_symbols, reference_sections)
    code = sorted((t, s) for (_, flags), t, s in ours if "X" in flags)
    for core in elf_symbols.CORE_COMMANDS:
        if not any(s == core for _, s in code):
            report.fail(f"the unit's code has no relocation for {core}")
    beyond = sorted(ours - theirs)
    if beyond:
        report.fail("the unit's object is relocated beyond what the reference's is: " + ", ".join(
            f"{t} {s} in a section ({kind}, flags {flags or 'none'})" for (kind, flags), t, s in beyond))
    else:
        report.say("the unit's object is relocated only as the reference's is, in every section; its code: "
                   + ", ".join(f"{t} {s}" for t, s in code))


def main(argv):
    if len(argv) < 10 or "--linked" not in argv[9:]:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    readelf, objdump, library, unit, reference, alone, processor_name = argv[1:8]
    expected, linked = argv[8:argv.index("--linked")], argv[argv.index("--linked") + 1:]
    if why := unknown_processor(processor_name):
        print(f"FAIL: {why}")
        print("linkage: 1 checks failed")
        return 1
    key = next(key for pattern, key in ALIASES if re.fullmatch(pattern, processor_name))
    report = Report()

    check_exports(report, readelf, library, expected, [unit, reference, *linked])
    symbols = elf_symbols.read_symbols(readelf, library)
    optimised = any("indirect_probe_optimised" in s.name for s in symbols)
    if optimised:
        report.say("built optimised: checking the instruction count too")
    else:
        report.say("built without optimisation: not checking the instruction count")

    instructions = disassemble(objdump, library, PROCESSORS[key])
    check_preserved(report, key, symbols, instructions)
    sections = elf_symbols.read_sections(readelf, library)
    plts = plt_ranges(sections)
    memory = library_memory(readelf, library)
    ranges = unwind_ranges(readelf, library)
    tables = unwind.read_tables(readelf, library)
    order = {ins.address: n for n, ins in enumerate(instructions)}
    segments = emulated(report, key, library)
    guards = guarded(readelf, reference)

    def follow(address, count=4):
        """The first COUNT records of the library's code from ADDRESS on, as
        far as they decode (a PLT entry's)."""
        out = []
        for ins in instructions[order[address]:order[address] + count] if address in order else []:
            try:
                out.append(DECODERS[key].decode(ins, key))
            except records.Unknown:
                break
        return out
    functions = {s.value & ~1 if key == "arm" else s.value: s.name for s in symbols if s.type == "FUNC" and s.defined}
    entries = call_entries(key, symbols)
    # What the machine may know of the library: its GOT slots and words,
    # its functions and sections by address, its PLT, the code at an
    # address (a PLT stub's), and the GOT's address, which i686's %ebx must
    # hold at a call through the PLT.
    known = machine.Library(slots=memory[0], words=memory[1], functions=functions, entries=entries,
                            sections={s.name: s.address for s in sections}, follow=follow, plts=plts,
                            got=next((s.value for s in symbols if s.name == "_GLOBAL_OFFSET_TABLE_" and s.defined),
                                     None),
                            symbols={s.name: s.value for s in symbols if s.defined})
    for kind in ("Load", "Mult"):
        for t in "fd":
            entry = f"__indirect_gl{kind}TransposeMatrix{t}ARB"
            names = (f"reference_gl{kind}TransposeMatrix{t}ARB", entry)
            parts = [function_parts(fn, symbols, instructions, key) for fn in names]
            if not all(parts):
                for fn, found in zip(names, parts):
                    if not found:
                        report.fail(f"{fn} not found")
                continue
            theirs, ours = (decode(p, key) for p in parts)
            check_unwind(report, entry, *parts, ranges)
            proven = tables if covered(parts[0], ranges) == set(parts[0]) and key in unwind.PROVEN else None
            check_entry_point(report, entry, names[0], ours, theirs, optimised, key, guards)
            core, element = f"__indirect_gl{kind}Matrix{t}", 4 if t == "f" else 8
            canary = run_machine(report, key, names, theirs, ours, core, element, known, proven)
            if canary is not None and segments:
                emulator.check(report, key, DECODERS[key].SEMANTICS[key], names, (theirs, ours), core, element,
                               known, segments, canary)

    check_no_text_relocation(report, readelf, library)
    check_unit_object(report, readelf, objdump, key, unit, reference, library)
    check_linked_alone(report, readelf, alone)

    if report.failures:
        print(f"linkage: {report.failures} checks failed")
        return 1
    print("linkage: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
