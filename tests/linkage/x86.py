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
    `width` is the memory access's where the mnemonic fixes it."""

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
        add(name, Row(name, "xx mx xm", "r w", width=16))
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
        add(name, Row(name, "xx mx", "r rw", width=16))
    for name in ("punpcklbw", "punpcklwd", "punpckldq", "punpckhbw", "punpckhwd", "punpckhdq"):
        add(name, Row(name, "qq", "r rw"))
    for name in ("shufps", "shufpd"):
        add(name, Row(name, "ixx imx", "r r rw", width=16))
    add("pshufd", Row("pshufd", "ixx imx", "r r w", width=16))
    for name in ("pxor", "xorps", "xorpd"):
        add(name, Row(name, "xx mx", "r rw", width=16))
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
                        pc_relative=value.pc_relative)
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
    if op == "nop":
        operands = []  # a hint's operands (nopw 0x0(%rax,%rax,1)) are never read
    return Record(d.ins.address, op, tuple(operands), d.text, row.flags, stack_change(d, row, width, operands),
                  prefixes, row.condition)


def _with_segment(mem, segment):
    return Mem(mem.base, mem.index, mem.scale, mem.disp, mem.width, segment, pc_relative=mem.pc_relative)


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
