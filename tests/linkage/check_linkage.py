#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""check_linkage.py READELF OBJDUMP LIBRARY UNIT_OBJECT REFERENCE_OBJECT PROCESSOR EXPORT...

Checks the linked code of the four entry points with the target's tools, GNU
binutils or LLVM's alike, against the code of a reference built into the
same library with the same flags (tests/linkage_reference.cpp): the same
transposition as plain copies, a null test and one call. What the reference
does beyond that is the flags' own (a stack protector's canary and failure
call, a GOT pointer for it), and an entry point must do the same: no more,
and no less. An entry point's code is all of its parts, the function and
whatever the compiler split off from it (NAME.cold, NAME.part.0). On every
build:
  - the library's dynamic symbol table defines the EXPORT names and nothing
    else, but for the symbols that the linker defines itself;
  - each entry point calls its core command once, directly, and makes no
    other call than those its reference makes: a call or a branch out of the
    entry point (a tail call) alike, direct, through the PLT, through the GOT
    or to the library's own code;
  - it sets up a GOT pointer, and reaches global data, where its reference
    does and nowhere else;
  - it has no backward branch that its reference does not have;
  - the unit's object defines the four entry points and refers to the four
    core commands, all hidden, holds no data, and refers to nothing else
    that the reference's object does not (an object of LTO's intermediate
    code holds no machine code, and is said to);
  - on 32-bit PowerPC, the unit's calls to the core commands are relocated
    R_PPC_LOCAL24PC (GCC) or R_PPC_REL24 (Clang), never R_PPC_PLTREL24, and
    the unit refers to the GOT or the PLT only as the reference does.
When the library was optimised (it holds the local symbol
indirect_probe_optimised), also, on 32-bit PowerPC, no more instructions
than the reference. Exit status 77 (skipped) on a processor whose
instructions it does not know.
"""

import re
import sys
from collections import Counter
from dataclasses import dataclass, field

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import elf_symbols  # noqa: E402 (after the line above)


@dataclass(frozen=True)
class Processor:
    """How a processor's instructions read in a disassembly. Each pattern is
    matched against "MNEMONIC OPERANDS"; calls and branches against the
    mnemonic alone."""

    calls: str
    # Every branch, direct or indirect, conditional or not; one whose target
    # is outside the entry point leaves it (a tail call).
    branches: str
    # The indirect branches that return, or do nothing.
    returns: str
    # Sets up a GOT pointer (beside a call to the function itself, Clang's
    # way on PowerPC).
    got_setup: str = r"(?!)"
    # Reaches global data: relative to the code, to the GOT pointer or to the
    # TOC, wherever the compiler keeps its addresses.
    global_data: str = r"(?!)"
    # Loads the target of an indirect call from a GOT slot; its group is the
    # slot's offset, which names the function called (MIPS calls through the
    # GOT without a PLT).
    got_load: str = r"(?!)"
    ppc32: bool = False


X86_BRANCHES = r"j[a-z]+"
X86_RETURNS = r"^(ret[lq]?|repz ret[lq]?)\b"
POWERPC_CALLS = r"bl|bla|blrl|bctrl"
POWERPC_BRANCHES = r"b[a-z]*[+-]?"  # after the calls: every b... is a branch
POWERPC_RETURNS = r"^b[a-z]*lr[+-]?\b"
PROCESSORS = {
    "x86_64": Processor(calls=r"callq?", branches=X86_BRANCHES, returns=X86_RETURNS, global_data=r"\(%rip\)"),
    "i686": Processor(
        calls=r"calll?",
        branches=X86_BRANCHES,
        returns=X86_RETURNS,
        got_setup=r"^calll? .*<__x86\.get_pc_thunk\.",
    ),
    "aarch64": Processor(
        calls=r"blr?|blraa|blrab",
        branches=r"b|b\.[a-z]+|bc\.[a-z]+|cbn?z|tbn?z|br|braa|brab",
        returns=r"^ret(aa|ab)?\b",
        global_data=r"^adrp? ",
    ),
    "arm": Processor(
        calls=r"blx?(\.[nw])?",
        branches=r"(b|bx)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?(\.[nw])?|cbn?z",
        returns=r"^bx[a-z.]* lr$",
        global_data=r"\[pc",
    ),
    "powerpc": Processor(
        calls=POWERPC_CALLS,
        branches=POWERPC_BRANCHES,
        returns=POWERPC_RETURNS,
        got_setup=r"^bcl ",
        # The GOT pointer is r30, GCC's and Clang's: a load from it, or an
        # address computed from it, reaches the GOT (.got2) and through it
        # global data.
        global_data=r"\(r?30\)$|^addis? r?(?!30,)\d+, ?r?30,",
        ppc32=True,
    ),
    "powerpc64": Processor(
        calls=POWERPC_CALLS,
        branches=POWERPC_BRANCHES,
        returns=POWERPC_RETURNS,
        got_setup=r"^addis r?2, ?r?12,",
        global_data=r"^addis r?\d+, ?r?2,|\(r?2\)$",
    ),
    "riscv64": Processor(
        calls=r"call|jal|jalr",
        branches=r"j|jr|tail|c\.j|c\.jr|b[a-z]+",
        returns=r"^(ret|c?\.?jr ra)$",
        global_data=r"^auipc ",
    ),
    "s390x": Processor(
        calls=r"brasl|bras|basr|bas",
        branches=r"j[a-z]*|b|bc|bcr|br[a-z]*|bi[a-z]*",
        # bcr 0 is a no-op.
        returns=r"^(br %r14|bcr 15, ?%r14|bcr 0,.*)$",
        global_data=r"^larl ",
    ),
    "mips64": Processor(
        calls=r"jal|jalr|jalrc|bal|balc|jialc",
        branches=r"b|b[a-z]+|j|jr|jrc|jr\.hb|jic",
        returns=r"^(jr|jrc|jr\.hb) ra$",
        got_setup=r"^(lui gp,|daddu gp, ?gp, ?t9)",
        global_data=r"\(gp\)",
        got_load=r"^ld t9, ?(-?\d+)\(gp\)$",
    ),
}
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
PLT_SECTIONS = {".plt", ".plt.got", ".plt.sec", ".iplt", ".glink", ".MIPS.stubs"}
PADDING = re.compile(r"^(nop[a-z]*|int3|data16|cs)\b|^xchg %ax, ?%ax$|^bcr 0,")
# A resolved target: "0x1310 <name>" (LLVM) or "1310 <name>" (GNU).
TARGET = re.compile(r"(?:0x)?([0-9a-f]+) <([^>+]+)(?:\+0x[0-9a-f]+)?>")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")


@dataclass(frozen=True)
class Instruction:
    address: int
    mnemonic: str
    operands: str

    @property
    def text(self):
        return re.sub(r"\s+", " ", f"{self.mnemonic} {self.operands}").strip()


def disassemble(objdump, library):
    """Every instruction of LIBRARY, in order. A function is read by its
    symbol's address and size, not by the labels objdump starts a block at:
    GCC's LTO leaves local labels of its own inside functions."""
    lines = elf_symbols.run(objdump, "-d", "--no-show-raw-insn", library).splitlines()
    return [Instruction(int(m[1], 16), m[2], m[3]) for m in map(INSTRUCTION.match, lines) if m]


def function_parts(fn, symbols, instructions, thumb):
    """The parts of function FN, the function and whatever the compiler
    split off from it, each as its instructions less the alignment padding
    at its end. On ARM a Thumb function's address has its lowest bit set."""
    parts = {}
    for s in symbols:
        if s.type == "FUNC" and s.defined and s.size and (s.name == fn or s.name.startswith(fn + ".")):
            start = s.value & ~1 if thumb else s.value
            code = [i for i in instructions if start <= i.address < start + s.size]
            while code and PADDING.search(code[-1].text):
                code.pop()
            parts[s.name] = (range(start, start + s.size), code)
    return parts


def plt_ranges(sections):
    return [range(s.address, s.address + s.size) for s in sections if s.name in PLT_SECTIONS]


@dataclass
class Code:
    """What an entry point, or a reference, does: its instruction count,
    what each call or branch out of it reaches, the first instruction that
    sets up a GOT pointer and the first that reaches global data, and its
    backward branches."""

    count: int = 0
    calls: list = field(default_factory=list)
    got: str = ""
    data: str = ""
    backward: list = field(default_factory=list)


def got_names(readelf, library):
    """The functions named by the GOT slots that MIPS calls through, by the
    slot's offset from the GOT pointer ("-32616"), from readelf -A."""
    names = {}
    for line in elf_symbols.run(readelf, "-A", library).splitlines():
        if m := re.match(r"^\s*[0-9a-f]+\s+(-?\d+)\(gp\)\s+[0-9a-f]+\s+[0-9a-f]+\s+\S+\s+\S+\s+(\S+)$", line):
            names[m[1]] = m[2]
    return names


def analyse(parts, processor, plts, slots):
    result = Code(count=sum(len(code) for _, code in parts.values()))
    slot = None

    def reached(target, raw_name, instruction):
        name = re.sub(r"\$plt$", "", raw_name.split("@")[0])
        if "*" in instruction.operands:
            return f"{name} through the GOT"
        stub = "@plt" in raw_name or "plt_call." in name or "plt_pic32." in name
        if stub or any(target in r for r in plts):
            return re.sub(r".*plt_(call|pic32)\.", "", name) + " through the PLT"
        return name

    for span, code in parts.values():
        for ins in code:
            text = ins.text
            if not result.got and re.search(processor.got_setup, text):
                result.got = text
            if m := re.search(processor.got_load, text):
                slot = m[1]
            target = TARGET.search(ins.operands)
            address = int(target[1], 16) if target else None
            inside = target and any(address in other for other, _ in parts.values())
            if re.fullmatch(processor.calls, ins.mnemonic):
                if not target:
                    name = slots.get(slot)
                    result.calls.append(f"{name} through the GOT" if name else "an indirect call")
                elif address in span:
                    result.calls.append("a call to itself")
                    result.got = result.got or f"{ins.mnemonic} to itself"
                else:
                    result.calls.append(reached(address, target[2], ins))
                continue
            if re.fullmatch(processor.branches, ins.mnemonic):
                if target and not inside:
                    result.calls.append(reached(address, target[2], ins) + ", as a tail call")
                elif not target and not re.search(processor.returns, text):
                    result.calls.append(f"an indirect branch ({text})")
            elif not result.data and re.search(processor.global_data, text):
                result.data = text
            if target and address in span and address <= ins.address:
                result.backward.append(f"{ins.address:x} -> {address:x}")
    return result


def multiset_minus(a, b):
    return sorted((Counter(a) - Counter(b)).elements())


class Report:
    def __init__(self):
        self.failures = 0

    def fail(self, text):
        print(f"FAIL: {text}")
        self.failures += 1

    @staticmethod
    def say(text):
        print(text)


def check_exports(report, readelf, library, expected):
    exports, set_aside = elf_symbols.exported(readelf, library)
    name = library.rsplit("/", 1)[-1]
    if exports == sorted(set(expected)):
        report.say(f"{name} exports {' '.join(exports)} and nothing else")
    else:
        report.fail(f"{name} exports {' '.join(exports)}, expected {' '.join(sorted(set(expected)))} only")
    if set_aside:
        report.say(
            f"set aside from the exports: {' '.join(set_aside)},"
            " which the linker defines itself in the libraries it links"
        )


def check_entry_point(report, entry, ours, theirs, core, optimised, processor):
    """Compares an entry point's code with its reference's."""
    found = []
    own = ours.calls.count(core)
    cores = sum(1 for c in ours.calls if c.startswith("__indirect_"))
    if own == 1 and cores == 1:
        found.append(f"calls {core} once, directly")
    else:
        report.fail(
            f"{entry} reaches core commands {cores} times and calls {core} directly {own} times,"
            f" not {core} once:"
            f" {', '.join(ours.calls) or 'no call'}"
        )
    our_others = multiset_minus(ours.calls, [core])
    their_others = multiset_minus(theirs.calls, [core])
    extra = multiset_minus(our_others, their_others)
    missing = multiset_minus(their_others, our_others)
    if extra:
        report.fail(f"{entry} calls {'; '.join(extra)}, which the reference does not")
    if missing:
        report.fail(f"{entry} does not call {'; '.join(missing)}, which the reference does, for the flags")
    flags_calls = multiset_minus(their_others, missing)
    if flags_calls:
        calls = ", ".join(flags_calls)
        found.append(f"set aside as the flags': {calls} (the reference makes the same calls)")

    for verb, thing, none, too, mine, reference in (
        ("sets up", "a GOT pointer", "no GOT pointer", "sets one up too", ours.got, theirs.got),
        ("reaches", "global data", "no global data", "reaches it too", ours.data, theirs.data),
    ):
        if mine and not reference:
            report.fail(f"{entry} {verb} {thing} ({mine}), which the reference does not")
        elif reference and not mine:
            report.fail(f"{entry} {verb} {none}, where the reference does, for the flags ({reference})")
        elif mine:
            found.append(f"set aside as the flags': {thing} ({mine}; the reference {too})")

    if ours.backward and not theirs.backward:
        report.fail(f"{entry} branches backward: {', '.join(ours.backward)}")
    elif not ours.backward:
        found.append("no backward branch")
    else:
        found.append("set aside as the flags': backward branches, as in the reference")
    if optimised and processor.ppc32 and ours.count > theirs.count:
        report.fail(f"{entry} has {ours.count} instructions, more than the reference's {theirs.count}")
    report.say(f"{entry}: {ours.count} instructions (the reference: {theirs.count}), {'; '.join(found)}")


def holds_code(sections):
    return any(s.name.startswith(".text") and s.type == "PROGBITS" and s.size > 0 for s in sections)


def data_sections(sections):
    """The names of the allocated sections with content that hold neither
    code, nor unwinding tables, nor notes."""
    return {
        s.name
        for s in sections
        if "A" in s.flags and "X" not in s.flags and s.size > 0 and s.type != "NOTE"
        and not s.name.startswith((".eh_frame", ".note", ".gcc_except_table"))
    }


def code_relocations(readelf, path):
    """The relocations of an object's code, as (type, symbol). Debug
    information refers to the core commands too, by address, so only the
    code's relocations count."""
    relocations, in_code = [], False
    for line in elf_symbols.run(readelf, "-rW", path).splitlines():
        if line.startswith("Relocation section"):
            in_code = re.search(r"'\.rela?\.text", line) is not None
        elif in_code:
            fields = line.split()
            if len(fields) >= 5 and fields[2].startswith("R_"):
                relocations.append((fields[2], fields[4]))
    return relocations


def check_unit_object(report, readelf, unit, reference, processor):
    name = unit.rsplit("/", 1)[-1]
    unit_sections = elf_symbols.read_sections(readelf, unit)
    if not holds_code(unit_sections):
        report.say(
            f"{name} holds no machine code, only LTO's intermediate code: its symbols and relocations are"
            " not checked; the checks of the linked code above carry the proof"
        )
        return
    reference_symbols = elf_symbols.read_symbols(readelf, reference)
    defined = {s.name for s in reference_symbols if s.defined and s.bind != "LOCAL"}
    referred = {s.name for s in reference_symbols if not s.defined} - set(elf_symbols.CORE_COMMANDS)
    unit_symbols = elf_symbols.read_symbols(readelf, unit)
    found, failures = elf_symbols.check_unit_object(
        unit_symbols, unit_sections, defined, referred, "as the reference's object does"
    )
    for line in found:
        report.say(line)
    for line in failures:
        report.fail(line)
    reference_sections = elf_symbols.read_sections(readelf, reference)
    beyond = sorted(data_sections(unit_sections) - data_sections(reference_sections))
    if beyond:
        report.fail(f"the unit's object holds data, in {' '.join(beyond)}, which the reference's does not")

    if not processor.ppc32:
        return
    relocations = code_relocations(readelf, unit)
    for core in elf_symbols.CORE_COMMANDS:
        types = sorted({t for t, s in relocations if s == core})
        if types in (["R_PPC_LOCAL24PC"], ["R_PPC_REL24"]):
            report.say(f"calls to {core} relocated as {types[0]}")
        else:
            report.fail(
                f"calls to {core} relocated as {' '.join(types) or 'nothing'},"
                " not R_PPC_LOCAL24PC or R_PPC_REL24 alone"
            )
    got_or_plt = re.compile(r"^R_PPC_(REL16|PLTREL24|GOT)")
    ours = sorted({r for r in relocations if got_or_plt.match(r[0])})
    theirs = {r for r in code_relocations(readelf, reference) if got_or_plt.match(r[0])}
    beyond = " ".join(f"{t} {s}" for t, s in ours if (t, s) not in theirs)
    if beyond:
        report.fail(f"the unit refers to the GOT or the PLT beyond what the reference does: {beyond}")
    elif not ours:
        report.say("the unit refers to neither the GOT nor the PLT")
    else:
        listed = " ".join(f"{t} {s}" for t, s in ours)
        report.say(f"the unit refers to the GOT or the PLT only as the reference does, for the flags:"
                   f" {listed}")


def main(argv):
    if len(argv) < 8:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    readelf, objdump, library, unit, reference, processor_name = argv[1:7]
    expected = argv[7:]
    key = next((key for pattern, key in ALIASES if re.fullmatch(pattern, processor_name)), None)
    if key is None:
        print(f"skipped: no call, PLT or GOT patterns for processor '{processor_name}'")
        return 77
    processor = PROCESSORS[key]
    report = Report()

    check_exports(report, readelf, library, expected)
    symbols = elf_symbols.read_symbols(readelf, library)
    optimised = any("indirect_probe_optimised" in s.name for s in symbols)
    if optimised:
        report.say("built optimised: checking the instruction count too")
    else:
        report.say("built without optimisation: not checking the instruction count")

    instructions = disassemble(objdump, library)
    plts = plt_ranges(elf_symbols.read_sections(readelf, library))
    slots = got_names(readelf, library)
    for kind in ("Load", "Mult"):
        for t in "fd":
            entry = f"__indirect_gl{kind}TransposeMatrix{t}ARB"
            names = (f"reference_gl{kind}TransposeMatrix{t}ARB", entry)
            parts = [function_parts(fn, symbols, instructions, key == "arm") for fn in names]
            if not all(parts):
                for fn, found in zip(names, parts):
                    if not found:
                        report.fail(f"{fn} not found")
                continue
            theirs, ours = (analyse(p, processor, plts, slots) for p in parts)
            core = f"__indirect_gl{kind}Matrix{t}"
            check_entry_point(report, entry, ours, theirs, core, optimised, processor)

    check_unit_object(report, readelf, unit, reference, processor)

    if report.failures:
        print(f"linkage: {report.failures} checks failed")
        return 1
    print("linkage: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
