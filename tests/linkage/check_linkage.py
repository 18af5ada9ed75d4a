#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""check_linkage.py READELF OBJDUMP LIBRARY UNIT_OBJECT REFERENCE_OBJECT PROCESSOR EXPORT...

Checks the linked code of the four entry points with the target's tools, GNU
binutils or LLVM's alike, against the code of a reference built into the
same library with the same flags (tests/linkage/linkage_reference.cpp): the
same transposition as plain copies, a null test and one call. What the
reference does beyond that is the flags' own (a stack protector's canary and
failure call, a GOT pointer for it, endbr64), and an entry point may do the
same, no more. An entry point's code is all of its parts, the function first
and then whatever the compiler split off from it (NAME.cold, NAME.part.0).
On every build:
  - every instruction of every part is a pure move of that processor's
    table (a load, a store, a register move, a shuffle or lane move the
    transposition is built from), or a form the reference has as often or
    more: a call by what it reaches, a branch, a compare, a return through
    the link register, stack, frame, GOT or TOC set-up, an address relative
    to the code, the GOT, the TOC, the thread pointer or a segment (kept in
    the form). x86 prefixes are read with the instruction they precede.
    Anything else fails: an unknown instruction, an indirect branch that is
    not the return, a branch backward from any part into any other;
  - a move is pure only where no input picks its address (register_kinds:
    what each register holds, the stack, the matrix's pointer, a constant or
    data): its base is the stack, at or above its pointer, or the matrix,
    read and within its 16 elements, and it has no index but a constant.
    Another is a form with the reason kept in it; so is arithmetic on data;
  - every part ends in a return, an unconditional branch, or a call that the
    reference ends a part with too, and each entry point returns;
  - each entry point calls its core command once, directly, and makes every
    call its reference makes;
  - the library's dynamic symbol table defines the EXPORT names and nothing
    else, but for the symbols that the linker defines itself; the library
    has no text relocation;
  - the unit's object defines the four entry points and refers to the four
    core commands, all hidden, holds no writable section with content and no
    kind of allocated section (type, flags) beyond the reference's, refers to
    nothing else that the reference's object does not, and its code's
    relocations are (type, symbol) kinds of the reference's code (an object
    of LTO's intermediate code holds no machine code, and is said to).
When the library was optimised (it holds the local symbol
indirect_probe_optimised), also, on 32-bit PowerPC, no more instructions
than the reference; when it was not, the address arithmetic and constants
that -O0 keeps for every element are set aside, named (arithmetic on data is
never address arithmetic). Exit status 77
(skipped) on a processor whose instructions it does not know.
"""

import re
import sys
from collections import Counter
from dataclasses import dataclass, field

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import arm  # noqa: E402 (after the line above)
import elf_symbols  # noqa: E402
import machine  # noqa: E402
import mips  # noqa: E402
import powerpc  # noqa: E402
import proof  # noqa: E402
import records  # noqa: E402
import register_kinds  # noqa: E402
import riscv  # noqa: E402
import s390x  # noqa: E402
import x86  # noqa: E402

# Each processor's decoder: every instruction as a typed record, or Unknown.
DECODERS = {"x86_64": x86, "i686": x86, "aarch64": arm, "arm": arm, "powerpc": powerpc, "powerpc64": powerpc,
            "riscv64": riscv, "s390x": s390x, "mips64": mips}


@dataclass(frozen=True)
class Processor:
    """What each instruction of a processor is, as a disassembly prints it
    ("MNEMONIC OPERANDS", one space after each comma). Every instruction of
    an entry point is a pure move, or a form counted against the reference,
    or it fails: what no pattern below knows is never let through."""

    # Copies bits unchanged between memory and registers, or between
    # registers, in the forms the transposition is built from (loads,
    # stores, register moves, lane shuffles, and the zero or mask a lane is
    # packed into); only where no address below is involved.
    moves: str
    # The other kinds of instruction an entry point may hold, as often as its
    # reference holds the same form: compares, stack and frame set-up, GOT
    # or TOC set-up, the stack protector's canary, constants.
    forms: str
    calls: str  # mnemonics
    branches: str  # mnemonics: every branch, direct or not; after the calls
    # The processor's return through its link register, in full.
    returns: str
    # An instruction after which nothing of the part runs: an unconditional
    # return, or an unconditional branch (which must stay inside the
    # entry point), in full.
    ends: str
    # Does nothing: padding, or a slot kept free for the linker.
    noops: str
    # An address that is not the stack's or the matrix's: relative to the
    # code, the GOT pointer or the TOC, the thread pointer or a segment, or
    # absolute. Such an instruction is never a move, but a form whose
    # address (the part matched by `kept`) counts.
    special: str
    kept: str
    # The registers that stand for any other in a form (register allocation
    # differs between the unit and the reference), and a comment's start.
    registers: str
    comment: str = r"\s#.*$"
    # Unoptimised code computes each address, and keeps each constant, on
    # its own: these forms are not counted where the compiler did not
    # optimise.
    addressing: str = r"(?!)"
    # Fills a register (its group) with an address relative to the code; an
    # instruction reading that register, until something else writes it,
    # reads it as "%got": it is never a move, and its offset counts.
    addresses: str = r"(?!)"
    # The mnemonics that do not write their first operand (stores,
    # compares), where every other one does (all but x86's AT&T syntax).
    reads_first: str = r"(?!)"
    # Registers written as numbers, with the position of each operand
    # deciding (LLVM's PowerPC syntax).
    numbered: bool = False
    # Loads the target of an indirect call from a GOT slot; its group is the
    # slot's offset, which names the function called (MIPS calls through the
    # GOT without a PLT).
    got_load: str = r"(?!)"
    # Where two 32-bit words are packed into one 64-bit register by an
    # instruction that combines bits (riscv64's and and or, s390x's rosbg):
    # the key of LANES, which says whether the halves are kept apart.
    lanes: str = ""
    att: bool = False  # x86's AT&T syntax: prefixes, the destination last
    ppc32: bool = False
    delay_slot: bool = False  # the instruction after a branch runs before it (MIPS)


X86_PREFIXES = {"ds", "cs", "ss", "es", "fs", "gs", "notrack", "bnd", "rep", "repz", "repe", "repnz", "repne",
                "lock", "data16", "data32", "addr16", "addr32", "xacquire", "xrelease"}
X86_NARROW = r"%([abcd][lhx]|[sd]il?|[sb]pl?|r\d+[bwl])\b"
# A segment register is no data: moved, it is a form.
X86_SEGMENT = r"%[c-gs]s\b(?!:)"
X86_MOVES = (
    rf"^(?!.*{X86_NARROW})(?!.*{X86_SEGMENT})("
    r"(mov[lq]?|movd|movap[sd]|movup[sd]|movs[sd]|movhp[sd]|movlp[sd]|movlhps|movhlps|movdq[au]"
    r"|unpck[lh]p[sd]|punpck[lh](dq|qdq)) [^$]+"
    r"|(shufp[sd]|pshufd) \$(0x[0-9a-f]+|\d+), [^$]+"
    r"|(pxor|xorp[sd]) (?P<zeroed>%xmm\d+), ?(?P=zeroed)"  # a zeroed lane
    r")$"
)
X86_FORMS = r"(add|sub|lea|push|pop|leave|test|cmp|xor|or|and|mov)[lqw]?|movabs|endbr(32|64)"
X86 = dict(
    moves=X86_MOVES,
    forms=X86_FORMS,
    branches=r"j[a-z]+",
    returns=r"^ret[lq]?$",
    ends=r"^(ret[lq]?|jmp[lq]? <itself>)$",
    noops=r"^(nop[wl]?|xchg %ax, ?%ax)\b",
    # Narrow registers stay as they are: a byte is no element.
    registers=rf"(?!{X86_NARROW})%(?!rsp\b|esp\b|rbp\b|ebp\b|rip\b|[cdefgs]s\b|got\b)[a-z]+\d*[a-z]*",
    addressing=r"^(add[lq]? \$N, R|lea[lq]? N\((R|%[re]bp)\), R|mov[lq]? \$N, N\(%[re]bp\))$",
    att=True,
)
# A PowerPC load or store: "lwz 9, 8(1)" or "lwz r9,8(r1)".
PPC_CALLS = r"bl|bla|blrl|bctrl|bcl"
PPC_BRANCHES = r"b[a-z]*[+-]?"
PPC_RETURNS = r"^b(eq|ne|lt|gt|le|ge|so|ns)?lr[+-]?( (cr)?\d+)?$"
PPC_FORMS = (r"stwu|stdu|mflr|mtlr|mfcr|mtcr|addi|addis|add|subf\.?|cmpw|cmplw|cmpwi|cmplwi|cmpd|cmpld|cmpdi"
             r"|cmpldi|mr\.|li|lis|xor\.?|or\.?|ori|lwz|stw|ld|std")
PPC_MOVES = (r"^((lwz|stw|lfd|stfd|ld|std) [rf]?\d+, ?-?\d*\(r?\d+\)|(lxvd2x|stxvd2x) vs\d+, r\d+, r\d+"
             r"|mr [rf]?\d+, ?[rf]?\d+)$")
PPC = dict(
    calls=PPC_CALLS,
    branches=PPC_BRANCHES,
    returns=PPC_RETURNS,
    ends=r"^(blr|b <itself>)$",
    forms=PPC_FORMS,
    noops=r"^nop$",
    special=r"%r",  # powerpc_text marks the special registers so
    kept=r"-?\d+\(%r\d+\)|<[^>]*>",
    registers=r"(?!)",
    comment=r"(?!)",
    addressing=r"^(addi R, R, N|li R, N)$",
    numbered=True,
)
RISCV_REG = r"(a[0-7]|t[0-6]|s\d|s1[01]|ra|f[ast]\d+)"
PROCESSORS = {
    "x86_64": Processor(calls=r"call[q]?", special=r"%rip|%[fg]s:", kept=r"%[fg]s:-?0x[0-9a-f]+|<[^>]*>",
                        **X86),
    "i686": Processor(
        calls=r"call[l]?",
        # %got: the register that __x86.get_pc_thunk gave the code's address,
        # as long as nothing else writes it; an operand that is a bare number
        # is an absolute address.
        special=r"%got\b|%[fg]s:|(^[a-z]+ |, ?)(%[a-z]s:)?-?0x[0-9a-f]+(,|$)",
        kept=r"%[fg]s:-?0x[0-9a-f]+|-?0x[0-9a-f]*\(%got[,)]|(?<![$\w])-?0x[0-9a-f]+(?=,|$)",
        **X86,
    ),
    "aarch64": Processor(
        moves=r"^((ldr|str|ldur|stur) [xwdqs]\d+|(ldp|stp) [xwdqs]\d+, [xwdqs]\d+), \[(x\d+|sp)[^\]]*\]!?(, #-?\d+)?$"
              r"|^mov (x\d+|sp), (x\d+|sp)$|^(zip[12]|uzp[12]|trn[12]) (v\d+\.(2s|4s|2d)(, )?){3}$",
        forms=r"add|sub|subs|cmp|tst|eor|mov|movk|stp|ldp|str|ldr|adrp|adr|mrs|paciasp|autiasp|pacibsp|autibsp"
              r"|bti|csel|cset",
        calls=r"blr?|blraa|blrab",
        branches=r"b|b\.[a-z]+|bc\.[a-z]+|cbn?z|tbn?z|br|braa|brab|ret|retaa|retab",
        returns=r"^(ret( x30)?|reta[ab])$",
        ends=r"^(ret( x30)?|reta[ab]|b <itself>)$",
        noops=r"^nop$",
        special=r"^adrp? |\[pc|tpidr|^ldr \w+, [0-9a-f]+ <|%got",
        kept=r"<[^>]*>|tpidr\w+|%got(, #-?(0x)?[0-9a-f]+)?",
        addresses=r"^adrp? (x\d+),",
        reads_first=r"str|stp|stur|cmp|cmn|tst",
        registers=r"\b([wx](?!29\b|30\b)\d+|[bhsdqv]\d+)(\.\w+)?\b",
        comment=r"\s//.*$",
        addressing=r"^(add R, (R|sp), #N|(add|sub) sp, sp, #N|mov R, #N|str xzr, \[sp, #N\])$",
    ),
    "arm": Processor(
        moves=r"^((ldr|str|vldr|vstr)(\.w)? [rsd]\d+|(ldrd|strd)(\.w)? r\d+, r\d+), \[(r\d+|sp|fp|ip)[^\]]*\]!?$"
              r"|^mov (r\d+|sp|ip), (r\d+|sp|ip)$",
        forms=r"push(\.w)?|pop(\.w)?|add(\.w)?|adds|sub(\.w)?|subs|cmp(\.w)?|tst|mov(\.w)?|movs|movw|movt|ldr(\.w)?"
              r"|str(\.w)?|eor|eors",
        calls=r"blx?(\.[nw])?",
        branches=r"(b|bx)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?(\.[nw])?|cbn?z",
        returns=r"^(bx lr|(pop|ldmia|ldm)(\.w)? (sp!, )?\{[^}]*\bpc\}|ldr(\.w)? pc, \[sp\], #4)$",
        ends=r"^(bx lr|(pop|ldmia|ldm)(\.w)? (sp!, )?\{[^}]*\bpc\}|ldr(\.w)? pc, \[sp\], #4|b(\.[nw])? <itself>)$",
        noops=r"^nop(\.[nw])?$|^mov r8, r8$",
        special=r"\bpc\b|\bp15\b|%got",
        kept=r"<[^>]*>|%got(, #-?\d+)?",
        addresses=r"^add (r\d+), pc$",
        reads_first=r"(str|strd|vstr|push|stm|cmp|cmn|tst)(\.[nw])?",
        registers=r"\b(r\d+|[sdq]\d+|ip)\b",
        comment=r"\s[@;].*$",
        addressing=r"^((add|adds|sub|subs)(\.w)? R, R, #N|movs? R, #N)$",
    ),
    "powerpc": Processor(moves=PPC_MOVES, ppc32=True, **PPC),
    "powerpc64": Processor(moves=PPC_MOVES + r"|^(xxmrghd|xxmrgld|xxpermdi|xxswapd) [v\d, s]+$",
                           **PPC),
    "riscv64": Processor(
        moves=rf"^((lw|lwu|sw|ld|sd|fld|fsd) {RISCV_REG}, ?-?\d+\(({RISCV_REG}|sp|s0)\)|mv {RISCV_REG}, ?{RISCV_REG}"
              rf"|(sll|srl|slli|srli) {RISCV_REG}, ?{RISCV_REG}, ?(0x20|32)"
              rf"|li {RISCV_REG}, ?-1)$",
        lanes="riscv64",
        forms=r"add|addi|sub|li|lui|auipc|mv|xor|sd|ld|sext\.w",
        calls=r"call|jal|jalr",
        branches=r"j|jr|tail|c\.j|c\.jr|b[a-z]+",
        returns=r"^(ret|c?\.?jr ra)$",
        ends=r"^(ret|c?\.?jr ra|c?\.?j <itself>)$",
        noops=r"^c?\.?nop$",
        # GNU objdump resolves the address an auipc starts on the
        # instruction that completes it.
        special=r"^auipc |\b(gp|tp)\b|<|%got",
        kept=r"-?\d+\((gp|tp)\)|(?:0x)?[0-9a-f]+ <[^>]*>|<[^>]*>",
        addresses=r"^auipc (\w+),",
        reads_first=r"s[bhwd]|fs[wd]",
        registers=rf"\b{RISCV_REG}\b",
        addressing=r"^((add|addi) R, R, N|li R, N|sd zero, N\((R|s0|sp)\))$",
    ),
    "s390x": Processor(
        moves=r"^((l|lg|llgf|ld|st|stg|std) %[rf]\d+, ?-?\d+\(%r\d+\)|lgr %r\d+, ?%r\d+|ldr %f\d+, ?%f\d+"
              r"|risbgn? %r\d+, ?%r\d+, ?0, ?31, ?32|lghi %r\d+, ?0)$",
        lanes="s390x",
        forms=r"stmg|lmg|lay|la|aghi|aghik|mvghi|ltgr|cgr|clc|ear|sllg|lg|stg|mvc|lghi|xc|nc|lgr",
        calls=r"brasl|bras|basr|bas",
        branches=r"j[a-z]*|b[a-z]*",
        returns=r"^(br %r14|b[a-z]+r %r14|bcr \d+, ?%r14)$",
        ends=r"^(br %r14|bcr 15, ?%r14|jg? <itself>)$",
        noops=r"^(nopr?|bcr 0, ?%r\d+)\b",
        special=r"^(larl|lrl|lgrl|strl|stgrl) |%a\d+|%got",
        kept=r"<[^>]*>|%a\d+|-?\d+\(%got\)",
        addresses=r"^larl (%r\d+),",
        reads_first=r"st[a-z]*|mv[a-z]*|c[a-z]*|ltgr",
        registers=r"%(r(?!1[45]\b)\d+|f\d+)\b",
        addressing=r"^(aghik? R, (R, )?N|la R, N\(R\)|mvghi N\(R\), N)$",
    ),
    "mips64": Processor(
        moves=r"^((lw|lwu|ld|sw|sd|ldc1|sdc1) (\$?f?\d+|[a-z]\d|ra), ?-?\d+\(([a-z]\d|sp|s8|fp)\)"
              r"|move ([a-z]\d|ra), ?([a-z]\d|ra|zero)|dins ([a-z]\d|ra), ?([a-z]\d|ra), ?(0x0|0x20), ?0x20)$",
        forms=r"daddiu|daddu|addiu|lui|li|move|sd|ld|sltu|xor|or|dsubu",
        calls=r"jal|jalr|jalrc|bal|balc|jialc",
        branches=r"b|b[a-z]+|j|jr|jrc|jr\.hb|jic",
        returns=r"^(jr|jrc) ra$",
        ends=r"^((jr|jrc) ra|[bj] <itself>)$",
        delay_slot=True,
        noops=r"^(nop|ssnop)$",
        special=r"\bgp\b|rdhwr",
        kept=r"-?\d+\(gp\)|<[^>]*>",
        registers=r"\b([avts]\d|\$?f\d+)\b",
        addressing=r"^(daddiu R, R, N|li R, N|sd zero, N\((R|sp|s8|fp)\))$",
        got_load=r"^ld t9, ?(-?\d+)\(gp\)$",
    ),
}
# PowerPC's special registers: the thread pointer (r2 on ppc32, r13 on
# ppc64), the GOT pointer (r30, GCC's and Clang's, on ppc32), the TOC (r2)
# and the function's own address it is set up from (r12) on ppc64.
PPC_SPECIAL = {"powerpc": {"2", "30"}, "powerpc64": {"2", "12", "13"}}
# PowerPC instructions whose last operand is a number, not a register.
PPC_IMMEDIATE = re.compile(r"^(addi|addis|li|lis|ori|oris|andi\.|andis\.|xori|subfic|mulli|cmp\w*i)$")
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
# A resolved target: "0x1310 <name>" (LLVM) or "1310 <name>" (GNU).
TARGET = re.compile(r"(?:0x)?([0-9a-f]+) <([^>+]+)(?:\+0x[0-9a-f]+)?>")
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


def function_parts(fn, symbols, instructions, processor, thumb):
    """The parts of function FN, the function first and then whatever the
    compiler split off from it, by their symbols' addresses and sizes. On
    ARM a Thumb function's address has its lowest bit set."""
    parts = {}
    found = [s for s in symbols if s.type == "FUNC" and s.defined and s.size
             and (s.name == fn or s.name.startswith(fn + "."))]
    for s in sorted(found, key=lambda s: (s.name != fn, s.name)):
        start = s.value & ~1 if thumb else s.value
        span = range(start, start + s.size)
        parts[s.name] = (span, [i for i in instructions if i.address in span])
    return function_parts_of(parts, processor)


def function_parts_of(parts, processor):
    """Each part as its instructions less the no-ops at its end (alignment
    padding) and, on 64-bit PowerPC, the traceback table of words after its
    code. A no-op in the delay slot of the branch or return before it runs
    with that branch, and stays."""
    trimmed = {}
    transfer = re.compile(rf"^({processor.calls}|{processor.branches})$")
    for name, (span, code) in parts.items():
        code = list(code)
        while code and (re.search(processor.noops, code[-1].text)
                        or processor.numbered and not processor.ppc32 and code[-1].mnemonic == ".long"):
            if processor.delay_slot and len(code) > 1 and transfer.match(code[-2].mnemonic):
                break
            code.pop()
        trimmed[name] = (span, code)
    return trimmed


def plt_ranges(sections):
    return [range(s.address, s.address + s.size) for s in sections if s.name in PLT_SECTIONS]


def got_names(readelf, library):
    """The functions named by the GOT slots that MIPS calls through, by the
    slot's offset from the GOT pointer ("-32616"), from readelf -A."""
    names = {}
    for line in elf_symbols.run(readelf, "-A", library).splitlines():
        if m := re.match(r"^\s*[0-9a-f]+\s+(-?\d+)\(gp\)\s+[0-9a-f]+\s+[0-9a-f]+\s+\S+\s+\S+\s+(\S+)$", line):
            names[m[1]] = m[2]
    return names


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
    for line in elf_symbols.run(readelf, "-A", library).splitlines():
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


def powerpc_text(ins, key):
    """A PowerPC instruction with its registers as "rN", GNU's way, whichever
    tool printed it, and its special registers marked "%" (r2 etc.)."""
    operands = [o.strip() for o in ins.operands.split(",")] if ins.operands else []
    out = []
    for n, operand in enumerate(operands):
        last = n == len(operands) - 1
        if m := re.fullmatch(r"(-?\d+)\(r?(\d+)\)", operand):
            base = m[2]
            out.append(f"{m[1]}(%r{base})" if base in PPC_SPECIAL[key] else f"{m[1]}(r{base})")
        elif re.fullmatch(r"r?\d+", operand) and not (last and PPC_IMMEDIATE.match(ins.mnemonic)) \
                and not (operand.isdigit() and ins.mnemonic in ("li", "lis")):
            number = operand.lstrip("r")
            out.append(f"%r{number}" if number in PPC_SPECIAL[key] else f"r{number}")
        else:
            out.append(operand)
    return f"{ins.mnemonic} {', '.join(out)}".strip()


def form(text, processor):
    """The form of an instruction: its text with the numbers (frame sizes,
    stack offsets) as N, and the registers other than the special ones as
    R1, R2, ... in the order they appear (so `xor %eax, %eax` stays apart
    from `xor %edx, %eax`), but the addresses that `kept` matches (a
    segment's offset, a resolved symbol, a GOT slot) as they are."""
    kept = [m[0] for m in re.finditer(processor.kept, text)]
    text = re.sub(processor.kept, "\0", text)
    registers = r"(?<![%\w])r\d+\b" if processor.numbered else processor.registers
    named = {}
    text = re.sub(registers, lambda m: named.setdefault(m[0], f"R{len(named) + 1}"), text)
    text = re.sub(r"(?<![\w%])-?(0x[0-9a-f]+|\d+)\b", "N", text)
    for k in kept:
        text = text.replace("\0", k, 1)
    return text


def general(what):
    """A form with its registers told apart no more (R1, R2 as R)."""
    return re.sub(r"\bR\d+\b", "R", what)


@dataclass
class Code:
    """What an entry point, or a reference, does: its instruction count, the
    forms it holds other than moves (each call among them, by what it
    reaches) with where each is, and what fails outright."""

    count: int = 0
    calls: list = field(default_factory=list)
    forms: Counter = field(default_factory=Counter)
    where: dict = field(default_factory=dict)
    failures: list = field(default_factory=list)
    returns: int = 0
    records: list = field(default_factory=list)  # every instruction of every part, decoded
    # Each part's last instruction that runs, and what it is where it is no
    # return or branch that ends the part (a call, say), else None.
    endings: list = field(default_factory=list)


def reached(target, raw_name, instruction, plts):
    name = re.sub(r"\$plt$", "", raw_name.split("@")[0])
    if "*" in instruction.operands:
        return f"{name} through the GOT"
    stub = "@plt" in raw_name or "plt_call." in name or "plt_pic32." in name
    if stub or any(target in r for r in plts):
        return re.sub(r".*plt_(call|pic32)\.", "", name) + " through the PLT"
    return name


def thunk_register(ins):
    """The register that a call of i686's __x86.get_pc_thunk.REG fills."""
    m = re.search(r"<__x86\.get_pc_thunk\.(\w+)>", ins.operands)
    return f"%e{m[1]}" if m else None


def mark_addressed(text, ins, addressed, processor):
    """TEXT with each register that holds an address relative to the code
    written "%got" where the instruction reads it: in an address, or as the
    value it stores or copies elsewhere."""
    def mark(part):
        for register in addressed:
            part = re.sub(r"(?<![\w%])" + re.escape(register) + r"\b", "%got", part)
        return part

    if not addressed:
        return text
    if processor.att or re.fullmatch(processor.reads_first, ins.mnemonic):
        return mark(text)
    mnemonic, _, operands = text.partition(" ")
    if re.search(r"[\[(]", operands):
        return mnemonic + " " + re.sub(r"[\[(][^\])]*[\])]", lambda m: mark(m[0]), operands)
    first, comma, rest = operands.partition(",")
    return f"{mnemonic} {first}{comma}{mark(rest)}"


def written_registers(ins, text, processor):
    """The registers INS writes: x86's last operand, by a move; elsewhere
    the first operand, and a two-register load's second, unless the
    mnemonic only reads it."""
    if processor.att:
        m = re.search(r"(?:^\S+ |, ?)(%\w+)$", ins.text)
        moved = re.fullmatch(r"(mov|lea|pop)[lq]?", ins.mnemonic) and "%got" not in text.split(",")[0]
        return {m[1]} if m and moved else set()
    if re.fullmatch(processor.reads_first, ins.mnemonic):
        return set()
    operands = [o.strip() for o in ins.operands.split(",")]
    return set(operands[:2] if re.fullmatch(r"ldp|ldrd(\.w)?|ldm\w*", ins.mnemonic) else operands[:1])


def still_addressed(addressed, ins, text, processor):
    """The registers that hold an address relative to the code after INS:
    it may fill one, and a register it overwrites with anything else holds
    an ordinary value again."""
    if m := re.search(processor.addresses, ins.text):
        return addressed | {m[1]}
    return addressed - written_registers(ins, text, processor)


def data_form(ins, text, processor, reason=None):
    """What an instruction that neither calls nor branches is: None for a
    pure move or a no-op, else its form, to be counted against the
    reference's; "" where it is neither a move nor a known form. REASON
    says why its address or arithmetic is not as a move's (register_kinds):
    such an instruction is a form, the reason kept in it."""
    prefix = " ".join(ins.prefixes + ("",))
    special = re.search(processor.special, text)
    if not special and not ins.prefixes and re.search(processor.moves, text) and not reason:
        return None
    if re.search(processor.noops, text):
        return None  # a no-op, whatever its prefixes
    plain = text.replace("%r", "r") if processor.numbered else text
    if re.search(processor.returns, text) or re.search(processor.moves, plain) \
            or re.fullmatch(processor.forms, ins.mnemonic):
        return prefix + form(text, processor) + (f" ({reason})" if reason and not special else "")
    return ""


def call_reached(ins, target, order, plts, slots, slot):
    """What a call reaches, or None for an indirect call of nothing named."""
    if target and int(target[1], 16) in order:
        return "a call to itself"  # the GOT pointer's set-up
    if target:
        return reached(int(target[1], 16), target[2], ins, plts)
    name = slots.get(slot)
    return f"{name} through the GOT" if name else None


def literal_pool(parts):
    """The addresses of the words that ARM keeps among an entry point's
    code and loads relative to the program counter (its literal pool): data,
    not instructions, and never a branch's target."""
    loaded = set()
    for _, code in parts.values():
        for ins in code:
            if "[pc" in ins.operands and (at := TARGET.search(ins.operands)):
                loaded.add(int(at[1], 16))
    return {ins.address for _, code in parts.values() for ins in code
            if ins.mnemonic == ".word" and ins.address in loaded}


def riscv64_lanes(ins, halves):
    """Whether INS packs 32-bit words as pure moves do, following which half
    of each register is known to be zero ("mask" is 0xffffffff): an and
    with the mask keeps a lower word, an or joins a lower word and an upper
    one. Returns the verdict (None where INS is no and or or, for the moves
    to decide) and what INS leaves in the registers it writes."""
    operands = [o.strip() for o in ins.operands.split(",")]
    shift = len(operands) == 3 and operands[2] in ("0x20", "32")
    if ins.mnemonic == "lwu":
        return None, {operands[0]: "upper zero"}
    if ins.mnemonic == "li" and operands[1:] == ["-1"]:
        return None, {operands[0]: "ones"}
    if re.fullmatch(r"srli?", ins.mnemonic) and shift:
        return None, {operands[0]: "mask" if halves.get(operands[1]) == "ones" else "upper zero"}
    if re.fullmatch(r"slli?", ins.mnemonic) and shift:
        return None, {operands[0]: "lower zero"}
    if ins.mnemonic == "and" and len(operands) == 3:
        return "mask" in (halves.get(operands[1]), halves.get(operands[2])), {operands[0]: "upper zero"}
    if ins.mnemonic == "or" and len(operands) == 3:
        return {halves.get(operands[1]), halves.get(operands[2])} == {"upper zero", "lower zero"}, {}
    return None, {}


def s390x_lanes(ins, halves):
    """Whether INS packs 32-bit words as pure moves do: rosbg may OR a word
    into the upper half (bits 0 to 31) of a register only where that half
    is known to be zero (after llgf or lghi 0). Returns the verdict and what
    INS leaves in the register it writes, as riscv64_lanes does."""
    operands = [o.strip() for o in ins.operands.split(",")]
    if ins.mnemonic == "llgf" or (ins.mnemonic == "lghi" and operands[1:] == ["0"]):
        return None, {operands[0]: "upper zero"}
    if ins.mnemonic == "rosbg":
        return halves.get(operands[0]) == "upper zero" and operands[2:] == ["0", "31", "32"], {}
    return None, {}


LANES = {"riscv64": riscv64_lanes, "s390x": s390x_lanes}


def decode(parts, key, result):
    """Every instruction of every part as its processor's decoder reads it,
    into RESULT's records; a line the decoder cannot read is a failure."""
    for _, code in parts.values():
        for ins in code:
            try:
                result.records.append(DECODERS[key].decode(ins, key))
            except records.Unknown as unknown:
                result.failures.append(f"an instruction the decoder cannot read ({unknown})")


def analyse(parts, processor, key, plts, slots, element=4):
    """Reads an entry point's parts, the function first: counts each form
    (each call by what it reaches, each branch by its mnemonic) and notes
    what fails whatever the reference does."""
    result = Code(count=sum(len(code) for _, code in parts.values()))
    decode(parts, key, result)
    result.failures += proof.state_written(result.records, key)
    order = {}  # address -> position in the entry point, its parts in order
    for _, code in parts.values():
        for ins in code:
            order[ins.address] = len(order)
    spans = [span for span, _ in parts.values()]
    slot, addressed = None, set()
    halves = {}  # register -> which of its 32-bit halves are known zero
    kinds = register_kinds.Kinds(key, element)
    pool = literal_pool(parts)
    for address in pool:
        del order[address]

    def count(what, ins):
        result.forms[what] += 1
        result.where.setdefault(what, []).append(ins.quoted)

    ended = {}  # address -> what ends a part there, other than a return or a branch
    # The kinds that each branch leaves at its target, met there with the
    # fall-through's; a branch's own state is taken after its delay slot.
    joins, waiting, stop = {}, [], None

    for ins in (ins for _, code in parts.values() for ins in code if ins.address not in pool):
        for target in (t for t, wait in waiting if wait == 0):
            joins.setdefault(target, []).append(kinds.fork())
        waiting = [(t, wait - 1) for t, wait in waiting if wait > 0]
        flows = stop is None or stop > 0
        stop = None if stop is None or stop == 0 else stop - 1
        if ins.address in joins or not flows:
            kinds.join(joins.pop(ins.address, []) + ([kinds.fork()] if flows else []))
        read = powerpc_text(ins, key) if processor.numbered else ins.text
        text = read
        if (at := TARGET.search(text)) and any(int(at[1], 16) in s for s in spans):
            text = text.replace(at[0], "<itself>")  # a place of its own: a literal, a branch target
        text = mark_addressed(text, ins, addressed, processor)
        prefix = " ".join(ins.prefixes + ("",))
        if m := re.search(processor.got_load, text):
            slot = m[1]
        target = TARGET.search(ins.operands)
        address = int(target[1], 16) if target else None
        is_call = re.fullmatch(processor.calls, ins.mnemonic)
        is_branch = not is_call and re.fullmatch(processor.branches, ins.mnemonic)
        writes_pc = key == "arm" and re.search(r"\{[^}]*\bpc\}|^\S+ pc\b", text)
        if re.search(processor.ends, text):
            stop = int(processor.delay_slot)  # nothing after it (and its delay slot) runs on from it
        if is_call:
            call = call_reached(ins, target, order, plts, slots, slot)
            if call is None:
                result.failures.append(f"an indirect call ({ins.quoted})")
                continue
            result.calls.append(call)
            count(f"{prefix}call {call}", ins)
            ended[ins.address] = f"a call of {call}"
            addressed |= {thunk_register(ins)} - {None}
            if thunk_register(ins):
                kinds.set(thunk_register(ins), register_kinds.Value(register_kinds.DATA))
            elif call != "a call to itself":  # not the GOT pointer's set-up
                kinds.after_call()
        elif is_branch and target and any(address in s for s in spans):
            if address not in order:
                result.failures.append(f"a branch into no instruction of its own ({ins.quoted})")
            elif order[address] <= order[ins.address]:
                result.failures.append(f"a backward branch ({ins.quoted})")
            if not re.search(processor.ends, text):
                ended[ins.address] = "a conditional branch"
            waiting.append((address, int(processor.delay_slot)))
            count(f"{prefix}{ins.mnemonic}", ins)
        elif is_branch and target:
            call = reached(address, target[2], ins, plts) + ", as a tail call"
            ended[ins.address] = call
            stop = int(processor.delay_slot)
            result.calls.append(call)
            count(f"{prefix}{ins.mnemonic} {call}", ins)
        elif (is_branch or writes_pc) and not re.search(processor.returns, text):
            result.failures.append(f"an indirect branch ({ins.quoted})")
        else:
            result.returns += bool(re.search(processor.returns, text))
            if not re.search(processor.ends, text):
                ended[ins.address] = f"'{text}'"
            reason = None if re.search(processor.noops, text) else kinds.step(read)
            addressed = still_addressed(addressed, ins, text, processor)
            packed, left = LANES[processor.lanes](ins, halves) if processor.lanes else (None, {})
            for register in written_registers(ins, text, processor):
                halves.pop(register, None)
            halves.update(left)
            if packed is False:
                result.failures.append(f"bits combined from halves that may overlap ({ins.quoted})")
                continue
            what = None if packed else data_form(ins, text, processor, reason)
            if what:
                count(what, ins)
            elif what == "":
                result.failures.append(f"an instruction that is neither a move nor a form of the reference's"
                                       f" ({ins.quoted})")
    for name, (_, code) in parts.items():
        code = [ins for ins in code if ins.address not in pool]
        if code:
            last = last_to_run(code, processor)
            result.endings.append((name, last.quoted, ended.get(last.address)))
    return result


def last_to_run(code, processor):
    """A part's last instruction that runs: on MIPS the branch whose delay
    slot ends the part, elsewhere the last one."""
    if processor.delay_slot and len(code) > 1 and \
            re.fullmatch(f"{processor.calls}|{processor.branches}", code[-2].mnemonic):
        return code[-2]
    return code[-1]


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
    """Compares an entry point's code with its reference's: one call of its
    core command, every other form no more often than in the reference,
    and the calls the flags add to the reference made too."""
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
    # The reference may move a GLdouble through the x87 (i686's plain
    # copies do): the entry point may not.
    failures = ours.failures + proof.foreign(ours.records)
    for failure in failures:
        report.fail(f"{entry}: {failure}")
    for what, n in sorted((ours.forms - theirs.forms).items()):
        if not optimised and re.search(processor.addressing, general(what)):
            found.append(f"set aside as unoptimised addressing: {what!r} {n} times beyond the reference")
            continue
        report.fail(f"{entry} has {what!r} {ours.forms[what]} times, the reference {theirs.forms[what]}:"
                    f" {'; '.join(ours.where[what])}")
    missing = multiset_minus(multiset_minus(theirs.calls, [core]), multiset_minus(ours.calls, [core]))
    if missing:
        report.fail(f"{entry} does not call {'; '.join(missing)}, which the reference does, for the flags")
    flags_calls = multiset_minus(multiset_minus(theirs.calls, [core]), missing)
    if flags_calls:
        found.append(f"set aside as the flags': {', '.join(flags_calls)} (the reference makes the same calls)")
    check_endings(report, entry, ours, theirs)
    if not failures:
        found.append(f"moves and {sum(ours.forms.values())} forms of the reference's"
                     f" ({sum(theirs.forms.values())} in the reference), branches forward, no special or"
                     " reserved register written, no MMX, x87 or segment register named")
    if optimised and processor.ppc32 and ours.count > theirs.count:
        report.fail(f"{entry} has {ours.count} instructions, more than the reference's {theirs.count}")
    report.say(f"{entry}: {ours.count} instructions (the reference: {theirs.count}), {'; '.join(found)}")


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


def run_machine(report, key, names, theirs, ours, core, element, known):
    """Runs the reference and then the entry point on the abstract machine,
    where its processor's semantics are written: each must prove what
    machine.py says, and the entry point must check a canary wherever the
    reference, under the same flags, does."""
    semantics = getattr(DECODERS[key], "SEMANTICS", {}).get(key)
    reference, entry = names
    if semantics is None:
        report.say(f"{entry}: no semantics for {key} yet, so the abstract machine does not run it")
        return
    needs_canary, flags_calls, observed = False, set(), {}
    for name, code in ((reference, theirs), (entry, ours)):
        try:
            ended = machine.run(semantics, key, code.records, core, element, **known, needs_canary=needs_canary,
                                flags_calls=flags_calls, collect=name == reference, observed=observed)
        except machine.Failed as failed:
            report.fail(f"{name} on the abstract machine: {failed}")
            return
        needs_canary = any(checked for _, checked in ended)
        endings = ", ".join(sorted({f"{what}{' after a passed canary check' if checked else ''}"
                                    for what, checked in ended}))
        report.say(f"{name}: {len(ended)} paths on the abstract machine, each proven: {endings}")


def check_endings(report, entry, ours, theirs):
    """Every part ends where nothing after it runs: in a return, a branch,
    or a call that the reference ends a part with too (a stack protector's
    failure call, which does not return); and the entry point returns."""
    theirs = {what for _, _, what in theirs.endings}
    for part, quoted, what in ours.endings:
        if what and what not in theirs:
            report.fail(f"{entry}: {part} ends in {what} ({quoted}), not in a return or a branch, and runs on"
                        " into whatever follows it")
    if not ours.returns:
        report.fail(f"{entry} has no return")


def holds_code(sections):
    return any(s.name.startswith(".text") and s.type == "PROGBITS" and s.size > 0 for s in sections)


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


def check_unit_object(report, readelf, unit, reference):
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
    if writable := writable_content(unit_sections):
        report.fail(f"the unit's object holds writable data: {', '.join(writable)}")
    beyond = allocated_kinds(unit_sections) - allocated_kinds(reference_sections)
    for kind, flags in sorted(beyond):
        named = " ".join(s.name for s in unit_sections if (s.type, s.flags) == (kind, flags))
        report.fail(f"the unit's object holds {named} ({kind}, flags {flags}), a kind of section the reference's"
                    " does not")
    if not writable and not beyond:
        report.say("the unit's object holds no writable data and no kind of section the reference's does not")

    # A relocation against one of the object's own functions (MIPS sets up
    # its GOT pointer from the function's address) is named as such.
    def own(relocations, symbols):
        functions = {s.name for s in symbols if s.defined and s.type == "FUNC"}
        return {(t, "its own function" if s in functions else s) for t, s in relocations}

    relocations = own(code_relocations(readelf, unit), unit_symbols)
    theirs = own(code_relocations(readelf, reference), reference_symbols)
    for core in elf_symbols.CORE_COMMANDS:
        if not any(s == core for _, s in relocations):
            report.fail(f"the unit's code has no relocation for {core}")
    beyond = sorted(relocations - theirs)
    if beyond:
        report.fail("the unit's code is relocated beyond what the reference's is: "
                    + ", ".join(f"{t} {s}" for t, s in beyond))
    else:
        report.say("the unit's code relocations are of the kinds the reference's has: "
                   + ", ".join(f"{t} {s}" for t, s in sorted(relocations)))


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

    instructions = disassemble(objdump, library, processor)
    sections = elf_symbols.read_sections(readelf, library)
    plts = plt_ranges(sections)
    slots = got_names(readelf, library)
    memory = library_memory(readelf, library)
    unwind = unwind_ranges(readelf, library)
    at = {i.address: i for i in instructions}

    def fetch(address):
        """The record at ADDRESS of the library's code, or None."""
        try:
            return DECODERS[key].decode(at[address], key) if address in at else None
        except records.Unknown:
            return None
    functions = {s.value & ~1 if key == "arm" else s.value: s.name for s in symbols if s.type == "FUNC" and s.defined}
    # What the machine may know of the library: its GOT slots and words,
    # its functions and sections by address, its PLT, the code at an
    # address (a PLT stub's), and the GOT's address, which i686's %ebx must
    # hold at a call through the PLT.
    known = dict(slots=memory[0], words=memory[1], functions=functions,
                 sections={s.name: s.address for s in sections}, fetch=fetch, plts=plts,
                 got=next((s.value for s in symbols if s.name == "_GLOBAL_OFFSET_TABLE_" and s.defined), None),
                 symbols={s.name: s.value for s in symbols if s.defined})
    for kind in ("Load", "Mult"):
        for t in "fd":
            entry = f"__indirect_gl{kind}TransposeMatrix{t}ARB"
            names = (f"reference_gl{kind}TransposeMatrix{t}ARB", entry)
            parts = [function_parts(fn, symbols, instructions, processor, key == "arm") for fn in names]
            if not all(parts):
                for fn, found in zip(names, parts):
                    if not found:
                        report.fail(f"{fn} not found")
                continue
            theirs, ours = (analyse(p, processor, key, plts, slots, 4 if t == "f" else 8) for p in parts)
            check_unwind(report, entry, *parts, unwind)
            # The reference is read by the same decoder: a table that
            # misreads it fails here, rather than cancelling out.
            for failure in (f for f in theirs.failures if f.startswith("an instruction the decoder")):
                report.fail(f"{names[0]}: {failure}")
            for failure in proof.state_written(theirs.records, key):
                report.fail(f"{names[0]} {failure}")
            core = f"__indirect_gl{kind}Matrix{t}"
            check_entry_point(report, entry, ours, theirs, core, optimised, processor)
            run_machine(report, key, names, theirs, ours, core, 4 if t == "f" else 8, known)

    check_no_text_relocation(report, readelf, library)
    check_unit_object(report, readelf, unit, reference)

    if report.failures:
        print(f"linkage: {report.failures} checks failed")
        return 1
    print("linkage: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
