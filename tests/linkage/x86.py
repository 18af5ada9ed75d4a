# SPDX-License-Identifier: MIT
"""x86-64 and i686 instructions, in AT&T syntax as GNU and LLVM objdump
print them, decoded into records.Record.

One table, OPS, has a row per operation: the operand shapes it takes, each
operand's role (read, written, or only an address), the access width where
the mnemonic fixes it, and its effect on the flags. A mnemonic is found as
printed, with its operand-size suffix (movl, addq: GNU prints it only where
no register gives the size, LLVM always) or, for x87, its own size suffix
(flds, fldl, fldt). Whatever the table does not name raises records.Unknown.

What a Record says beyond the operands printed:
  - a Mem's base and index are read wherever it appears; its own read and
    written marks are those of the memory (lea neither reads nor writes it,
    and its width is 0);
  - a %rip-relative Mem is pc_relative with no base and `disp` taken from
    the instruction's own address to the target objdump resolved (%rip is
    the next instruction's address, which a line does not give);
  - push, pop, call and ret store or load the stack slot at the stack
    pointer as their op says, and `sp` gives the change; leave is
    `sp` "other" and reads and writes %rbp (%ebp) besides;
  - an x87 load or store names the top of the x87 stack, %st(0), too;
  - a no-op has no operands, whatever its hint's were (nopw 0x0(%rax,%rax,1),
    xchg %ax,%ax, which LLVM prints as nop);
  - a segment prefix that GNU prints before the mnemonic (fs mov (%rax),...)
    is the segment of the instruction's memory operand, as LLVM prints it.
Writing a 32-bit part of a 64-bit register clears its upper half; an 8- or
16-bit part leaves the rest. An xmm register's lane is named by the Reg's
width and offset (movhps writes 8 bytes at offset 8), not by `lane`; a move
into a lane keeps the other lanes unless the row writes the whole register.
"""

import re
import sys
from dataclasses import dataclass

sys.dont_write_bytecode = True
import records  # noqa: E402 (after the line above)
from records import (FLAGS_NONE, FLAGS_READ, FLAGS_SET, GENERAL, MMX, SEGMENT, SPECIAL, VECTOR,  # noqa: E402
                     X87, Imm, Mem, Operand, Reg, Record, Target)

KEYS = ("x86_64", "i686")
POINTER = {"x86_64": 8, "i686": 4}
STACK_POINTER = {"x86_64": "%rsp", "i686": "%esp"}
FRAME_POINTER = {"x86_64": "%rbp", "i686": "%ebp"}


def _general_registers():
    """Each key's general registers: name -> Reg of its full register."""
    legacy = [("a", "x"), ("b", "x"), ("c", "x"), ("d", "x")]
    out = {"x86_64": {}, "i686": {}}
    for letter, _ in legacy:
        for key, full in (("x86_64", f"%r{letter}x"), ("i686", f"%e{letter}x")):
            size = POINTER[key]
            out[key].update({full: Reg(full, GENERAL, size), f"%e{letter}x": Reg(full, GENERAL, 4),
                             f"%{letter}x": Reg(full, GENERAL, 2), f"%{letter}l": Reg(full, GENERAL, 1),
                             f"%{letter}h": Reg(full, GENERAL, 1, 1)})
    for name in ("si", "di", "bp", "sp"):
        for key, full in (("x86_64", f"%r{name}"), ("i686", f"%e{name}")):
            out[key].update({full: Reg(full, GENERAL, POINTER[key]), f"%e{name}": Reg(full, GENERAL, 4),
                             f"%{name}": Reg(full, GENERAL, 2)})
        # %sil and its kin need a REX prefix: 64-bit code only.
        out["x86_64"][f"%{name}l"] = Reg(f"%r{name}", GENERAL, 1)
    for n in range(8, 16):
        full = f"%r{n}"
        out["x86_64"].update({full: Reg(full, GENERAL, 8), f"{full}d": Reg(full, GENERAL, 4),
                              f"{full}w": Reg(full, GENERAL, 2), f"{full}b": Reg(full, GENERAL, 1)})
    return out


GENERAL_REGISTERS = _general_registers()
OTHER_REGISTERS = {
    **{f"%mm{n}": Reg(f"%mm{n}", MMX, 8) for n in range(8)},
    **{f"%st({n})": Reg(f"%st({n})", X87, 10) for n in range(8)},
    "%st": Reg("%st(0)", X87, 10),
    **{f"%{s}s": Reg(f"%{s}s", SEGMENT, 2) for s in "cdefgs"},
}
CONTROL = {"x86_64": 8, "i686": 4}  # %cr0-%cr8, %dr0-%dr7: the pointer's width
VECTORS = {"x86_64": 16, "i686": 8}  # %xmm0-%xmm15, or %xmm0-%xmm7
# The index of an address that has none (an encoding objdump spells out).
NO_INDEX = {"x86_64": {"%riz", "%eiz"}, "i686": {"%eiz"}}

SUFFIXES = {"b": 1, "w": 2, "l": 4, "q": 8}
X87_FLOAT = {"s": 4, "l": 8, "t": 10}
X87_INTEGER = {"s": 2, "l": 4, "ll": 8, "q": 8}
# Each condition by the name the table gives it, and its aliases.
CONDITIONS = {
    "o": "o", "no": "no", "b": "b", "c": "b", "nae": "b", "ae": "ae", "nb": "ae", "nc": "ae",
    "e": "e", "z": "e", "ne": "ne", "nz": "ne", "be": "be", "na": "be", "a": "a", "nbe": "a",
    "s": "s", "ns": "ns", "p": "p", "pe": "p", "np": "np", "po": "np",
    "l": "l", "nge": "l", "ge": "ge", "nl": "ge", "le": "le", "ng": "le", "g": "g", "nle": "g",
}
# Prefixes with more than one spelling (GNU's repz, LLVM's rep), by one.
PREFIX_NAMES = {"repz": "rep", "repe": "rep", "repnz": "repne"}
SEGMENT_PREFIXES = {"cs", "ds", "es", "fs", "gs", "ss"}
DATA = {".byte", ".short", ".word", ".long", ".quad", ".inst"}


@dataclass(frozen=True)
class Row:
    """An operation. `shapes` are the operand kinds it takes, in AT&T order,
    one letter each: i an immediate, r a general register, m memory, x an
    xmm register, q an mmx register, s a segment register, c a control or
    debug register, t an x87 register, T a branch's target, R a register
    and M memory holding it (after a *). `roles` says per operand (by
    position) "r" read, "w" written, "rw" both, "a" only its address, "-"
    neither, with a width in bytes that the operand must have (a general
    register) or that it names of the register (an xmm's lane: "w8+8" its
    upper eight bytes). `sized`: the operation's width comes from its
    suffix or its general registers ("stack": only the pointer's width).
    `width` is the memory access's where the mnemonic fixes it; `aligned`
    what its address must be a multiple of, where the processor faults on
    any other (every 16-byte SSE access but movups, movupd and movdqu)."""

    op: str
    shapes: str
    roles: str
    width: int = None
    flags: str = FLAGS_NONE
    sized: object = False
    condition: str = None
    branch: bool = False  # a bare number is a target, not an absolute address
    stack: int = 0  # pushes (-1) or pops (+1) a slot of the operation's width
    signed: bool = False  # immediates are values of the operation's width
    implicit: tuple = ()  # (register, role) it names without printing them: "%fp" the frame pointer
    aligned: int = 0


def _rows():
    """Every spelling -> its rows (a spelling may have several: movq is a
    64-bit mov or an SSE move, told apart by the shape)."""
    rows = {}

    def add(names, row, suffixes=None):
        for name in names.split():
            rows.setdefault(name, []).append((row, None))
            for suffix, width in (suffixes or {}).items():
                rows.setdefault(name + suffix, []).append((row, width))

    def integer(names, shapes, roles, flags=FLAGS_NONE, op=None, **more):
        row = Row(op or names.split()[0], shapes, roles, flags=flags, sized=True, signed=True, **more)
        add(names, row, SUFFIXES)

    integer("mov", "ir im rr rm mr", "r w")
    integer("movabs", "ir mr rm", "r w")
    # Segment and control registers: only their class tells them apart.
    add("mov", Row("mov", "sr rs sm ms cr rc", "r w", width=2, sized=True), SUFFIXES)
    for op, flags in (("add", FLAGS_SET), ("sub", FLAGS_SET), ("and", FLAGS_SET), ("or", FLAGS_SET),
                      ("xor", FLAGS_SET)):
        integer(op, "ir im rr rm mr", "r rw", flags)
    integer("cmp", "ir im rr rm mr", "r r", FLAGS_SET)
    integer("test", "ir im rr rm", "r r", FLAGS_SET)
    for op in ("inc", "dec", "neg"):
        integer(op, "r m", "rw", FLAGS_SET)
    integer("not", "r m", "rw")
    for names in ("shl sal", "shr", "sar"):
        integer(names, "ir im", "r rw", FLAGS_SET)
        integer(names, "rr rm", "r1 rw", FLAGS_SET)  # by %cl
        integer(names, "r m", "rw", FLAGS_SET)  # by one
    integer("xchg", "rr rm mr", "rw rw")
    integer("lea", "mr", "a w")
    integer("push", "r m i", "r", stack=-1)
    integer("pop", "r m", "w", stack=+1)
    for small, s in ((1, "b"), (2, "w"), (4, "l")):
        for large, d in ((2, "w"), (4, "l"), (8, "q")):
            if small < large:
                if small < 4:
                    add(f"movz{s}{d}", Row("movzx", "rr mr", f"r{small} w{large}", width=small))
                add(f"movs{s}{d}", Row("movsx", "rr mr", f"r{small} w{large}", width=small))
    for alias, condition in CONDITIONS.items():
        add(f"j{alias}", Row("jcc", "T", "r", flags=FLAGS_READ, condition=condition, branch=True))
        add(f"set{alias}", Row("setcc", "r m", "w1", width=1, flags=FLAGS_READ, condition=condition))
        integer(f"cmov{alias}", "rr mr", "r rw", FLAGS_READ, op="cmovcc", condition=condition)

    def stack(names, row):
        add(names, row, {"q": 8, "l": 4})

    stack("call", Row("call", "T R M", "r", sized="stack", branch=True, stack=-1))
    stack("jmp", Row("jmp", "T R M", "r", sized="stack", branch=True))
    stack("ret", Row("ret", " i", "r", sized="stack", stack=+1))
    stack("leave", Row("leave", " ", "", sized="stack", implicit=(("%fp", "rw"),)))
    add("nop", Row("nop", " r m", "-", sized=True), SUFFIXES)
    add("endbr64", Row("endbr64", " ", ""))
    add("endbr32", Row("endbr32", " ", ""))

    # SSE: a whole register, or the lane the row names; a load of a lane
    # from memory into an xmm register clears the rest (movss, movsd, movd,
    # movq), a lane moved between registers or into one half keeps it.
    for name in ("movaps", "movapd", "movups", "movupd", "movdqa", "movdqu"):
        add(name, Row(name, "xx mx xm", "r w", width=16, aligned=0 if name in ("movups", "movupd", "movdqu") else 16))
    for name, n in (("movss", 4), ("movsd", 8)):
        add(name, Row(name, "mx", "r w", width=n))
        add(name, Row(name, "xm", f"r{n} w", width=n))
        add(name, Row(name, "xx", f"r{n} w{n}"))
    for name, n in (("movd", 4), ("movq", 8)):
        add(name, Row(name, "rx", f"r{n} w"))
        add(name, Row(name, "xr", f"r{n} w{n}"))
        add(name, Row(name, "mx", "r w", width=n))
        add(name, Row(name, "xm", f"r{n} w", width=n))
        add(name, Row(name, "rq", f"r{n} w"))  # MMX
        add(name, Row(name, "qr", f"r{n} w{n}"))
        add(name, Row(name, "mq", "r w", width=n))
        add(name, Row(name, "qm", f"r{n} w", width=n))
    add("movd", Row("movq", "rx rq", "r8 w"))  # GNU's older spelling of movq with a 64-bit register
    add("movd", Row("movq", "xr qr", "r8 w8"))
    add("movq", Row("movq", "xx", "r8 w"))
    add("movq", Row("movq", "qq", "r w"))
    for name, offset in (("movlps", ""), ("movlpd", ""), ("movhps", "+8"), ("movhpd", "+8")):
        add(name, Row(name, "mx", f"r w8{offset}", width=8))
        add(name, Row(name, "xm", f"r8{offset} w", width=8))
    add("movhlps", Row("movhlps", "xx", "r8+8 w8"))
    add("movlhps", Row("movlhps", "xx", "r8 w8+8"))
    for name in ("unpcklps", "unpckhps", "unpcklpd", "unpckhpd", "punpcklbw", "punpcklwd", "punpckldq",
                 "punpcklqdq", "punpckhbw", "punpckhwd", "punpckhdq", "punpckhqdq"):
        add(name, Row(name, "xx mx", "r rw", width=16, aligned=16))
    for name in ("punpcklbw", "punpcklwd", "punpckldq", "punpckhbw", "punpckhwd", "punpckhdq"):
        add(name, Row(name, "qq", "r rw"))
    for name in ("shufps", "shufpd"):
        add(name, Row(name, "ixx imx", "r r rw", width=16, aligned=16))
    add("pshufd", Row("pshufd", "ixx imx", "r r w", width=16, aligned=16))
    for name in ("pxor", "xorps", "xorpd"):
        add(name, Row(name, "xx mx", "r rw", width=16, aligned=16))
    add("pxor", Row("pxor", "qq", "r rw"))
    add("emms", Row("emms", " ", ""))

    # x87: the register stack's top, %st(0), is named as an implicit operand.
    for name, roles, implicit in (("fld", "r", "w"), ("fst", "w", "r"), ("fstp", "w", "r")):
        top = (("%st(0)", implicit),)
        add(name, Row(name, "t", roles, implicit=top))
        for suffix, n in X87_FLOAT.items():
            if not (name == "fst" and suffix == "t"):  # no 80-bit store that keeps the top
                add(name + suffix, Row(name, "m", roles, width=n, implicit=top))
    for name, roles, implicit in (("fild", "r", "w"), ("fistp", "w", "r"), ("fisttp", "w", "r")):
        for suffix, n in X87_INTEGER.items():
            add(name + suffix, Row(name, "m", roles, width=n, implicit=(("%st(0)", implicit),)))
    add("fxch", Row("fxch", "t", "rw", implicit=(("%st(0)", "rw"),)))
    add("fxch", Row("fxch", " ", "", implicit=(("%st(0)", "rw"), ("%st(1)", "rw"))))
    for name in ("fldz", "fld1"):
        add(name, Row(name, " ", "", implicit=(("%st(0)", "w"),)))
    return rows


OPS = _rows()

NUMBER = r"-?(?:0x[0-9a-f]+|\d+)"
MEMORY = re.compile(rf"(?:%([c-gs]s):)?({NUMBER})?(?:\((%\w+)?(?:, (%\w+)(?:, (\d))?)?\))?")
RESOLVED = re.compile(r"^(.*\S)\s+(?:0x)?([0-9a-f]+) <([^<>]*)>$")
TARGET = re.compile(r"(?:0x)?([0-9a-f]+)(?: <(.*)>)?")


def number(text):
    negative = text.startswith("-")
    digits = text.lstrip("-")
    value = int(digits, 16) if digits.startswith("0x") else int(digits)
    return -value if negative else value


def signed(value, width):
    bits = 8 * width
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


class Decoder:
    """Reads one line for one key; `fail` raises Unknown on it."""

    def __init__(self, ins, key):
        self.ins, self.key = ins, key
        self.prefixes = tuple(PREFIX_NAMES.get(p, p) for p in ins.prefixes)
        self.text = " ".join(ins.prefixes + (ins.text,))

    def fail(self, why):
        raise records.Unknown(self.ins.address, self.text, why)

    def register(self, name):
        """Kind letter and Reg of register NAME, or Unknown."""
        key = self.key
        if name in GENERAL_REGISTERS[key]:
            return "r", GENERAL_REGISTERS[key][name]
        if name in OTHER_REGISTERS:
            reg = OTHER_REGISTERS[name]
            return {MMX: "q", X87: "t", SEGMENT: "s"}[reg.cls], reg
        if (m := re.fullmatch(r"%xmm(\d+)", name)) and int(m[1]) < VECTORS[key]:
            return "x", Reg(name, VECTOR, 16)
        if (m := re.fullmatch(r"%([cd])r(\d+)", name)) and int(m[2]) <= (8 if m[1] == "c" else 7):
            return "c", Reg(name, SPECIAL, CONTROL[key])
        self.fail(f"no register {name} on {key}")

    def address_register(self, name):
        kind, reg = self.register(name)
        if kind != "r" or reg.width not in {POINTER[self.key], 4}:
            self.fail(f"{name} is no address register")
        return reg

    def memory(self, text, resolved):
        """A Mem (its width still 0) from an AT&T address."""
        m = MEMORY.fullmatch(re.sub(r",\s*", ", ", text))
        if not m or not (m[2] or m[3] or m[4]) or (m[5] and not m[4]):
            self.fail(f"no operand shape {text!r}")
        segment, disp, base, index, scale = m[1], number(m[2]) if m[2] else 0, m[3], m[4], m[5]
        if scale and scale not in "1248":
            self.fail(f"scale {scale}")
        if base == "%rip" and self.key == "x86_64":
            if index or resolved is None:
                self.fail("a %rip-relative address with an index or with no resolved target")
            return Mem(disp=resolved[0] - self.ins.address, segment=segment, pc_relative=True)
        index = None if index in NO_INDEX[self.key] else index
        return Mem(base=self.address_register(base) if base else None,
                   index=self.address_register(index) if index else None,
                   scale=int(scale) if scale and index else 1, disp=signed(disp, POINTER[self.key]),
                   segment=segment)

    def operand(self, text, branch, resolved):
        """Kind letter and value of one operand."""
        if text.startswith("$"):
            if not re.fullmatch(NUMBER, text[1:]):
                self.fail(f"no immediate {text!r}")
            return "i", Imm(number(text[1:]))
        if text.startswith("*"):
            inner = text[1:]
            if inner.startswith("%") and ":" not in inner:
                kind, reg = self.register(inner)
                if kind != "r" or reg.width != POINTER[self.key]:
                    self.fail(f"a branch through {inner}")
                return "R", Target(register=reg)
            return "M", self.memory(inner, resolved)
        if branch and (m := TARGET.fullmatch(text)):
            return "T", Target(address=int(m[1], 16), name=m[2])
        if re.fullmatch(r"%\w+(\(\d\))?", text):
            return self.register(text)
        return "m", self.memory(text, resolved)


def split_operands(text):
    """Operands at the commas outside parentheses."""
    out, depth, start = [], 0, 0
    for n, c in enumerate(text):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if c == "," and depth == 0:
            out.append(text[start:n].strip())
            start = n + 1
    out.append(text[start:].strip())
    return [o for o in out if o] if text.strip() else []


def decode(ins, key):
    """The Record of check_linkage's Instruction INS on processor KEY
    ("x86_64" or "i686"), or records.Unknown."""
    if key not in KEYS:
        raise records.Unknown(ins.address, ins.text, f"no x86 key {key!r}")
    d = Decoder(ins, key)
    if ins.mnemonic in DATA:
        values = split_operands(ins.operands)
        if not values or not all(re.fullmatch(NUMBER, v) for v in values):
            d.fail("data that is no list of numbers")
        return Record(ins.address, "data", tuple(Operand(Imm(number(v)), False, False) for v in values),
                      d.text, prefixes=d.prefixes)
    candidates = OPS.get(ins.mnemonic)
    if not candidates:
        d.fail(f"no operation {ins.mnemonic!r}")
    text, resolved = ins.operands, None
    if m := RESOLVED.match(text):
        text, resolved = m[1], (int(m[2], 16), m[3])
    branch = any(row.branch for row, _ in candidates)
    # A target's name may hold commas of its own (a C++ name).
    pieces = [text] if branch and TARGET.fullmatch(text) else split_operands(text)
    parsed = [d.operand(o, branch, resolved) for o in pieces]
    if resolved and not any(isinstance(v, Mem) and v.pc_relative for _, v in parsed):
        d.fail("a resolved address on no operand relative to the code")
    shape = "".join(kind for kind, _ in parsed)
    why = f"no operand shape {shape or 'without operands'!r} for {ins.mnemonic}"
    for row, suffix in candidates:
        if shape in row.shapes.split(" ") or (not shape and row.shapes.startswith(" ")):
            record = build(d, row, suffix, parsed)
            if isinstance(record, Record):
                return record
            why = record
    d.fail(why)


def build(d, row, suffix, parsed):
    """The Record of PARSED operands by ROW, or why they do not fit it."""
    key, pointer = d.key, POINTER[d.key]
    roles = row.roles.split()
    if len(roles) != len(parsed):
        roles = roles[-len(parsed):] if parsed else []  # ret and nop: no operand where the row has one
    width = suffix
    if row.sized == "stack":
        if suffix not in (None, pointer):
            return f"a {suffix}-byte {row.op} on {key}"
        width = pointer
    elif row.sized:
        sizes = {v.width for (k, v), r in zip(parsed, roles) if k == "r" and not re.search(r"\d", r)}
        if len(sizes) > 1 or (width and sizes and sizes != {width}):
            return "general registers of different widths"
        width = width or (sizes.pop() if sizes else None) or row.width
        if width is None and row.stack and all(k == "i" for k, _ in parsed):
            width = pointer
        if width is None and row.op != "nop":
            return "an operation whose width nothing gives"
        if row.stack and width not in (pointer, 2):
            return f"a {width}-byte {row.op} on {key}"
    elif suffix:
        return "a suffix on an operation without one"
    operands = []
    for (kind, value), role in zip(parsed, roles):
        m = re.fullmatch(r"(r?w?|a|-)(?:(\d+)(?:\+(\d+))?)?", role)
        access, n, offset = m[1], int(m[2]) if m[2] else None, int(m[3]) if m[3] else 0
        if kind == "r" and n and value.width != n:
            return f"a {value.width}-byte register where {n} bytes go"
        if kind in "xq" and n:
            value = Reg(value.name, value.cls, n, offset)
        if kind == "i" and row.signed:
            value = Imm(signed(value.value, width))
        if kind in "mM":
            size = 0 if access in ("a", "-") else row.width or width or (pointer if kind == "M" else 0)
            value = Mem(value.base, value.index, value.scale, value.disp, size or 0, value.segment,
                        pc_relative=value.pc_relative, align=row.aligned if size else 0)
        operands.append(Operand(value, "r" in access, "w" in access))
    operands += [implicit(d, name, role) for name, role in row.implicit]
    prefixes = d.prefixes
    memory = [n for n, o in enumerate(operands) if isinstance(o.value, Mem)]
    segments = [p for p in prefixes if p in SEGMENT_PREFIXES]
    if len(memory) == 1 and len(segments) == 1 and operands[memory[0]].value.segment is None:
        o = operands[memory[0]]
        operands[memory[0]] = Operand(_with_segment(o.value, segments[0]), o.read, o.written)
        prefixes = tuple(p for p in prefixes if p != segments[0])
    op = row.op
    if op == "xchg" and all(o.value == GENERAL_REGISTERS[key]["%ax"] for o in operands):
        op = "nop"  # 66 90, which LLVM prints as nop
    if op == "lea" and _address_of_itself(operands, key):
        op = "nop"  # the assembler's padding on i686: lea 0x0(%esi,%eiz,1),%esi
    if op == "nop":
        operands = []  # a hint's operands (nopw 0x0(%rax,%rax,1)) are never read
    return Record(d.ins.address, op, tuple(operands), d.text, row.flags, stack_change(d, row, width, operands),
                  prefixes, row.condition)


def _address_of_itself(operands, key):
    """Whether a lea's operands put a whole register's own value back into
    it: no index, no displacement, no segment, the word's width (on x86-64
    a 32-bit lea clears the upper half)."""
    source, target = (o.value for o in operands)
    return source.base == target and target.width == (8 if key == "x86_64" else 4) \
        and (source.index, source.disp, source.segment) == (None, 0, None)


def _with_segment(mem, segment):
    return Mem(mem.base, mem.index, mem.scale, mem.disp, mem.width, segment, pc_relative=mem.pc_relative,
               align=mem.align)


def implicit(d, name, role):
    reg = GENERAL_REGISTERS[d.key][FRAME_POINTER[d.key]] if name == "%fp" else OTHER_REGISTERS[name]
    return Operand(reg, "r" in role, "w" in role)


def stack_change(d, row, width, operands):
    """The fixed change to the stack pointer, "other", or None."""
    sp = STACK_POINTER[d.key]
    if row.op == "leave":
        return "other"
    if row.stack:
        if row.op == "ret" and operands:
            return POINTER[d.key] + operands[0].value.value
        change = row.stack * (POINTER[d.key] if row.op in ("call", "ret") else width)
        if row.op == "pop" and any(o.written and isinstance(o.value, Reg) and o.value.name == sp for o in operands):
            return "other"
        return change
    written = [o.value for o in operands if o.written and isinstance(o.value, Reg) and o.value.name == sp]
    if not written:
        return None
    full = written[0].width == POINTER[d.key]
    source = operands[0].value
    if full and row.op in ("add", "sub") and isinstance(source, Imm):
        return source.value if row.op == "add" else -source.value
    if full and row.op == "lea" and source.base and source.base.name == sp and not source.index \
            and not source.segment:
        return source.disp
    return "other"


# --- semantics: what each operation does, for machine.py ---------------------

import machine  # noqa: E402  (the decoder above stands without it)
from machine import Failed, Semantics  # noqa: E402

# What a call may leave changed (what the ABI does not preserve), besides
# every xmm and x87 register.
CALL_CLOBBERED = {"x86_64": ("%rax", "%rcx", "%rdx", "%rsi", "%rdi", "%r8", "%r9", "%r10", "%r11"),
                  "i686": ("%eax", "%ecx", "%edx")}
PRESERVED = {"x86_64": ("%rbx", "%rbp", "%r12", "%r13", "%r14", "%r15"), "i686": ("%ebx", "%esi", "%edi", "%ebp")}
# A direct near call (e8 and a 32-bit displacement) is 5 bytes in either mode.
CALL_LENGTH = 5


def _key(m):
    return "x86_64" if m.s.word == 8 else "i686"


def _sp(m):
    return Reg(m.s.stack, GENERAL, m.s.word)


def _get(m, operand, width):
    """An operand's bytes: a register's (the bytes it names, whatever the
    destination's width: movq %rdi,%xmm0 reads 8 and zeroes the rest), an
    immediate's of WIDTH, or memory's."""
    if isinstance(operand, Mem):
        return m.load(operand)
    return m.value(operand, width if isinstance(operand, Imm) else None)


def _put(m, operand, value):
    """Writes VALUE into a register or memory. A 32-bit write clears the
    upper half of a 64-bit register, an 8- or 16-bit one keeps it; a write
    into a whole xmm register of fewer bytes (movd, movq, movsd from memory)
    clears the rest of the bytes its record names, one into a lane keeps
    the other lanes."""
    if isinstance(operand, Mem):
        m.store(operand, value)
        return
    if operand.cls == GENERAL:
        if len(value) != operand.width:
            raise Failed(f"writes {len(value)} bytes into {operand.width} of {operand.name}")
        wide = operand.width == 4 and operand.offset == 0 and m.s.word == 8
        m.write(operand, value, "zero" if wide else "keep")
    elif operand.cls == VECTOR:
        if len(value) > operand.width:
            raise Failed(f"writes {len(value)} bytes into {operand.width} of {operand.name}")
        m.write(operand, value + machine.constant(0, operand.width - len(value)))
    else:
        raise Failed(f"writes {operand.name}, a {operand.cls} register")


def _width(operand):
    return operand.width if isinstance(operand, (Reg, Mem)) else None


def _same(a, b):
    return isinstance(a, Reg) and a == b


def _roles(r, writes, reads):
    """R's operands by the roles its record gives them, the one source of
    what each is: the READS it only reads (or only addresses, lea's), in
    AT&T order, and the one it writes, where WRITES (a compare writes
    none). Any other count fails."""
    written = [o.value for o in r.operands if o.written]
    sources = [o.value for o in r.operands if not o.written]
    if len(written) != int(writes) or len(sources) != reads:
        raise Failed(f"a {r.op} whose record writes {len(written)} operands and only reads {len(sources)}")
    return sources, written[0] if writes else None


def _two(r, writes=True):
    """The source and destination of a two-operand row, by their roles; a
    compare's two values, which it only reads, in AT&T order."""
    sources, dst = _roles(r, writes, 1 if writes else 2)
    return (sources[0], dst) if writes else tuple(sources)


def _move(m, r):
    src, dst = _two(r)
    _put(m, dst, _get(m, src, _width(dst)))


def _lea(m, r):
    mem, dst = _two(r)
    if dst.width != m.s.word:
        raise Failed(f"an address cut to {dst.width} bytes")
    _put(m, dst, machine.address_bytes(*m.address(mem), m.s.word))


def _flags_of_itself(m, r, width):
    """The flags of a register compared with itself (xor, sub, cmp): set
    whatever it held, so they decide nothing, a canary least of all."""
    m.path.flags = (m.derive("itself", width),) * 2


def _arithmetic(sign):
    def run(m, r):
        src, dst = _two(r)
        a = _get(m, dst, None)
        if sign < 0 and _same(src, dst):
            _put(m, dst, machine.constant(0, len(a)))
            _flags_of_itself(m, r, len(a))
            return
        b = _get(m, src, len(a))
        if sign < 0:  # the flags say whether the two were equal; the difference is zero where they are
            m.compare(a, b)
            if a == b:
                result = machine.constant(0, len(a))
            elif (n := m.as_number(b)) is not None:
                result = m.add(a, -m.signed(n, len(b)))
            else:  # `sub %fs:0x28, %rax`: what the flags compare is all it is for
                result = m.derive("difference", len(a))
        else:
            result = m.add_values(a, b)
            m.test_zero(result)
        _put(m, dst, result)
    return run


def _compare(m, r):
    src, dst = _two(r, writes=False)
    a = _get(m, dst, None)
    if _same(src, dst):
        _flags_of_itself(m, r, len(a))
    else:
        m.compare(a, _get(m, src, len(a)))


def _xor(m, r):
    """Zero where the two are one register (`xor %eax,%eax`); else the
    flags compare them, as for the canary (`xor %fs:0x28,%rax`), and the
    result is zero only where they hold the same bytes."""
    src, dst = _two(r)
    a = _get(m, dst, None)
    if _same(src, dst):
        _put(m, dst, machine.constant(0, len(a)))
        _flags_of_itself(m, r, len(a))
        return
    b = _get(m, src, len(a))
    m.compare(a, b)
    _put(m, dst, machine.constant(0, len(a)) if a == b else m.derive("xor", len(a)))


def _test(m, r):
    src, dst = _two(r, writes=False)
    if not _same(src, dst):
        raise Failed("a test of two different values, whose flags say no test of equality")
    m.test_zero(m.read(dst))


def _vector_zero(m, r):  # pxor, xorps, xorpd of a register with itself
    src, dst = _two(r)
    if not _same(src, dst):
        raise Failed(f"{r.op} of two different values, which computes on data")
    m.write(dst, machine.constant(0, dst.width))


def _unpack(size, high):
    """Interleaves the elements of SIZE bytes of one half (the upper where
    HIGH) of the destination and the source: d0 s0 d1 s1 ..."""
    def run(m, r):
        src, dst = _two(r)
        s, d = _get(m, src, 16), m.read(dst)
        if len(s) != 16 or len(d) != 16:  # each half of both is the other's to interleave with
            raise Failed(f"a {r.op} of {len(s)} and {len(d)} bytes, not two whole xmm registers")
        half = 8 if high else 0
        out = ()
        for k in range(half, half + 8, size):
            out += d[k:k + size] + s[k:k + size]
        m.write(dst, out)
    return run


def _shufps(m, r):
    """The destination's lanes 0 and 1 from its own lanes, 2 and 3 from the
    source's, each chosen by two bits of the immediate."""
    (imm, src), dst = _roles(r, True, 2)
    s, d = _get(m, src, 16), m.read(dst)
    lanes = [(d, 0), (d, 1), (s, 2), (s, 3)]
    out = ()
    for value, n in lanes:
        k = (imm.value >> (2 * n)) & 3
        out += value[4 * k:4 * k + 4]
    m.write(dst, out)


def _stack_pointer(m):
    at = m.as_address(m.read(_sp(m)))
    if not at or at[0] != "sp":
        raise Failed(f"{m.s.stack} holds something other than an address in the stack")
    return at[1]


def _move_stack_pointer(m, amount):
    m.write(_sp(m), m.add(m.read(_sp(m)), amount))
    return _stack_pointer(m)


def _push_bytes(m, value):
    offset = _move_stack_pointer(m, -len(value))
    m.store(None, value, ("sp", offset))


def _pop_bytes(m, width):
    offset = _stack_pointer(m)
    value = tuple(m.stack_byte(offset + i) for i in range(width))
    _move_stack_pointer(m, width)
    return value


def _slot(m, r, operand, sign):
    """The bytes a push (SIGN -1) or a pop (+1) moves: the slot its record
    moves the stack pointer by (pushw's 2 bytes, pushq's 8), which a
    register or memory operand must fill exactly."""
    width = sign * r.sp if isinstance(r.sp, int) else None
    if width not in (2, 4, 8) or _width(operand) not in (None, width):
        raise Failed(f"a {r.op} of {_width(operand)} bytes that moves the stack pointer by {r.sp}")
    return width


def _push(m, r):
    [src], _ = _roles(r, False, 1)
    _push_bytes(m, _get(m, src, _slot(m, r, src, -1)))


def _pop(m, r):
    _, dst = _roles(r, True, 0)
    if isinstance(dst, Reg) and dst.name == m.s.stack:
        raise Failed("a pop into the stack pointer")
    _put(m, dst, _pop_bytes(m, _slot(m, r, dst, +1)))


def _leave(m, r):
    _, frame = _roles(r, True, 0)
    m.write(_sp(m), m.read(frame))
    _stack_pointer(m)
    m.write(frame, _pop_bytes(m, m.s.word))


def _ret(m, r):
    """Pops the return address, and the immediate's bytes besides."""
    target = _pop_bytes(m, m.s.word)
    if r.operands:
        _move_stack_pointer(m, r.operands[0].value.value)
    return m.ret(target)


def _direct(r):
    """The address a branch or call goes to, where it is direct."""
    target = r.operands[0].value
    if not isinstance(target, Target) or target.address is None:
        raise Failed(f"an indirect {'call' if r.op == 'call' else 'jump'}")
    return target


def _jump(m, r):
    return m.jump(_direct(r).address)


def _branch(m, r):
    if r.condition not in ("e", "ne"):
        raise Failed(f"a branch on '{r.condition}', which decides no test of equality")
    return m.branch(r.condition == "e", r.operands[0].value.address)


def _pc_thunk(m, address):
    """The register that i686's PIC thunk at ADDRESS sets, where the code
    of a function there is that thunk's, whatever its name: `mov
    (%esp),REG` and `ret`, the address after the call into REG; else
    None."""
    if address not in m.functions:
        return None
    code = m.follow(address, 2)
    if len(code) != 2 or code[0].op != "mov" or code[1].op != "ret" or code[1].operands:
        return None
    source, register = (o.value for o in code[0].operands)
    if isinstance(source, Mem) and source.base is not None and source.base.name == "%esp" and source.width == 4 \
            and (source.index, source.disp, source.segment) == (None, 0, None) and isinstance(register, Reg) \
            and register.width == 4 and register.name != "%esp":
        return register
    return None
def _call(m, r):
    if isinstance(r.operands[0].value, Mem):
        return _call_through_got(m, r)
    target = _direct(r)
    name = target.name or ""
    following = r.address + CALL_LENGTH
    thunk = _pc_thunk(m, target.address)
    if (target.address == following or thunk) and r.prefixes:
        raise Failed(f"a call with the prefixes {' '.join(r.prefixes)}, whose length the machine does not take")
    if target.address == following:
        # A call of the next instruction: its own address pushed (i686's PIC register set up).
        _push_bytes(m, machine.address_bytes("lib", following, m.s.word))
        return None
    if thunk:
        # i686's PIC thunk puts the address after the call into its register and returns.
        m.forget(_stack_pointer(m))  # its return address, popped
        m.write(thunk, machine.address_bytes("lib", following, 4))
        return None
    plt = any(target.address in p for p in m.plts)
    if plt and m.s.word == 4:
        # A PLT entry of a shared library jumps through the GOT at %ebx.
        got = m.got
        if got is None or m.read(GENERAL_REGISTERS["i686"]["%ebx"]) != machine.address_bytes("lib", got, 4):
            raise Failed(f"calls {name} through the PLT with %ebx other than the GOT's address")
    return _called(m, target.name, target.address)


def _called(m, name, address, through=None):
    """A call's effect: the machine's, and the flags gone."""
    action = m.call(name, address, through=through)
    m.path.flags = None
    return action


def _call_through_got(m, r):
    """`call *mcount@GOTPCREL(%rip)`: a call of the function whose GOT slot
    it reads, which only a call the flags add may be (-pg's mcount)."""
    try:
        base, offset = m.address(r.operands[0].value)
    except Failed as failed:
        raise Failed(f"an indirect call, {failed}") from None
    name = m.slots.get(offset) if base == "lib" else None
    if name is None:
        raise Failed("an indirect call, through no GOT slot")
    m.accessed("r", base, offset, m.s.word)
    return _called(m, name, None, through="the GOT")


def _clobbered(key):
    names = set(CALL_CLOBBERED[key])
    return lambda name: name in names or name.startswith("%xmm") or name.startswith("%st")


# The prefixes an operation may carry that change nothing the machine follows:
# a conditional branch's hints (ds taken, cs not taken), MPX's bnd, ds or
# notrack before a call or jump (CET's no-tracking, which a direct one
# ignores), and AMD's rep ret. Any other (lock, which traps on all of these;
# data16 and addr32, which change the operand's or the address's size) the
# machine has no semantics for. A segment prefix on a memory operand is the
# operand's segment, not among the record's prefixes.
PREFIXES = {"jcc": {"ds", "cs", "bnd"}, "jmp": {"ds", "notrack", "bnd"}, "call": {"ds", "notrack", "bnd"},
            "ret": {"bnd", "rep"}}


def _fenced(run):
    """Runs an operation on registers of the classes the machine knows,
    then forgets the stack below the stack pointer beyond the red zone,
    which a signal handler may overwrite at any time."""
    def fenced(m, r):
        if unknown := [p for p in r.prefixes if p not in PREFIXES.get(r.op, ())]:
            raise Failed(f"the prefix {' '.join(unknown)} on {r.op}, which the machine has no semantics for")
        for reg in (o.value for o in r.operands if isinstance(o.value, Reg)):
            if reg.cls not in m.s.widths:
                raise Failed(f"names {reg.name}, a {reg.cls} register")
        action = run(m, r)
        sp = _stack_pointer(m)
        for offset in [o for o in m.path.stack if o < sp - m.s.red_zone]:
            del m.path.stack[offset]
        return action
    return fenced


def _ops():
    ops = {"mov": _move, "movabs": _move, "lea": _lea, "add": _arithmetic(+1), "sub": _arithmetic(-1),
           "cmp": _compare, "test": _test, "xor": _xor, "push": _push, "pop": _pop, "leave": _leave,
           "ret": _ret, "jmp": _jump, "jcc": _branch, "call": _call,
           "endbr64": lambda m, r: None, "endbr32": lambda m, r: None,
           "shufps": _shufps, "pxor": _vector_zero, "xorps": _vector_zero, "xorpd": _vector_zero}
    for name in ("movaps", "movapd", "movups", "movupd", "movdqa", "movdqu", "movss", "movsd", "movd", "movq",
                 "movlps", "movlpd", "movhps", "movhpd", "movhlps", "movlhps"):
        ops[name] = _move
    for name, size in (("ps", 4), ("pd", 8), ("bw", 1), ("wd", 2), ("dq", 4), ("qdq", 8)):
        prefix = "unpck" if name in ("ps", "pd") else "punpck"
        ops[f"{prefix}l{name}"] = _unpack(size, high=False)
        ops[f"{prefix}h{name}"] = _unpack(size, high=True)
    return {op: _fenced(run) for op, run in ops.items()}


SEMANTICS = {
    "x86_64": Semantics(
        ops=_ops(), word=8, big_endian=False, stack="%rsp", argument="%rdi", preserved=PRESERVED["x86_64"],
        clobbered=_clobbered("x86_64"), widths={GENERAL: 8, VECTOR: 16}, guard=("tls", 0x28), red_zone=128,
        return_in_memory=True, frame_pointer=FRAME_POINTER["x86_64"],
        # glibc's mcount and __fentry__ save the argument registers and
        # %rax, as GCC calls them with the arguments live; %r10, %r11, the
        # flags and the vector registers are its C code's.
        hook_keeps=("%rax", "%rcx", "%rdx", "%rsi", "%rdi", "%r8", "%r9"),
    ),
    "i686": Semantics(
        ops=_ops(), word=4, big_endian=False, stack="%esp", argument="", preserved=PRESERVED["i686"],
        clobbered=_clobbered("i686"), widths={GENERAL: 4, VECTOR: 16}, guard=("tls", 0x14),
        argument_slot=(4, 8), return_in_memory=True, callee_area=(0, 4), frame_pointer=FRAME_POINTER["i686"],
        scalar_align=4,  # a double's, as in a struct
        hook_keeps=("%eax", "%ecx", "%edx"),  # glibc's mcount saves them, for regparm's arguments
    ),
}
