# SPDX-License-Identifier: MIT
"""arm.py: one line of 64-bit ARM (key "aarch64") or 32-bit ARM (key "arm":
Thumb-2 as GCC emits it for armhf, and the ARM code Clang emits) as GNU or
LLVM objdump prints it, decoded into a records.Record.

Every operand is named by the full register it is part of:
  aarch64: w0 is bytes 0-3 of x0, wsp of sp, wzr of xzr; fp and lr are x29
    and x30. b0, h0, s0, d0, q0 and v0 (v0.2s, v0.16b) are bytes of v0 from
    byte 0; a lane v0.s[1] starts at its index times its width. A write to
    a w register, or to less than all of a vector register but a lane,
    zeroes the rest of it: a record names the bytes written, and whatever
    runs it applies that rule.
  arm: r0-r12, sp (r13), lr (r14) and pc (r15, special); fp, ip, sl and sb
    are r11, r12, r10 and r9. The floating-point and NEON registers are
    bytes of q0-q15: dN is 8 bytes of q(N/2) from byte 8*(N%2), sN 4 bytes
    of q(N/4) from byte 4*(N%4), so d1 is q0's bytes 8-15 and its halves s2
    and s3 are q0's bytes 8-11 and 12-15. A write to one leaves the rest.
An arrangement (aarch64's v1.2s, or the size an ARM shuffle's .32 gives)
says the width of its elements in Reg.element.

A pc-relative address is the instruction's own plus Mem.disp, from the
target the disassembler resolved; ARM's `add r3, pc` reads pc as a register
(special), whose value the code's mode decides. A Mem whose Operand is
neither read nor written is an address computed (adr, adrp), not an access.
A direct branch's Target is neither read nor written; one through a register
reads it. A call writes the link register. On ARM an instruction with a
condition reads the flags, unless it sets them too (cmpne): then its flags
are "set" and its condition says that it reads them first.
"""

import dataclasses
import itertools
import re
from dataclasses import dataclass

from records import (FLAGS_NONE, FLAGS_READ, FLAGS_SET, GENERAL, SPECIAL, VECTOR, Imm, Mem, Operand, Record, Reg,
                     Target, Unknown)

CONDITIONS = {"eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"}
# The tools' other names for the carry conditions.
CONDITION_ALIASES = {"cs": "hs", "cc": "lo"}
ALL_CONDITIONS = CONDITIONS | set(CONDITION_ALIASES)


def condition(name):
    return CONDITION_ALIASES.get(name, name)


@dataclass(frozen=True)
class Row:
    """One operation. Each pattern is one operand shape: a slot per operand,
    its kinds and then its role (> written, < read, = both, . neither; ?
    after it: it may be left out). Kinds: r general register, v vector or
    floating-point register, y special register, i immediate, h a shift of
    the immediate before it, m memory, a an address computed, t a branch
    target, c a condition, l a register list, k a keyword, d a directive's
    number. `width` is the memory access's bytes where the mnemonic fixes
    it, else "reg" (the register's), "pair" (two registers') or "list".
    `kind` is "branch", "call", "multiple" (ldm, stm, push, pop) or None.
    `aligned` is what the address must be a multiple of, where 32-bit ARM
    faults on any other, whatever its alignment checking (ldrd, ldm, the
    VFP loads and stores: a word); vld1's hint ([r0 :128]) adds its own."""

    patterns: tuple
    width: object = "reg"
    flags: str = FLAGS_NONE
    kind: str = None
    op: str = None  # the name the tools' spellings fold to, where it is not the mnemonic
    condition: str = None
    keywords: tuple = ()
    lanes: bool = False  # an ARM data type (.32) gives the width of the registers' elements
    aligned: int = 0


def rows(names, *patterns, **fields):
    return {name: Row(tuple(patterns), **fields) for name in names.split()}


def suffixed(names, *patterns, **fields):
    """Each operation and its flag-setting form (add and adds)."""
    table = rows(names, *patterns, **fields)
    for name in names.split():
        table[name + "s"] = Row(tuple(patterns), flags=FLAGS_SET, **fields)
    return table


def branches(prefix, sep, *patterns, **fields):
    return {f"{prefix}{sep}{c}": Row(tuple(patterns), flags=FLAGS_READ, kind="branch", condition=condition(c),
                                     op=prefix, **fields) for c in ALL_CONDITIONS - {"al"}}


# aarch64: one row per operation, or per group of operations of the same shape.
AARCH64 = {
    **rows("ldr ldur", "rv> m<"),
    **rows("ldrb ldurb ldrsb ldursb", "r> m<", width=1),
    **rows("ldrh ldurh ldrsh ldursh", "r> m<", width=2),
    **rows("ldrsw ldursw", "r> m<", width=4),
    **rows("str stur", "rv< m>"),
    **rows("strb sturb", "r< m>", width=1),
    **rows("strh sturh", "r< m>", width=2),
    **rows("ldp ldnp", "rv> rv> m<", width="pair"),
    **rows("stp stnp", "rv< rv< m>", width="pair"),
    # mov is orr, add, movz, movn, ins or dup as each tool prints it.
    "mov": Row(("r> r<", "r> i<", "v> rv<", "r> v<")),
    "ins": Row(("v> rv<",), op="mov"),
    **rows("movz movn", "r> i< h.?"),
    "movk": Row(("r= i< h.?",)),
    **rows("fmov", "v> rv<", "r> v<"),
    **rows("umov smov", "r> v<"),
    "dup": Row(("v> rv<",)),
    **rows("zip1 zip2 uzp1 uzp2 trn1 trn2", "v> v< v<"),
    "ext": Row(("v> v< v< i<",)),
    **rows("add sub", "r> r< i< h.?", "r> r< r<"),
    **rows("adds subs", "r> r< i< h.?", "r> r< r<", flags=FLAGS_SET),
    **rows("cmp cmn", "r< i< h.?", "r< r<", flags=FLAGS_SET),
    "tst": Row(("r< ri<",), flags=FLAGS_SET),
    **rows("and orr eor", "r> r< ri<"),
    "ands": Row(("r> r< ri<",), flags=FLAGS_SET),
    **rows("lsl lsr asr", "r> r< ri<"),
    **rows("neg", "r> r<"),
    **rows("mul", "r> r< r<"),
    **rows("csel csinc csinv csneg", "r> r< r< c.", flags=FLAGS_READ),
    **rows("cset csetm", "r> c.", flags=FLAGS_READ),
    **rows("cinc cinv cneg", "r> r< c.", flags=FLAGS_READ),
    **rows("ccmp ccmn", "r< ri< i< c.", flags=FLAGS_SET),
    **rows("adrp adr", "r> a."),
    "mrs": Row(("r> y<",)),
    "msr": Row(("y> r<",)),
    "b": Row(("t.",), kind="branch"),
    **branches("b", ".", "t."),
    "br": Row(("t<",), kind="branch"),
    "bl": Row(("t.",), kind="call"),
    "blr": Row(("t<",), kind="call"),
    "ret": Row(("", "t<"), kind="branch"),
    "cbz": Row(("r< t.",), kind="branch", condition="zero"),
    "cbnz": Row(("r< t.",), kind="branch", condition="nonzero"),
    "tbz": Row(("r< i< t.",), kind="branch", condition="zero"),
    "tbnz": Row(("r< i< t.",), kind="branch", condition="nonzero"),
    "nop": Row(("",)),
    # The return address signed and checked (x30, with sp as the modifier),
    # or its signature stripped (xpaclri, for -pg's _mcount).
    **rows("paciasp autiasp pacibsp autibsp xpaclri", ""),
    **rows("pacia autia pacib autib", "r= r<"),  # pacia x30, sp: paciasp, spelt out (ARMv8.3)
    **rows("retaa retab", "", kind="branch"),  # autiasp and ret in one (ARMv8.3)
    "bti": Row(("", "k."), keywords=("c", "j", "jc")),
    **rows(".inst .word", "d.", op="data"),
}
# LLVM prints these hints by number where GNU names them.
AARCH64_HINTS = {"#0x0": "nop", "#7": "xpaclri", "#25": "paciasp", "#29": "autiasp", "#27": "pacibsp", "#31": "autibsp",
                 "#32": "bti", "#34": "bti c", "#36": "bti j", "#38": "bti jc"}

ARM = {
    **rows("ldr", "r> m<"),
    **rows("ldrb ldrsb", "r> m<", width=1),
    **rows("ldrh ldrsh", "r> m<", width=2),
    **rows("str", "r< m>"),
    "strb": Row(("r< m>",), width=1),
    "strh": Row(("r< m>",), width=2),
    "ldrd": Row(("r> r> m<",), width="pair", aligned=4),
    "strd": Row(("r< r< m>",), width="pair", aligned=4),
    "vldr": Row(("v> m<",), aligned=4),
    "vstr": Row(("v< m>",), aligned=4),
    # Loads and stores of several registers; ldm and stm are the ia forms.
    **rows("ldm ldmia ldmib ldmdb ldmda pop vldmia vldmdb vpop", "l>", kind="multiple", width="list", aligned=4),
    **rows("stm stmia stmib stmdb stmda push vstmia vstmdb vpush", "l<", kind="multiple", width="list", aligned=4),
    **rows("vld1", "l> m<", width="list", lanes=True),
    **rows("vst1", "l< m>", width="list", lanes=True),
    **suffixed("mov mvn", "r> ri<"),
    "movw": Row(("r> i<",)),
    "movt": Row(("r= i<",)),
    # Thumb's two-operand forms (adds r3, #8; add r3, pc) read what they write.
    **suffixed("add sub rsb", "r> r< ri< h.?", "r= ri<"),
    "addw": Row(("r> r< i<", "r= i<"), op="add"),
    "subw": Row(("r> r< i<", "r= i<"), op="sub"),
    "adr": Row(("r> r< i<",), op="add"),
    **suffixed("and orr eor bic lsl lsr asr mul", "r> r< ri<", "r= ri<"),
    **rows("cmp cmn tst teq", "r< ri<", flags=FLAGS_SET),
    "b": Row(("t.",), kind="branch"),
    "bl": Row(("t.",), kind="call"),
    "blx": Row(("t.", "t<"), kind="call"),
    "bx": Row(("t<",), kind="branch"),
    "cbz": Row(("r< t.",), kind="branch", condition="zero"),
    "cbnz": Row(("r< t.",), kind="branch", condition="nonzero"),
    "nop": Row(("",)),
    # vorr of a register with itself is GNU's and LLVM's vmov of it.
    "vmov": Row(("v> v<", "r> v<", "v> r<", "r> r> v<", "v> r< r<", "r> r> v< v<", "v> v> r< r<", "v> i<"),
                lanes=True),
    "vorr": Row(("v> v< v<",), op="vmov", lanes=True),
    **rows("vzip vuzp vtrn vswp", "v= v=", lanes=True),
    "mrc": Row(("y<",)),  # read by coprocessor(): GNU and LLVM print its fields apart
    **rows(".word .short .byte .inst .inst.n .inst.w", "d.", op="data"),
}
# Thumb's if-then: the condition of the one to four instructions after it,
# each of which the tools print with its own condition as well.
ARM.update({"it" + mask: Row(("c.",)) for n in range(4) for mask in
            ("".join(m) for m in itertools.product("te", repeat=n))})
# The thread pointer, the one system register read through the coprocessor.
ARM_COPROCESSOR = {("15", "0", "13", "0", "3"): "tpidruro"}

TABLES = {"aarch64": AARCH64, "arm": ARM}
WIDTHS = {"b": 1, "h": 2, "s": 4, "d": 8, "q": 16}
ARRANGEMENTS = {"8b": (8, 1), "16b": (16, 1), "4h": (8, 2), "8h": (16, 2), "2s": (8, 4), "4s": (16, 4),
                "1d": (8, 8), "2d": (16, 8), "1q": (16, 16)}
AARCH64_SPECIAL = {"tpidr_el0", "tpidrro_el0", "nzcv", "fpcr", "fpsr"}
ARM_NAMES = {"fp": "r11", "ip": "r12", "sl": "r10", "sb": "r9", "r13": "sp", "r14": "lr", "r15": "pc"}
ARM_SPECIAL = {"apsr", "apsr_nzcv", "cpsr", "fpscr"}
ADDRESS = re.compile(r"^(?:0x)?([0-9a-f]+)(?: <([^>]*)>)?$")
NUMBER = r"#?(-?(?:0x[0-9a-f]+|\d+))"


def aarch64_register(text, element=None):
    if m := re.fullmatch(r"([xw])(\d+)", text):
        if int(m[2]) <= 30:
            return Reg(f"x{m[2]}", GENERAL, 8 if m[1] == "x" else 4)
    if text in ("sp", "wsp", "xzr", "wzr"):
        return Reg(text.replace("w", "x").replace("xsp", "sp"), GENERAL, 4 if text[0] == "w" else 8)
    if text in ("fp", "lr"):
        return Reg("x29" if text == "fp" else "x30", GENERAL, 8)
    if (m := re.fullmatch(r"([bhsdq])(\d+)", text)) and int(m[2]) <= 31:
        return Reg(f"v{m[2]}", VECTOR, WIDTHS[m[1]])
    if (m := re.fullmatch(r"v(\d+)\.(\w+)", text)) and int(m[1]) <= 31 and m[2] in ARRANGEMENTS:
        width, size = ARRANGEMENTS[m[2]]
        return Reg(f"v{m[1]}", VECTOR, width, element=size)
    if (m := re.fullmatch(r"v(\d+)\.([bhsd])\[(\d+)\]", text)) and int(m[1]) <= 31:
        width = WIDTHS[m[2]]
        if int(m[3]) * width < 16:
            return Reg(f"v{m[1]}", VECTOR, width, offset=int(m[3]) * width, lane=int(m[3]))
    if text in AARCH64_SPECIAL:
        return Reg(text, SPECIAL, 8)
    return None


def arm_register(text, element=None):
    text = ARM_NAMES.get(text, text)
    if (m := re.fullmatch(r"r(\d+)", text)) and int(m[1]) <= 12 or text in ("sp", "lr"):
        return Reg(text, GENERAL, 4)
    if text == "pc" or text in ARM_SPECIAL:
        return Reg(text, SPECIAL, 4)
    if (m := re.fullmatch(r"s(\d+)", text)) and int(m[1]) <= 31:
        n = int(m[1])
        return Reg(f"q{n // 4}", VECTOR, 4, offset=4 * (n % 4), element=element)
    if (m := re.fullmatch(r"d(\d+)", text)) and int(m[1]) <= 31:
        n = int(m[1])
        return Reg(f"q{n // 2}", VECTOR, 8, offset=8 * (n % 2), element=element)
    if (m := re.fullmatch(r"q(\d+)", text)) and int(m[1]) <= 15:
        return Reg(f"q{m[1]}", VECTOR, 16, element=element)
    # A scalar, d16[1]: an element of the data type's width.
    if (m := re.fullmatch(r"d(\d+)\[(\d+)\]", text)) and int(m[1]) <= 31 and element \
            and int(m[2]) * element < 8:
        n, lane = int(m[1]), int(m[2])
        return Reg(f"q{n // 2}", VECTOR, element, offset=8 * (n % 2) + lane * element, lane=lane)
    return None


REGISTERS = {"aarch64": aarch64_register, "arm": arm_register}


@dataclass(frozen=True)
class Shift:
    amount: int


@dataclass(frozen=True)
class Address:
    """A number where an address goes, as resolved by the disassembler."""
    address: int
    name: str = None


@dataclass(frozen=True)
class Condition:
    name: str


@dataclass(frozen=True)
class Word:
    text: str


@dataclass(frozen=True)
class Listed:
    registers: tuple


class Decoder:
    def __init__(self, ins, key):
        if key not in TABLES:
            raise Unknown(ins.address, ins.text, f"no ARM processor '{key}'")
        self.ins, self.key, self.table = ins, key, TABLES[key]
        self.register = REGISTERS[key]

    def fail(self, why):
        raise Unknown(self.ins.address, self.ins.text, why)

    # The mnemonic: Thumb's width qualifier (.n, .w) and GNU's and LLVM's
    # names for the same operation folded, its condition and data type apart.
    def mnemonic(self):
        name = self.ins.mnemonic.lower()
        dtype = None
        if self.key == "arm":
            name = re.sub(r"\.[nw]$", "", name)
            if name.startswith("v") and (m := re.fullmatch(r"(v\w+)\.([suif]?)(8|16|32|64)", name)):
                name, dtype = m[1], int(m[3]) // 8
        if name in self.table:
            return name, None, dtype
        if self.key == "arm" and name[-2:] in ALL_CONDITIONS and name[:-2] in self.table:
            return name[:-2], condition(name[-2:]), dtype
        self.fail(f"no {self.key} operation '{self.ins.mnemonic}'")

    def split(self, text):
        out, depth, start = [], 0, 0
        for n, ch in enumerate(text):
            depth += ch in "[{" and 1 or ch in "]}" and -1 or 0
            if ch == "," and depth == 0:
                out.append(text[start:n].strip())
                start = n + 1
        if text.strip():
            out.append(text[start:].strip())
        # LLVM prints ARM's modified immediate as its value and rotation
        # ("#0, #12"): the value rotated right, as GNU prints it.
        if self.key == "arm" and len(out) >= 2 and all(re.fullmatch(r"#\d+", o) for o in out[-2:]):
            value, rotation = int(out[-2][1:]), int(out[-1][1:])
            if rotation % 2 == 0 and rotation < 32 and value < 256:
                out[-2:] = [f"#{(value >> rotation | value << (32 - rotation)) & 0xFFFFFFFF}"]
        return out

    def number(self, text):
        if m := re.fullmatch(NUMBER, text):
            return int(m[1], 0)
        return None

    def memory(self, text, width, element):
        m = re.fullmatch(r"\[([^\]]*)\](!?)(?: (.+))?", text)
        if not m:
            return None
        fields = [f.strip() for f in m[1].split(",")]
        # vld1's alignment hint, in bits: GNU prints [r0 :128], LLVM [r0:128].
        hint = re.fullmatch(r"(.*?) ?:(\d+)", fields[0])
        base_text, align = (hint[1], int(hint[2]) // 8) if hint else (fields[0], 0)
        base = self.register(base_text.lower())
        if base is None or base.cls != GENERAL and base.name != "pc":
            self.fail(f"no base register '{fields[0]}'")
        disp, index, scale = 0, None, 1
        rest = fields[1:]
        if rest and (n := self.number(rest[0])) is not None and rest[0].startswith("#"):
            disp, rest = n, rest[1:]
        elif rest:
            index = self.register(rest[0].lower())
            if index is None or index.cls != GENERAL:
                self.fail(f"no index register '{rest[0]}'")
            rest = rest[1:]
            if rest and (s := re.fullmatch(r"lsl #(\d+)", rest[0])):
                scale, rest = 1 << int(s[1]), rest[1:]
        if rest:
            self.fail(f"no memory operand of the shape '{text}'")
        writeback = "pre" if m[2] else None
        if base.name == "pc":
            target = m[3] and ADDRESS.fullmatch(m[3])
            if not target or index or writeback:
                self.fail("an address relative to pc that the disassembler did not resolve")
            return Mem(disp=int(target[1], 16) - self.ins.address, width=width, pc_relative=True)
        if m[3]:
            self.fail(f"no memory operand of the shape '{text}'")
        return Mem(base=base, index=index, scale=scale, disp=disp, width=width, writeback=writeback, align=align)

    def register_list(self, text, element):
        m = re.fullmatch(r"\{([^}]*)\}", text)
        if not m:
            return None
        out = []
        for item in (i.strip() for i in m[1].split(",")):
            if r := re.fullmatch(r"([a-z]+)(\d+)-([a-z]+)(\d+)", item):
                if r[1] != r[3] or int(r[2]) > int(r[4]):
                    self.fail(f"no register range '{item}'")
                names = [f"{r[1]}{n}" for n in range(int(r[2]), int(r[4]) + 1)]
            else:
                names = [item]
            for name in names:
                reg = self.register(name.lower(), element)
                if reg is None:
                    self.fail(f"no {self.key} register '{name}'")
                out.append(reg)
        return tuple(out)

    # Each operand's text as a value of its own; what it means is the slot's.
    def token(self, text, element):
        low = text.lower()
        if (reg := self.register(low, element)) is not None:
            return reg
        if text.startswith("#") and (n := self.number(text)) is not None:
            return Imm(n)
        if m := re.fullmatch(r"lsl #(\d+)", text):
            return Shift(int(m[1]))
        if text.startswith("["):
            return text  # memory: read by its slot, which knows the access's width
        if text.startswith("{"):
            return Listed(self.register_list(text, element))
        if low in ALL_CONDITIONS:
            return Condition(condition(low))
        if m := ADDRESS.fullmatch(text):
            return Address(int(m[1], 16), m[2])
        if re.fullmatch(r"[a-z]+", low):
            return Word(low)
        self.fail(f"no operand of the shape '{text}'")

    def decode(self):
        ins = self.ins
        if re.fullmatch(r"[0-9a-f]{2}", ins.mnemonic):
            return self.raw_data()
        operands = re.sub(r"\s+", " ", ins.operands.strip())
        if self.key == "aarch64" and ins.mnemonic == "hint":
            if operands not in AARCH64_HINTS:
                self.fail(f"no hint '{operands}'")
            name, _, operands = AARCH64_HINTS[operands].partition(" ")
            record = Decoder(type(ins)(ins.address, name, operands), self.key).decode()
            return dataclasses.replace(record, text=ins.text)
        if self.key == "arm" and ins.mnemonic == "nop" and operands == "{0}":
            operands = ""  # GNU prints ARM state's nop, hint 0, with the hint's number
        name, cond, dtype = self.mnemonic()
        row = self.table[name]
        if name == "mrc":
            return self.coprocessor(row, cond)
        texts = self.split(operands)
        if self.key == "arm" and (name == "adr" or "pc" in texts[1:2]) and texts:
            # adr, as LLVM prints it (adr r0, #8 <g+0xe8>) and GNU (add r0, pc,
            # #8 @ (adr r0, ec <lit>)): an offset from pc, whose value the
            # mode decides; the target resolved is left out, as LLVM's is wrong.
            texts[-1] = re.sub(r"^(#\S+) (?:(?:0x)?[0-9a-f]+ )?<[^>]*>$", r"\1", texts[-1])
            if name == "adr":
                texts[1:1] = ["pc"]
        if self.key == "arm" and name in ("ldrd", "strd") and len(texts) == 2 and \
                (pair := re.fullmatch(r"r(\d+)", texts[0])):
            # GNU's ARM-mode ldrd r2, [r0]: the pair r2, r3, the first even.
            if int(pair[1]) % 2 or int(pair[1]) > 12:
                self.fail(f"{name} of the pair from r{pair[1]}, which ARM mode has not")
            texts[1:1] = [f"r{int(pair[1]) + 1}"]
        base = texts.pop(0) if row.kind == "multiple" and texts and not texts[0].startswith("{") else None
        element = dtype if row.lanes else None
        tokens = [self.token(t, element) for t in texts]
        for pattern in row.patterns:
            matched = self.match(pattern, tokens, texts, row, name, dtype)
            if matched is not None:
                break
        else:
            self.fail(f"no operand shape of '{name}' takes '{operands}'")
        op = row.op or name
        if name == "bti":  # what it lands, part of what it is: bti c takes a call, bti j a jump
            op = " ".join([name, *texts])
        values, flags = matched, row.flags
        condition_name = row.condition
        if cond:
            condition_name = cond
            flags = FLAGS_SET if row.flags == FLAGS_SET else FLAGS_READ
        if any(isinstance(v.value, Condition) for v in values):
            condition_name = next(v.value.name for v in values if isinstance(v.value, Condition))
            values = [v for v in values if not isinstance(v.value, Condition)]
        if row.kind == "multiple":
            op, values = self.multiple(name, base, values, row.aligned)
        if name == "vorr":
            if values[1].value != values[2].value:
                self.fail("a vorr of two registers")
            values = values[:2]
        values = self.implicit(name, row, values)
        if op == "mov" and len(values) == 2 and isinstance(values[1].value, Imm) and values[0].value.cls == GENERAL:
            # GNU prints mov x0, #0xffffffffffffffff where LLVM prints #-1.
            values[1] = Operand(Imm(values[1].value.value & ((1 << 8 * values[0].value.width) - 1)), True, False)
        return Record(ins.address, op, tuple(values), ins.text, flags=flags, sp=self.sp_change(op, values),
                      condition=condition_name)

    def match(self, pattern, tokens, texts, row, name, dtype):
        slots = pattern.split()
        out, n = [], 0
        for slot in slots:
            optional = slot.endswith("?")
            kinds, role = slot.rstrip("?")[:-1], slot.rstrip("?")[-1]
            read, written = role in "<=", role in ">="
            token = tokens[n] if n < len(tokens) else None
            value = self.fit(kinds, token, texts[n] if n < len(texts) else None, row, out, read, written, dtype)
            if value is None:
                if optional:
                    continue
                return None
            n += 1
            if value == "shift":
                continue
            out.extend(value)
        if n < len(tokens):
            # A post-index after a memory operand: [sp], #80.
            if n == len(tokens) - 1 and isinstance(tokens[n], Imm) and out and isinstance(out[-1].value, Mem) \
                    and out[-1].value.writeback is None and out[-1].value.base is not None:
                mem = out[-1].value
                out[-1] = Operand(dataclasses.replace(mem, writeback="post", post=tokens[n].value), out[-1].read,
                                  out[-1].written)
                return out
            return None
        return out

    def fit(self, kinds, token, text, row, out, read, written, dtype):
        """TOKEN as the value the slot's KINDS take, as operands, or None."""
        if token is None:
            return None
        if "k" in kinds and text in row.keywords:  # bti's c, which reads as a number too
            return []
        if isinstance(token, Reg):
            general = token.cls == GENERAL or token.name == "pc"
            if "r" in kinds and general or "v" in kinds and token.cls == VECTOR \
                    or "y" in kinds and token.cls == SPECIAL and token.name != "pc":
                return [Operand(token, read, written)]
            if "t" in kinds and general and read:  # t< goes through a register, t. to an address
                return [Operand(Target(register=token), True, False)]
            return None
        if isinstance(token, Imm):
            if "i" in kinds:
                return [Operand(token, read, written)]
            if "a" in kinds and self.key == "aarch64":  # LLVM's adr x1, #-152
                return [Operand(Mem(disp=token.value, pc_relative=True), False, False)]
            return None
        if isinstance(token, Shift) and "h" in kinds and out and isinstance(out[-1].value, Imm):
            out[-1] = Operand(Imm(out[-1].value.value << token.amount), out[-1].read, out[-1].written)
            return "shift"
        if isinstance(token, str) and "m" in kinds:
            mem = self.memory(token, self.width(row, out, dtype), dtype)
            if mem is not None and row.lanes and mem.writeback:  # vld1's ! adds what it moved
                mem = dataclasses.replace(mem, writeback="post", post=mem.width)
            if mem is not None and row.aligned:
                mem = dataclasses.replace(mem, align=max(mem.align, row.aligned))
            return mem and [Operand(mem, not written, written)]
        if isinstance(token, Address):
            if "t" in kinds and not read:
                return [Operand(Target(address=token.address, name=token.name), False, False)]
            if "a" in kinds:
                return [Operand(Mem(disp=token.address - self.ins.address, pc_relative=True), False, False)]
            if "m" in kinds and self.key == "aarch64":  # a literal: ldr x0, 10c <lit>
                mem = Mem(disp=token.address - self.ins.address, width=self.width(row, out, dtype), pc_relative=True)
                return [Operand(mem, read, written)]
            if "d" in kinds and not token.name and re.fullmatch(r"0x[0-9a-f]+", text):
                return [Operand(Imm(token.address), False, False)]
            return None
        if isinstance(token, Condition) and "c" in kinds:
            return [Operand(token, False, False)]
        if isinstance(token, Listed) and "l" in kinds:
            return [Operand(r, read, written) for r in token.registers]
        return None

    def width(self, row, out, dtype):
        registers = [o.value for o in out if isinstance(o.value, Reg)]
        if isinstance(row.width, int):
            return row.width
        if row.width == "reg" and len(registers) == 1:
            return registers[0].width
        if row.width == "pair" and len(registers) == 2 and registers[0].width == registers[1].width:
            return 2 * registers[0].width
        if row.width == "list" and registers:
            return sum(r.width for r in registers)
        self.fail("no access width for these registers")

    def multiple(self, name, base, values, aligned):
        """ldm, stm, push and pop: the registers, then the memory they fill
        or empty, from the lowest register at the lowest address."""
        registers = [v for v in values]
        if not registers:
            self.fail("no register list")
        size = sum(r.value.width for r in registers)
        loads = name.startswith(("ldm", "pop", "vldm", "vpop"))
        mode = re.sub(r"^v?(ldm|stm)", "", name) or "ia"
        wb = False
        if name in ("push", "pop", "vpush", "vpop"):
            base_reg, wb, mode = self.register("sp"), True, "ia" if loads else "db"
        elif base is None:
            self.fail("no base register")
        else:
            wb = base.endswith("!")
            base_reg = self.register(base.rstrip("!").lower())
            if base_reg is None or base_reg.cls != GENERAL:
                self.fail(f"no base register '{base}'")
        disp = {"ia": 0, "ib": 4, "db": -size, "da": 4 - size}[mode]
        if wb and mode in ("ib", "da"):
            self.fail("no writeback for this addressing mode")
        writeback = wb and ("post" if mode == "ia" else "pre")
        mem = Mem(base=base_reg, disp=0 if writeback == "post" else disp, width=size, writeback=writeback or None,
                  post=size if writeback == "post" else 0, align=aligned)
        vector = "v" if name.startswith("v") else ""
        # GNU's stmdb sp! and ldmia sp! are LLVM's push and pop.
        if base_reg.name == "sp" and wb and (loads and mode == "ia" or not loads and mode == "db"):
            op = vector + ("pop" if loads else "push")
        else:
            op = vector + ("ldm" if loads else "stm") + ("" if mode == "ia" else mode)
        return op, registers + [Operand(mem, loads, not loads)]

    def implicit(self, name, row, values):
        """The registers an instruction reads or writes without naming them:
        a base it updates, the link register of a call or a return."""
        values = list(values)
        for v in list(values):
            if isinstance(v.value, Mem) and v.value.writeback:
                values.append(Operand(v.value.base, True, True))
        link = self.register("lr")
        if row.kind == "call":
            values.append(Operand(link, False, True))
        if name in ("ret", "retaa", "retab") and not values:
            values.append(Operand(Target(register=link), True, False))
        if name in ("paciasp", "autiasp", "pacibsp", "autibsp", "retaa", "retab"):
            values += [Operand(link, True, True), Operand(self.register("sp"), True, False)]
        if name == "xpaclri":
            values.append(Operand(link, True, True))
        return values

    def sp_change(self, op, values):
        written = [v.value for v in values if v.written and isinstance(v.value, Reg)]
        if not any(r.name == "sp" for r in written):
            return None
        for v in values:
            mem = v.value
            if isinstance(mem, Mem) and mem.writeback and mem.base.name == "sp":
                return mem.disp if mem.writeback == "pre" else mem.post
        regs = [v.value for v in values if isinstance(v.value, Reg)]
        imms = [v.value.value for v in values if isinstance(v.value, Imm)]
        if op in ("add", "sub") and regs[0].name == "sp" and all(r.name == "sp" for r in regs) \
                and len(imms) == 1 and regs[0].width == 8 // (1 + (self.key == "arm")):
            return imms[0] if op == "add" else -imms[0]
        return "other"

    def coprocessor(self, row, cond):
        """mrc, as GNU (mrc 15, 0, r0, cr13, cr0, {3}) and LLVM (mrc p15, #0,
        r0, c13, c0, #3) print it: only the thread pointer's."""
        m = re.fullmatch(r"p?(\d+), #?(\d+), (\w+), c?r?(\d+), c?r?(\d+), (?:\{(\d+)\}|#(\d+))", self.ins.operands)
        reg = m and self.register(m[3].lower())
        name = m and ARM_COPROCESSOR.get((m[1], m[2], m[4], m[5], m[6] or m[7]))
        if not name or reg is None or reg.cls != GENERAL:
            self.fail("no coprocessor register of this shape")
        return Record(self.ins.address, "mrc", (Operand(reg, False, True), Operand(Reg(name, SPECIAL, 4), True, False)),
                      self.ins.text, flags=FLAGS_READ if cond else FLAGS_NONE, condition=cond)

    def raw_data(self):
        """LLVM prints a literal pool's words as their bytes and then the
        directive: 1c 15 00 00 .word 0x0000151c."""
        words = [self.ins.mnemonic] + self.ins.operands.split()
        raw = []
        while words and re.fullmatch(r"[0-9a-f]{2}", words[0]):
            raw.append(int(words.pop(0), 16))
        value = int.from_bytes(bytes(raw), "little")
        sizes = {".word": 4, ".short": 2, ".byte": 1}
        if len(words) != 2 or words[0] not in sizes or sizes[words[0]] != len(raw) \
                or not re.fullmatch(r"0x[0-9a-f]+", words[1]) or int(words[1], 16) != value:
            self.fail("no data of this shape")
        return Record(self.ins.address, "data", (Operand(Imm(value), False, False),), self.ins.text)


def decode(ins, key):
    """INS (check_linkage's Instruction) of processor KEY ("aarch64" or
    "arm") as a Record; raises records.Unknown for what it does not know."""
    return Decoder(ins, key).decode()


# --- semantics: what each operation does, for machine.py ---------------------
#
# Both families: every operation on a register reads and writes the bytes
# its operand names; a load or a store of several registers moves them in
# order from the lowest address; a writeback moves the base after a
# post-index access and before a pre-index one (so that a push is a store
# at or above the stack pointer). aarch64's xzr reads as zero and takes no
# write; a write to a w register, or to a vector register but a lane,
# zeroes the rest of it. On ARM a write leaves the rest (d7 is half of q3),
# a load into pc is a return, and pc reads as the instruction's address
# plus 4 in Thumb and 8 in ARM mode, which the operand shape says: Thumb's
# `add r2, pc` has no ARM spelling, and ARM's `add r1, pc, r1` no Thumb
# encoding.
#
# Conditions: the machine decides a branch only on a test of equality, so
# eq and ne are the conditions it follows (cbz and cbnz test a register
# for zero). The first instruction that reads a compare's flags splits the
# path; every later one on the same flags (ARM's addeq then popeq, each
# under its own condition) runs or not as the path's outcome says: the
# outcome is the null test's or the canary check's, as the machine keeps
# it. cbz and cbnz leave the flags as they were.

import dataclasses as _dataclasses  # noqa: E402

from machine import Failed, Semantics, address_bytes, by_role, constant  # noqa: E402  (the decoder above stands without it)

EQUALITY = {"eq": True, "ne": False}


def _get(m, operand, width=None, pc=None):
    """An operand's bytes: an immediate's, xzr's zero, pc's (PC, the amount
    the operand shape says it reads ahead), or a register's."""
    if isinstance(operand, Imm):
        return constant(operand.value, width or m.s.word)
    if isinstance(operand, Reg) and operand.name == "xzr":
        return constant(0, width or operand.width)
    if isinstance(operand, Reg) and operand.name == "pc":
        if pc is None:
            raise Failed("reads pc in an operand shape that says neither Thumb's nor ARM's value")
        return address_bytes("lib", m.record.address + pc, m.s.word)
    if isinstance(operand, Reg):
        return m.read(operand, width)
    raise Failed(f"cannot take the value of {operand}")


def _put(m, reg, value):
    """Writes VALUE into REG: xzr takes nothing; on aarch64 the rest of a w
    register, and of a vector register but a lane, is zeroed."""
    if reg.name == "xzr":
        return
    if reg.name == "pc":
        raise Failed("writes pc other than by a return")
    zero = m.key == "aarch64" and reg.lane is None and (reg.cls == VECTOR or reg.cls == GENERAL)
    m.write(reg, value, "zero" if zero else "keep")


def _extend(value, width, signed):
    """VALUE widened to WIDTH bytes with zeros or its sign."""
    fill = ("sign", value[-1]) if signed else ("c", 0)
    if signed and value[-1][0] == "c":
        fill = ("c", 0xFF if value[-1][1] & 0x80 else 0)
    return tuple(value) + (fill,) * (width - len(value))


# --- flags and conditions ----------------------------------------------------

def _flags(m, a, b):
    """The flags now say whether A and B are equal."""
    m.compare(a, b)
    m.path.decided = None
    m.path.kept_flags = None


def _flags_zero(m, value):
    _flags(m, value, constant(0, len(value)))


def _outcome(m):
    """Whether the flags the machine has split on said equal on this path,
    or None where no split says."""
    what = getattr(m.path, "decided", None)
    if what == "null":
        return m.path.null
    if what == "canary":
        return not m.path.canary_failed
    return None


def _restore_flags(m):
    """The flags a cbz or cbnz left as they were, back after its split."""
    kept = getattr(m.path, "kept_flags", None)
    if kept is not None and m.path.flags is None:
        m.path.flags, m.path.decided = kept
        m.path.kept_flags = None


def _when(m, r, effect, target=None):
    """EFFECT(machine) where R's condition holds; a conditional branch goes
    to TARGET there instead."""
    if r.condition in (None, "al"):
        return effect(m) if target is None else m.jump(target)
    if r.condition not in EQUALITY:
        raise Failed(f"a condition '{r.condition}', which decides no test of equality")
    equal = EQUALITY[r.condition]
    _restore_flags(m)
    if m.path.flags is not None:  # the first instruction to read these flags: the path splits
        m.path.decided = m.decided(*m.path.flags)
        return m.branch(equal, target if target is not None else effect)
    holds = _outcome(m)
    if holds is None:
        raise Failed("a conditional instruction on flags that nothing the machine follows set")
    if holds != equal:
        return None
    return effect(m) if target is None else m.jump(target)


def _conditional(run):
    """An operation under ARM's condition: it runs where its condition
    holds. One that sets the flags leaves none the machine follows until
    it says what they are."""
    def op(m, r):
        def effect(mm):
            if r.flags == FLAGS_SET:
                mm.path.flags, mm.path.decided, mm.path.kept_flags = None, "unknown", None
            return run(mm, r)
        return _when(m, r, effect)
    return op


# --- memory --------------------------------------------------------------------

def _memory(r, loading):
    """The memory a load reads (LOADING) or a store writes, by its role."""
    mems = [o.value for o in r.operands if isinstance(o.value, Mem) and (o.read if loading else o.written)]
    if len(mems) != 1:
        raise Failed(f"an access of other than one memory operand its record {'reads' if loading else 'writes'}")
    return mems[0]


MULTIPLE = ("push", "pop", "ldm", "ldmib", "ldmdb", "ldmda", "stm", "stmib", "stmdb", "stmda")
NUMBERS = {"sp": 13, "lr": 14, "pc": 15}


def _listed(r, loading):
    """The registers a load writes (LOADING) or a store reads, by their
    roles, a base written back apart, in the order they fill memory: ARM's
    ldm, stm, push and pop by register number, whatever the order printed."""
    regs = [o.value for o in r.operands if isinstance(o.value, Reg) and not (o.read and o.written)
            and (o.written if loading else o.read)]
    if r.op in MULTIPLE:
        regs.sort(key=lambda reg: NUMBERS.get(reg.name) or int(reg.name[1:]))
    return regs


def _at(mem, disp):
    """MEM's access DISP bytes further on, with no writeback."""
    return _dataclasses.replace(mem, disp=mem.disp + disp, writeback=None, post=0)


def _new_base(m, mem):
    """Where a writeback leaves the base: (base, offset) as an address, or None."""
    if not mem.writeback:
        return None
    base, offset = m.address(_at(mem, 0))
    return address_bytes(base, offset + (mem.post if mem.writeback == "post" else 0), m.s.word)


def _load(signed=False):
    def run(m, r):
        mem = _memory(r, True)
        regs = _listed(r, True)
        if not regs:
            raise Failed("a load into no register")
        values, offset = [], 0
        single = len(regs) == 1
        for reg in regs:
            width = mem.width if single else reg.width
            value = m.load(_at(mem, offset), width)
            if single and width < reg.width:
                value = _extend(value, reg.width, signed)
            values.append(value)
            offset += width
        if offset != mem.width:
            raise Failed(f"loads {offset} bytes where the access is of {mem.width}")
        new_base = _new_base(m, mem)
        if new_base and mem.base in regs:
            raise Failed(f"a load into {mem.base.name}, the base it writes back")
        target = None
        for reg, value in zip(regs, values):
            if reg.name == "pc":
                target = value
            else:
                _put(m, reg, value)
        if new_base:
            m.write(mem.base, new_base)
        return _return(m, target) if target is not None else None
    return run


def _store(m, r):
    mem = _memory(r, False)
    regs = _listed(r, False)
    if not regs:
        raise Failed("a store of no register")
    single = len(regs) == 1
    values = [_get(m, reg, mem.width if single else reg.width) for reg in regs]
    if single and mem.width > regs[0].width:
        raise Failed(f"stores {mem.width} bytes of {regs[0].name}, which has {regs[0].width}")
    if sum(len(value) for value in values) != mem.width:
        raise Failed(f"stores {sum(len(value) for value in values)} bytes where the access is of {mem.width}")
    base, offset = m.address(_at(mem, 0))
    new_base = _new_base(m, mem)
    if new_base and mem.writeback == "pre":  # the base moves first: a push stores above the new stack pointer
        m.write(mem.base, new_base)
    for value in values:
        m.store(mem, value, (base, offset))
        offset += len(value)
    if new_base and mem.writeback == "post":
        m.write(mem.base, new_base)


# --- moves and arithmetic ------------------------------------------------------

def _operands(r):
    """(destination, sources) by the roles the record gives them: the one
    register it writes, and each operand it reads, in order; Thumb's
    two-operand forms (adds r3, #8) read the register they write."""
    values = [o for o in r.operands if not isinstance(o.value, (Target, Mem))]
    written = [o.value for o in values if o.written]
    if len(written) != 1:
        raise Failed(f"a {r.op} whose record writes {len(written)} registers")
    return written[0], [o.value for o in values if o.read]


def _move(m, r):
    dst, sources = _operands(r)
    if len(sources) != 1:
        raise Failed("a move of other than one source")
    src = sources[0]
    if isinstance(src, Reg) and src.width < dst.width:
        raise Failed(f"moves {src.width} bytes into {dst.width}")
    value = _get(m, src, dst.width)
    if dst.name == "pc":  # mov pc, lr
        return _return(m, value)
    _put(m, dst, value)
    if r.flags == FLAGS_SET:  # movs
        _flags_zero(m, value)
    return None


def _move_top(m, r):  # movt: the upper half, the lower kept
    dst, imm = r.operands[0].value, r.operands[1].value
    _put(m, dst, m.read(dst)[:2] + constant(imm.value, 2))


def _pc_ahead(r, sources):
    """What pc reads as in R: Thumb's two-operand add, or ARM's with pc and
    a register; an immediate with pc (adr) says neither, as Thumb's
    aligns pc and ARM's does not."""
    if not any(isinstance(s, Reg) and s.name == "pc" for s in sources):
        return None
    if len(r.operands) == 2:
        return 4
    if all(isinstance(s, Reg) for s in sources):
        return 8
    return None


def _pc_in_plt(m, r, sources):
    """pc as a PLT entry reads it: ARM code, eight bytes ahead."""
    return 8 if getattr(m, "in_plt", False) and any(isinstance(s, Reg) and s.name == "pc" for s in sources) \
        else _pc_ahead(r, sources)


def _arithmetic(subtract):
    def run(m, r):
        dst, sources = _operands(r)
        if len(sources) != 2:
            raise Failed("arithmetic of other than two operands")
        pc = _pc_in_plt(m, r, sources) if m.key == "arm" else None
        width = dst.width
        a, b = (_get(m, s, width, pc) for s in sources)
        if r.op == "rsb":
            a, b = b, a
        if subtract:
            result = _difference(m, a, b)
            if result is None and r.flags != FLAGS_SET:
                raise Failed("arithmetic on data")
            result = result or m.derive("sub", width)  # subs of data: what counts is the compare
        else:
            result = m.add_values(a, b)
        if dst.name == "pc":
            raise Failed("arithmetic into pc")
        _put(m, dst, result)
        if r.flags == FLAGS_SET:
            if subtract:
                _flags(m, a, b)
            else:
                _flags_zero(m, result)
    return run


def _difference(m, a, b):
    """A - B: an address less a number, a number less a number, or the
    distance between two addresses of one base; None for anything else."""
    n, at_a, at_b = m.as_number(b), m.as_address(a), m.as_address(b)
    if n is not None and (at_a or m.as_number(a) is not None):
        return m.add(a, -m.signed(n, len(b)))
    if at_a and at_b and at_a[0] == at_b[0]:
        return constant(at_a[1] - at_b[1], len(a))
    return None


def _exclusive_or(m, r):
    dst, sources = _operands(r)
    if len(sources) != 2:
        raise Failed("an eor of other than two operands")
    a, b = (_get(m, s, dst.width) for s in sources)
    _put(m, dst, constant(0, dst.width) if a == b else m.derive("eor", dst.width))
    if r.flags == FLAGS_SET:  # eors: zero where the two are equal
        _flags(m, a, b)


def _compare(m, r):
    a, b = (o.value for o in r.operands)
    x, y = _get(m, a), _get(m, b, a.width)
    if r.op in ("cmp", "teq"):  # equal where a - b, or a ^ b, is zero
        _flags(m, x, y)
    elif r.op == "cmn" and isinstance(b, Imm):  # a + imm is zero where a is -imm
        _flags(m, x, constant(-b.value, a.width))
    elif r.op == "tst" and a == b:  # a & a is zero where a is
        _flags_zero(m, x)
    else:
        raise Failed(f"a {r.op} whose flags say nothing of equality")


def _address(m, r):  # adrp, adr: the library's own address
    dst, _ = _operands(r)
    mem = next(o.value for o in r.operands if isinstance(o.value, Mem))
    _put(m, dst, address_bytes("lib", r.address + mem.disp, m.s.word))


# --- lanes ----------------------------------------------------------------------

def _lanes(value, element):
    return [value[i:i + element] for i in range(0, len(value), element)]


PERMUTES = {
    # op -> the lanes of the result, from the lanes of A and B, N of each
    "zip1": lambda a, b, n: [x for i in range(n // 2) for x in (a[i], b[i])],
    "zip2": lambda a, b, n: [x for i in range(n // 2, n) for x in (a[i], b[i])],
    "uzp1": lambda a, b, n: a[0::2] + b[0::2],
    "uzp2": lambda a, b, n: a[1::2] + b[1::2],
    "trn1": lambda a, b, n: [x for i in range(0, n, 2) for x in (a[i], b[i])],
    "trn2": lambda a, b, n: [x for i in range(1, n, 2) for x in (a[i], b[i])],
}


def _permute(m, r):
    dst, sources = _operands(r)
    if len(sources) != 2:
        raise Failed(f"a {r.op} of other than two sources")
    a, b = sources
    if not (dst.element and dst.element == a.element == b.element and dst.width == a.width == b.width):
        raise Failed(f"a {r.op} of registers of other than one arrangement")
    n = dst.width // dst.element
    lanes = PERMUTES[r.op](_lanes(m.read(a), dst.element), _lanes(m.read(b), dst.element), n)
    _put(m, dst, tuple(byte for lane in lanes for byte in lane))


def _vector_move(m, r):
    """vmov: a register into another, d into two core registers, two into
    a d, or an immediate."""
    values = [o.value for o in r.operands]
    if len(values) == 2 and isinstance(values[1], Imm):
        return _vector_immediate(m, values[0], values[1].value)
    if len(values) == 2:
        return _move(m, r)
    if len(values) == 3 and values[2].cls == VECTOR and values[2].width == 8:  # vmov r0, r1, d0
        whole = m.read(values[2])
        _put(m, values[0], whole[:4])
        _put(m, values[1], whole[4:])
        return None
    if len(values) == 3 and values[0].cls == VECTOR and values[0].width == 8:  # vmov d0, r0, r1
        _put(m, values[0], m.read(values[1]) + m.read(values[2]))
        return None
    raise Failed("a vmov of an operand shape the machine does not follow")


def _vector_immediate(m, dst, value):
    """vmov.i8 to vmov.i64 of an immediate: the value in every element of
    the data type's width (vmov.i32 d0, #1 writes both words)."""
    element = dst.element
    if dst.cls != VECTOR or element not in (1, 2, 4, 8) or dst.width % element or not 0 <= value < 1 << 8 * element:
        raise Failed(f"a vmov of the immediate {value:#x} into {dst.width} bytes in elements of {element}")
    _put(m, dst, constant(value, element) * (dst.width // element))


# --- branches, calls, returns ---------------------------------------------------

def _return(m, target):
    # A signature stripped is one never checked: a return address
    # overwritten in the frame would be followed wherever it points.
    if target and all(b and b[0] == "stripped" for b in target):
        raise Failed("returns through its return address stripped of its signature (xpaclri), never authenticated")
    return m.ret(target)


def _branch(m, r):
    target = r.operands[0].value
    if target.register is not None:  # bx lr, ret: a return through a register
        return _when(m, r, lambda mm: _return(mm, _get(mm, target.register)))
    return _when(m, r, None, target.address)


def _compare_branch(m, r):  # cbz, cbnz: the register against zero, the flags kept
    reg, target = r.operands[0].value, r.operands[1].value
    _restore_flags(m)
    kept = (m.path.flags, getattr(m.path, "decided", None))
    m.test_zero(_get(m, reg))
    m.path.kept_flags = kept
    return m.branch(r.condition == "zero", target.address)


def _call(m, r):
    target = next(o.value for o in r.operands if isinstance(o.value, Target))
    if target.register is not None:
        raise Failed(f"an indirect call through {target.register.name}")
    link, _ = _operands(r)

    def effect(mm):
        action = mm.call(target.name, target.address)
        if action is None:
            if mm.key == "aarch64":  # a callee keeps only the low 8 bytes of v8-v15
                for n in range(8, 16):
                    v = mm.full(f"v{n}", VECTOR)
                    mm.path.regs[f"v{n}"] = v[:8] + tuple(("ret", len(mm.path.calls), f"v{n}", i) for i in range(8, 16))
            mm.write(link, mm.return_point())
        return action
    return _when(m, r, effect)


def _clobbered64(name):
    if name in ("x30", "nzcv"):
        return True
    if name.startswith("x") and name[1:].isdigit():
        return int(name[1:]) <= 18
    if name.startswith("v") and name[1:].isdigit():
        return not 8 <= int(name[1:]) <= 15  # v8-v15: their upper halves, which _call clobbers
    return False


def _clobbered32(name):
    if name in ("r0", "r1", "r2", "r3", "r12", "lr", "apsr", "cpsr", "fpscr"):
        return True
    return name.startswith("q") and not 4 <= int(name[1:]) <= 7  # d8-d15 are q4-q7


def _nothing(m, r):
    return None


def _pac_operands(r):
    """What a pac or aut instruction signs or authenticates, and by what, by
    their roles: the return address, x30, by the stack pointer; any other
    is none the machine follows."""
    register, others = by_role(r, sum(1 for o in r.operands if not o.written))
    modifiers = [o for o in others if isinstance(o, Reg)]
    if register.name != "x30" or [o.name for o in modifiers] != ["sp"]:
        raise Failed(f"{r.op} of {register.name} by {', '.join(o.name for o in modifiers) or 'nothing'}: only the"
                     " return address by sp is followed")
    return register, modifiers[0]


def _sign(key):
    """paciasp, pacibsp, pacia x30, sp: x30 signed with key KEY and the
    stack pointer as the modifier. Nothing the machine follows changes but
    that the return address is now its signature: a return through it,
    unauthenticated, goes elsewhere than to its caller."""
    def run(m, r):
        register, by = _pac_operands(r)
        modifier = m.as_address(m.read(by))
        m.write(register, tuple(("signed", key, modifier, b) for b in m.read(register)))
    return run


def _authenticate(key):
    """autiasp, autibsp, autia x30, sp: x30 as it was signed, where it was
    signed with the same key and the stack pointer as it is now; anything
    else fails to authenticate (a fault, or a return address that faults
    when used)."""
    def run(m, r):
        register, by = _pac_operands(r)
        value, modifier = m.read(register), m.as_address(m.read(by))
        if not all(b[0] == "signed" and b[1] == key and b[2] == modifier for b in value):
            raise Failed(f"authenticates x30 (key {key}), which no pac of that key signed at this stack pointer")
        m.write(register, tuple(b[3] for b in value))
    return run


def _authenticated_return(key):
    """retaa, retab: autiasp (or autibsp) and ret."""
    def run(m, r):
        _authenticate(key)(m, r)
        return _return(m, m.read(_pac_operands(r)[0]))
    return run


def _return_signed(m):
    """Whether the return address x30 came in with lies, during a call,
    nowhere but signed (in the frame record, or in x30): a copy of it
    unsigned is one an overflow could replace unseen."""
    came = set(m.entry_value("x30", 8))
    held = [b for value in m.path.regs.values() for b in value] + list(m.path.stack.values())
    held += m.full("x30", GENERAL)
    held = [b[3] if b and b[0] == "stripped" else b for b in held]
    return any(b and b[0] == "signed" and b[3] in came for b in held) and not any(b in came for b in held)


def _strip(m, r):
    """xpaclri: x30 without its signature, where it has one, and never
    authenticated: what -pg's _mcount may be given, but no return may go
    through, since a return address overwritten in the frame comes out of
    it as it went in."""
    register, _ = by_role(r, 0)
    m.write(register, tuple(("stripped",) + b[1:] if b[0] == "signed" else b for b in m.read(register)))


AARCH64_OPS = {
    **{op: _load() for op in ("ldr", "ldur", "ldrb", "ldurb", "ldrh", "ldurh", "ldp", "ldnp")},
    **{op: _load(signed=True) for op in ("ldrsb", "ldursb", "ldrsh", "ldursh", "ldrsw", "ldursw")},
    **{op: _store for op in ("str", "stur", "strb", "sturb", "strh", "sturh", "stp", "stnp")},
    "mov": _move, "fmov": _move, "umov": _move,
    "add": _arithmetic(False), "adds": _arithmetic(False), "sub": _arithmetic(True), "subs": _arithmetic(True),
    "cmp": _compare, "cmn": _compare, "tst": _compare,
    "eor": _exclusive_or,
    "adrp": _address, "adr": _address,
    **{op: _permute for op in PERMUTES},
    "b": _branch, "ret": _branch, "br": _branch, "bl": _call, "blr": _call,
    "cbz": _compare_branch, "cbnz": _compare_branch,
    "paciasp": _sign("a"), "pacibsp": _sign("b"), "autiasp": _authenticate("a"), "autibsp": _authenticate("b"),
    "xpaclri": _strip,
    **{op: _sign(op[-1]) for op in ("pacia", "pacib")},
    **{op: _authenticate(op[-1]) for op in ("autia", "autib")},
    "retaa": _authenticated_return("a"), "retab": _authenticated_return("b"),
    # A landing pad for an indirect branch: nothing the machine follows.
    **{op: _nothing for op in ("bti", "bti c", "bti j", "bti jc")},
}

ARM_OPS = {
    **{op: _conditional(fn) for op, fn in {
        **{op: _load() for op in ("ldr", "ldrb", "ldrh", "ldrd", "vldr", "ldm", "ldmib", "ldmdb", "ldmda", "pop",
                                  "vldm", "vldmdb", "vpop", "vld1")},
        **{op: _load(signed=True) for op in ("ldrsb", "ldrsh")},
        **{op: _store for op in ("str", "strb", "strh", "strd", "vstr", "stm", "stmib", "stmdb", "stmda", "push",
                                 "vstm", "vstmdb", "vpush", "vst1")},
        "mov": _move, "movs": _move, "movw": _move, "movt": _move_top, "vmov": _vector_move,
        "add": _arithmetic(False), "adds": _arithmetic(False), "sub": _arithmetic(True),
        "subs": _arithmetic(True), "rsb": _arithmetic(True), "rsbs": _arithmetic(True),
        "eor": _exclusive_or, "eors": _exclusive_or,
        "cmp": _compare, "cmn": _compare, "tst": _compare, "teq": _compare,
    }.items()},
    "b": _branch, "bx": _branch, "bl": _call, "blx": _call,
    "cbz": _compare_branch, "cbnz": _compare_branch,
    # Thumb's if-then says again what each instruction after it says.
    **{op: _nothing for op in ARM if op.startswith("it")},
}

SEMANTICS = {
    "aarch64": Semantics(
        ops=AARCH64_OPS, word=8, big_endian=False, stack="sp", argument="x0", link="x30",
        preserved=tuple(f"x{n}" for n in range(19, 30)) + tuple((f"v{n}", 8) for n in range(8, 16)),
        clobbered=_clobbered64, widths={GENERAL: 8, VECTOR: 16, SPECIAL: 8},
        guard=("sym:__stack_chk_guard", 0), frame_pointer="x29",
        # glibc's _mcount is a C function, called as any: GCC's -pg call
        # passes x30 in x0, its arguments saved in the frame first.
        hook_keeps=(), return_signed=_return_signed,
    ),
    "arm": Semantics(
        ops=ARM_OPS, word=4, big_endian=False, stack="sp", argument="r0", link="lr",
        preserved=tuple(f"r{n}" for n in range(4, 12)) + tuple(f"q{n}" for n in range(4, 8)),
        clobbered=_clobbered32, widths={GENERAL: 4, VECTOR: 16, SPECIAL: 4},
        guard=("sym:__stack_chk_guard", 0), align=8,
        hook_keeps=("r0", "r1", "r2", "r3"),  # glibc's __gnu_mcount_nc saves the arguments, not ip
    ),
}
