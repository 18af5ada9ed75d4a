# SPDX-License-Identifier: MIT
"""powerpc.py: one PowerPC instruction, as GNU objdump ("lwz r9,8(r1)") or
LLVM's ("lwz 9, 8(1)") prints it, decoded into a records.Record, for 32-bit
big-endian PowerPC (key "powerpc") and 64-bit ELFv2 (key "powerpc64").

LLVM prints every register as a bare number, so an operand's kind comes from
its position in the operation's row of TABLE, never from its text: in
`addi 3, 1, 16` the 3 and the 1 are general registers and the 16 is a
number because the row says so. GNU's rN, fN, vsN and crN name the same
registers as LLVM's numbers.

Registers:
  - r0-r31 are general, of the word's width (4 or 8 bytes); an operation on
    a word of a 64-bit register (stw, cmpwi) names its low 4 bytes, offset
    0, as x86's %eax does of %rax; lwz, which zero-extends the word it
    loads, names the whole register.
  - f0-f31 are FLOAT, 8 bytes. On 64-bit PowerPC, which has VSX, fN is
    doubleword 0 of vsN (its first 8 bytes, counted in the register's
    element order, doubleword 0 first), so it is named vsN there, width 8 at
    offset 0, and a move through f0 and one through vs0 touch the same bytes.
    32-bit PowerPC has no VSX: there fN is a register of its own.
  - vs0-vs63 are VECTOR, 16 bytes, on 64-bit PowerPC only. AltiVec's
    v0-v31 are vs32-vs63 there; on 32-bit PowerPC (-mcpu=7450) they are
    VECTOR registers of their own, vN.
  - The condition register's eight fields cr0-cr7 are SPECIAL, each named
    as a register of its own (4 bits: width 1, the least a width says):
    mfcr reads all eight, mtcrf writes those its mask names. lr, ctr and
    the program counter "pc" are SPECIAL, of the word's width.
"""

import re
import sys

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
from records import (FLAGS_NONE, FLAGS_READ, FLAGS_SET, FLOAT, GENERAL, SPECIAL, VECTOR, Imm,  # noqa: E402
                     Mem, Operand, Record, Reg, Target, Unknown)

WORD = {"powerpc": 4, "powerpc64": 8}
STACK = "r1"

# One row per operation, by the mnemonic objdump prints: the op it decodes
# to, its printed operands in order, the registers it reads or writes
# without printing them, and what it does to the condition register. An
# operand is ACCESS:KIND, ACCESS one of r, w, rw (for memory: the memory's),
# KIND one of
#   gpr, gpr4, gpr8  a general register: of the word's width, 4 or 8 bytes;
#   fpr, vsr, vr     a floating-point, VSX or AltiVec register;
#   crf              a condition register field; "crf?" may be left out, for
#                    cr0 (`cmpwi r9,0`, `cmpwi cr7,r9,0`);
#   imm              a number;
#   dN, duN          a memory access of N bytes at disp(rA), rA 0 meaning no
#                    base; duN writes the address back into rA (stwu);
#   xN               a memory access of N bytes at rA + rB, printed as two
#                    operands, rA 0 meaning no base (lxvd2x vs0,0,r9).
# An implicit operand is ACCESS:NAME, NAME one of lr, ctr, cr, cr0, pc.
TABLE = {
    "lwz": ("lwz", "w:gpr r:d4"),
    "stw": ("stw", "r:gpr4 w:d4"),
    "stwu": ("stwu", "r:gpr4 w:du4"),
    "ld": ("ld", "w:gpr8 r:d8"),
    "std": ("std", "r:gpr8 w:d8"),
    "stdu": ("stdu", "r:gpr8 w:du8"),
    "lfd": ("lfd", "w:fpr r:d8"),
    "stfd": ("stfd", "r:fpr w:d8"),
    "lxvd2x": ("lxvd2x", "w:vsr r:x16"),
    "stxvd2x": ("stxvd2x", "r:vsr w:x16"),
    "lvx": ("lvx", "w:vr r:x16"),
    "stvx": ("stvx", "r:vr w:x16"),
    "xxpermdi": ("xxpermdi", "w:vsr r:vsr r:vsr r:imm"),
    "mr": ("mr", "w:gpr r:gpr"),
    "mr.": ("mr", "w:gpr r:gpr", "w:cr0", FLAGS_SET),
    "or": ("or", "w:gpr r:gpr r:gpr"),
    "or.": ("or", "w:gpr r:gpr r:gpr", "w:cr0", FLAGS_SET),
    "xor": ("xor", "w:gpr r:gpr r:gpr"),
    "xor.": ("xor", "w:gpr r:gpr r:gpr", "w:cr0", FLAGS_SET),
    "ori": ("ori", "w:gpr r:gpr r:imm"),
    "li": ("li", "w:gpr r:imm"),
    "lis": ("lis", "w:gpr r:imm"),
    "addi": ("addi", "w:gpr r:gpr r:imm"),
    "addis": ("addis", "w:gpr r:gpr r:imm"),
    "cmpwi": ("cmpwi", "w:crf? r:gpr4 r:imm", "", FLAGS_SET),
    "cmplwi": ("cmplwi", "w:crf? r:gpr4 r:imm", "", FLAGS_SET),
    "cmpdi": ("cmpdi", "w:crf? r:gpr8 r:imm", "", FLAGS_SET),
    "cmpldi": ("cmpldi", "w:crf? r:gpr8 r:imm", "", FLAGS_SET),
    "cmpw": ("cmpw", "w:crf? r:gpr4 r:gpr4", "", FLAGS_SET),
    "cmplw": ("cmplw", "w:crf? r:gpr4 r:gpr4", "", FLAGS_SET),
    "cmpd": ("cmpd", "w:crf? r:gpr8 r:gpr8", "", FLAGS_SET),
    "cmpld": ("cmpld", "w:crf? r:gpr8 r:gpr8", "", FLAGS_SET),
    "mflr": ("mflr", "w:gpr", "r:lr"),
    "mtlr": ("mtlr", "r:gpr", "w:lr"),
    "mfctr": ("mfctr", "w:gpr", "r:ctr"),
    "mtctr": ("mtctr", "r:gpr", "w:ctr"),
    "mfcr": ("mfcr", "w:gpr4", " ".join(f"r:cr{n}" for n in range(8)), FLAGS_READ),
    # The fields the mask FXM names (cr0 its highest bit) from the word;
    # mtocrf names one.
    "mtcrf": ("mtcrf", "r:imm r:gpr4"),
    "mtocrf": ("mtocrf", "r:imm r:gpr4"),
    "nop": ("nop", ""),
}
# Spellings of one operation that the tools print apart, rewritten to its
# row: mnemonic -> (the row's mnemonic, how many operands, their rewriting).
# xxpermdi's last operand picks each doubleword: (XA's, XB's) = (DM >> 1, DM & 1).
ALIASES = {
    "xxmrghd": ("xxpermdi", 3, lambda o: o + ["0"]),
    "xxmrgld": ("xxpermdi", 3, lambda o: o + ["3"]),
    "xxswapd": ("xxpermdi", 2, lambda o: [o[0], o[1], o[1], "2"]),
}
NUMBER = r"-?(?:0x[0-9a-f]+|\d+)"
# A resolved target: "0x1398 <f+0x14>" (LLVM), "1398 <f+0x14>" (GNU).
TARGET = re.compile(r"(?:0x)?([0-9a-f]+)(?: <([^>]+)>)?")
DATA = {".long", ".word", ".short", ".byte", ".quad"}

# Branches. Every branch mnemonic is read as the BO and BI fields of the
# instruction it stands for, and BO decides whether it is conditional:
# BO & 0x10 set ignores the condition register, else BO & 0x08 branches on
# the bit BI being set and clear otherwise; BO & 0x04 clear decrements ctr
# and tests it, for zero where BO & 0x02 is set. BO 20 (and 0x14's other
# spellings) is the unconditional branch, whatever BI says: LLVM's
# `bcl 20, 31, $+4` is the plain `bl` that reads the program counter.
ALWAYS = 20
BO_TRUE, BO_FALSE = 12, 4
CR_BITS = ("lt", "gt", "eq", "so")
NEGATED = {"lt": "ge", "gt": "le", "eq": "ne", "so": "ns"}
# The extended mnemonics' conditions (GNU's and LLVM's), as (BO, bit).
CONDITIONS = {"lt": (BO_TRUE, 0), "gt": (BO_TRUE, 1), "eq": (BO_TRUE, 2), "so": (BO_TRUE, 3), "un": (BO_TRUE, 3),
              "ge": (BO_FALSE, 0), "nl": (BO_FALSE, 0), "le": (BO_FALSE, 1), "ng": (BO_FALSE, 1),
              "ne": (BO_FALSE, 2), "ns": (BO_FALSE, 3), "nu": (BO_FALSE, 3)}
# What a branch reaches, by the mnemonic's ending: its op's ending, the
# registers it reads and writes besides a condition, and where it goes.
# A branch to a register reads it through its Target; one that links
# writes lr with the address after it, which it reads from the program
# counter (blrl reads lr, as its Target, before it writes it).
ENDINGS = {"": ("", "", "target"), "a": ("", "", "target"), "l": ("l", "r:pc w:lr", "target"),
           "la": ("l", "r:pc w:lr", "target"), "lr": ("lr", "", "lr"), "lrl": ("lrl", "r:pc w:lr", "lr"),
           "ctr": ("ctr", "", "ctr"), "ctrl": ("ctrl", "r:pc w:lr", "ctr")}
# How many operands a branch to a register prints with its BH hint: bclr
# BO,BI,BH; btlr BI,BH; beqlr crN,BH; blr BH.
FULL = {"c": 3, "t": 2, "f": 2, "": 1, "dnz": 1, "dz": 1, **{c: 2 for c in CONDITIONS}}
BRANCH = re.compile(r"b(?P<how>c|t|f|dnz|dz|" + "|".join(CONDITIONS) + r")?(?P<end>lrl|lr|ctrl|ctr|la|l|a)?[+-]?")


def decode(ins, key):
    """The Record of INS (check_linkage's Instruction) on processor KEY
    ("powerpc" or "powerpc64"); raises records.Unknown for what no row
    knows."""
    if key not in WORD:
        raise Unknown(ins.address, ins.text, f"not a PowerPC processor: {key}")
    if ins.prefixes:
        raise Unknown(ins.address, ins.text, "PowerPC has no prefixes")
    operands = [o.strip() for o in ins.operands.split(",")] if ins.operands else []
    return Decoder(ins, key, operands).record()


class Decoder:
    def __init__(self, ins, key, operands):
        self.ins, self.key, self.word = ins, key, WORD[key]
        self.operands = operands

    def fail(self, why):
        raise Unknown(self.ins.address, self.ins.text, why)

    def record(self):
        mnemonic, operands = self.ins.mnemonic, self.operands
        if mnemonic in DATA:
            if len(operands) != 1:
                self.fail("a data directive of other than one value")
            return self.make("data", [Operand(Imm(self.number(operands[0])), read=False, written=False)])
        if mnemonic == "<unknown>" and not operands:
            # LLVM's word that is no instruction, where GNU prints `.long`
            # with its value (64-bit PowerPC's traceback table): data, its
            # value not printed.
            return self.make("data", [])
        if mnemonic in ALIASES:
            mnemonic, count, rewrite = ALIASES[mnemonic]
            if len(operands) != count:
                self.fail(f"{self.ins.mnemonic} takes {count} operands")
            operands = rewrite(operands)
        if mnemonic in TABLE:
            return self.from_row(mnemonic, operands)
        if m := BRANCH.fullmatch(mnemonic):
            return self.branch(m["how"] or "", m["end"] or "", operands)
        self.fail("an operation no row knows")

    def make(self, op, operands, flags=FLAGS_NONE, condition=None):
        return Record(self.ins.address, op, tuple(operands), self.ins.text, flags, self.sp(op, operands),
                      condition=condition)

    def from_row(self, mnemonic, operands):
        row = TABLE[mnemonic]
        op, shape, implicit, flags = row + ("", FLAGS_NONE)[len(row) - 2:]
        kinds = shape.split()
        if kinds and kinds[0].endswith("?"):
            # A field left out is cr0.
            kinds[0] = kinds[0][:-1]
            if len(operands) == self.printed(kinds) - 1:
                operands = ["0"] + operands
        if len(operands) != self.printed(kinds):
            self.fail(f"{len(operands)} operands where {mnemonic} takes {self.printed(kinds)}")
        out, texts = [], iter(operands)
        for kind in kinds:
            access, _, what = kind.partition(":")
            out += self.operand(what, access, texts)
        out += self.implicit(implicit)
        if op in ("mtcrf", "mtocrf"):
            out = self.fields_written(op, out)
        op, out = self.folded(op, out)
        return self.make(op, out, flags)

    def fields_written(self, op, out):
        """mtcrf's and mtocrf's word, then each field its mask writes."""
        mask = out[0].value.value
        fields = [n for n in range(8) if mask & (0x80 >> n)]
        if not 0 < mask < 256 or op == "mtocrf" and len(fields) != 1:
            self.fail(f"{op} of the mask {mask:#x}")
        return [out[1]] + [Operand(self.field(str(n)), read=False, written=True) for n in fields]

    @staticmethod
    def printed(kinds):
        return sum(2 if k.split(":")[1].startswith("x") else 1 for k in kinds)

    def operand(self, what, access, texts):
        """The Operands that KIND WHAT reads from the printed operands."""
        read, written = "r" in access, "w" in access
        if m := re.fullmatch(r"(d|du|x)(\d+)", what):
            return self.memory(m[1], int(m[2]), read, written, texts)
        text = next(texts)
        if what == "imm":
            value = Imm(self.number(text))
        elif what == "crf":
            value = self.field(text)
        else:
            value = self.register(what, text)
        return [Operand(value, read, written)]

    def memory(self, form, width, read, written, texts):
        if form == "x":
            base, index = self.base(next(texts)), self.register("gpr", next(texts))
            return [Operand(Mem(base=base, index=index, width=width), read, written)]
        text = next(texts)
        m = re.fullmatch(rf"({NUMBER})\((\w+)\)", text)
        if not m:
            self.fail(f"{text} is no address of the form disp(rA)")
        base = self.base(m[2])
        if form == "d":
            return [Operand(Mem(base=base, disp=self.number(m[1]), width=width), read, written)]
        # An update form writes the address it accessed back into its base.
        if base is None:
            self.fail("an update form with no base register")
        return [Operand(Mem(base=base, disp=self.number(m[1]), width=width, writeback="pre"), read, written),
                Operand(base, read=True, written=True)]

    def base(self, text):
        """rA of an address, where register 0 stands for no register."""
        register = self.register("gpr", text)
        return None if register.name == "r0" else register

    def register(self, kind, text):
        width = {"gpr4": 4, "gpr8": 8}.get(kind, self.word)
        prefix, count = {"gpr": ("r", 32), "gpr4": ("r", 32), "gpr8": ("r", 32), "fpr": ("f", 32),
                         "vsr": ("vs", 64), "vr": ("v", 32)}[kind]
        m = re.fullmatch(rf"(?:{prefix})?(\d+)", text)
        if not m or int(m[1]) >= count:
            self.fail(f"{text} is no {kind} register")
        n = int(m[1])
        if kind == "fpr":
            return Reg(f"vs{n}" if self.key == "powerpc64" else f"f{n}", FLOAT, 8)
        if kind == "vsr" and self.key == "powerpc":
            self.fail("32-bit PowerPC has no VSX registers")
        if kind == "vsr":
            return Reg(f"vs{n}", VECTOR, 16)
        if kind == "vr":
            return Reg(f"vs{32 + n}" if self.key == "powerpc64" else f"v{n}", VECTOR, 16)
        if width > self.word:
            self.fail(f"{text} holds no {width} bytes on 32-bit PowerPC")
        return Reg(f"r{n}", GENERAL, width)

    def field(self, text):
        m = re.fullmatch(r"(?:cr)?([0-7])", text)
        if not m:
            self.fail(f"{text} is no condition register field")
        return Reg(f"cr{m[1]}", SPECIAL, 1)

    def special(self, name):
        if name == "cr":
            return Reg("cr", SPECIAL, 4)
        if name.startswith("cr"):
            return self.field(name)
        return Reg(name, SPECIAL, self.word)

    def implicit(self, implicit):
        return [Operand(self.special(name), "r" in access, "w" in access)
                for access, _, name in (i.partition(":") for i in implicit.split())]

    def number(self, text):
        if not re.fullmatch(NUMBER, text):
            self.fail(f"{text} is no number")
        return int(text, 0)

    def folded(self, op, out):
        """The spellings of one operation as one op: or of a register with
        itself is mr, addi and addis of register 0 (which reads as zero)
        are li and lis, and ori of a register into itself with 0 is nop."""
        values = [o.value for o in out]
        if op == "or" and values[1] == values[2]:
            return "mr", out[:2] + out[3:]
        if op in ("addi", "addis") and values[1].name == "r0":
            return {"addi": "li", "addis": "lis"}[op], [out[0], out[2]]
        if op == "ori" and values[0] == values[1] and values[2].value == 0:
            return "nop", []
        return op, out

    def sp(self, op, operands):
        """The stack pointer's change: a fixed amount where an update form
        stores through it or addi adds to it, else "other" where it is
        written at all."""
        written = [o.value for o in operands if o.written]
        if not any(isinstance(v, Reg) and v.name == STACK for v in written):
            return None
        values = [o.value for o in operands]
        if op in ("stwu", "stdu") and values[1].base.name == STACK:
            return values[1].disp
        if op in ("addi", "addis") and values[1].name == STACK:
            return values[2].value << (16 if op == "addis" else 0)
        return "other"

    def branch(self, how, end, operands):
        """A branch, by what its mnemonic says of its BO and BI and what
        its operands say of the rest."""
        operands = list(operands)
        to_register = end in ("lr", "lrl", "ctr", "ctrl")
        if to_register and len(operands) == FULL[how] and re.fullmatch(r"[0-3]", operands[-1]):
            operands.pop()  # BH, a hint of how the target register is used (`beqlr cr0,1`)
        if len(operands) < {"c": 2, "t": 1, "f": 1}.get(how, 0):
            self.fail(f"b{how}{end} without its condition's operands")
        if how == "c":
            bo, bi = self.number(operands.pop(0)), self.bit(operands.pop(0))
        elif how in ("t", "f"):
            bo, bi = (BO_TRUE if how == "t" else BO_FALSE), self.bit(operands.pop(0))
        elif how in ("dnz", "dz"):
            bo, bi = (16 if how == "dnz" else 18), 0
        elif how:
            field = 0
            if len(operands) == (0 if to_register else 1) + 1:
                field = int(self.field(operands.pop(0)).name[2:])
            bo, bit = CONDITIONS[how]
            bi = 4 * field + bit
        else:
            bo, bi = ALWAYS, 0
        if len(operands) != (0 if to_register else 1):
            self.fail("a branch of an operand shape no row knows")
        ending, implicit, reaches = ENDINGS[end]
        out = self.implicit(implicit)
        if reaches == "target":
            out.insert(0, Operand(self.target(operands[0]), read=True, written=False))
        else:
            out.insert(0, Operand(Target(register=self.special(reaches)), read=True, written=False))
        condition, flags = None, FLAGS_NONE
        if bo & 0x14 != 0x14:
            condition, flags = self.condition(bo, bi, out)
            if reaches == "ctr" and not bo & 0x04:
                self.fail("bcctr that decrements ctr, an invalid form")
        op = ("bc" if condition else "b") + ending
        return self.make(op, out, flags, condition)

    def condition(self, bo, bi, out):
        """The condition that BO and BI name, and the condition register
        field and count register it reads (added to OUT)."""
        parts, flags = [], FLAGS_NONE
        if not bo & 0x04:
            # ctr as the branch leaves it, decremented
            parts.append("ctr == 0" if bo & 0x02 else "ctr != 0")
            out.append(Operand(self.special("ctr"), read=True, written=True))
        if not bo & 0x10:
            bit = CR_BITS[bi % 4]
            parts.append(f"{bit if bo & 0x08 else NEGATED[bit]} cr{bi // 4}")
            out.append(Operand(self.special(f"cr{bi // 4}"), read=True, written=False))
            flags = FLAGS_READ
        return " and ".join(parts), flags

    def bit(self, text):
        """A condition register bit: LLVM's number, GNU's 4*cr7+eq, or a
        bit of cr0 by name."""
        if re.fullmatch(r"\d+", text) and int(text) < 32:
            return int(text)
        m = re.fullmatch(r"(?:4\*cr([0-7])\+)?(lt|gt|eq|so|un)", text)
        if not m:
            self.fail(f"{text} is no condition register bit")
        return 4 * int(m[1] or 0) + {"lt": 0, "gt": 1, "eq": 2, "so": 3, "un": 3}[m[2]]

    def target(self, text):
        m = TARGET.fullmatch(text)
        if not m:
            self.fail(f"{text} is no branch target")
        return Target(address=int(m[1], 16), name=m[2])


# --- semantics: what each operation does, for machine.py ---------------------

from dataclasses import replace  # noqa: E402

import machine  # noqa: E402  (the decoder above stands without it)
from machine import Failed, Semantics  # noqa: E402


def _without(r, operand):
    """R's record without OPERAND, which the caller takes apart from the
    roles machine.by_role gives the rest."""
    return replace(r, operands=tuple(o for o in r.operands if o is not operand))


def _store(m, r):
    """A store of the register it reads into the memory it writes; an
    update form (stwu) writes the address back into its base, which its
    record marks written besides: the base becomes the address, the old
    one stored there."""
    update = [o for o in r.operands if isinstance(o.value, Mem) and o.value.writeback]
    if not update:
        return machine.store(m, r)
    mem = update[0].value
    bases = [o for o in r.operands if o.written and o.value == mem.base]
    if len(bases) != 1:
        raise Failed(f"a {r.op} whose record does not write its base back once")
    mem, (reg,) = machine.by_role(_without(r, bases[0]), 1)
    at, value = m.address(mem), m.read(reg)
    m.write(mem.base, machine.address_bytes(*at, m.s.word))
    m.store(mem, value, at)
    return None


def _recording(r, reads):
    """R's operands by role (machine.by_role), and the condition register
    field a recording form (mr., xor.: its record sets the flags) writes
    besides its register, None where it sets none."""
    if r.flags != FLAGS_SET:
        return (*machine.by_role(r, reads), None)
    fields = [o for o in r.operands if o.written and isinstance(o.value, Reg) and o.value.name.startswith("cr")]
    if len(fields) != 1:
        raise Failed(f"a {r.op} whose record sets the flags in {len(fields)} condition register fields")
    return (*machine.by_role(_without(r, fields[0]), reads), fields[0].value)


def _move(m, r):
    dst, (src,), field = _recording(r, 1)
    value = m.read(src)
    m.write(dst, value)
    if field:  # mr.: cr0 compares the value with zero
        _set_field(m, r, field, value, machine.constant(0, len(value)))


def _field(r, field):
    """FIELD, a condition register field R's record names: four bits, a
    width of one byte."""
    if field.width != 1:
        raise Failed(f"a {r.op} whose record names {field.width} bytes of {field.name}, a field of four bits")
    return field


def _set_field(m, r, field, a, b):
    """A compare into a condition register field: the field holds its
    result (so that a field the caller keeps, cr2-cr4, is not as it came
    in), and the next conditional branch may decide on it."""
    m.write(_field(r, field), (("compare", r.address),))
    m.compare(a, b)
    m.path.field = field.name


def _compare(m, r):
    field, (a, b) = machine.by_role(r, 2)
    _set_field(m, r, field, m.read(a), m.value(b, a.width))


def _xor(m, r):
    dst, (a, b), field = _recording(r, 2)
    x, y = m.read(a), m.read(b)
    m.write(dst, machine.constant(0, len(x)) if x == y else m.derive("xor", len(x)))
    if field:  # xor.: zero where the two are equal
        _set_field(m, r, field, x, y)


def _add_immediate(shift):
    def run(m, r):
        dst, (src, imm) = machine.by_role(r, 2)
        m.write(dst, m.add(m.read(src), imm.value << shift))
    return run


def _load_immediate(shift):
    def run(m, r):
        dst, (imm,) = machine.by_role(r, 1)
        m.write(dst, machine.constant(imm.value << shift, dst.width))
    return run


def _special_move(m, r):  # mflr, mtlr
    dst, (src,) = machine.by_role(r, 1)
    if src.width != dst.width:
        raise Failed(f"a {r.op} of {src.width} bytes of {src.name} into {dst.width} of {dst.name}")
    m.write(dst, m.read(src))


def _equal(m, r):
    """Whether a conditional branch is taken where its field says equal:
    the field its record reads, which its condition names."""
    how, field = r.condition.split()
    fields = [o.value for o in r.operands if o.read and not o.written and isinstance(o.value, Reg)
              and o.value.name.startswith("cr")]
    if [f.name for f in fields] != [field]:
        raise Failed(f"a branch on {field} whose record reads the fields {[f.name for f in fields]}")
    _field(r, fields[0])
    if getattr(m.path, "field", None) != field:
        raise Failed(f"a branch on {field}, which the last compare did not set")
    if how not in ("eq", "ne"):
        raise Failed(f"a branch on '{how}', which decides no test of equality")
    return how == "eq"


def _target(r):
    """A branch's target: what it reads of its record that is one."""
    targets = [o.value for o in r.operands if o.read and isinstance(o.value, Target)]
    if len(targets) != 1:
        raise Failed(f"a {r.op} whose record reads {len(targets)} targets")
    return targets[0]


def _jump(m, r):
    return m.jump(_target(r).address)


def _branch(m, r):
    return m.branch(_equal(m, r), _target(r).address)


def _return(m, r):  # blr: to the link register its target names
    return m.ret(m.read(_target(r).register))


def _return_if(m, r):
    return m.branch(_equal(m, r), lambda branch: _return(branch, r))


def _linking(r):
    """A call's link register, which it writes, and its target: by role."""
    link, (target, pc) = machine.by_role(r, 2)
    if not isinstance(target, Target) or pc.width != link.width:
        raise Failed(f"a {r.op} whose record reads no target and then a program counter as wide as its link")
    return link, target


def _call(m, r):
    lr, target = _linking(r)
    if target.address == r.address + 4 and target.address not in m.functions:
        # bcl 20,31,$+4: the code's own address into lr (where the next
        # instruction begins a function, as __stack_chk_fail_local may
        # after the last one, it is a call of that function)
        m.write(lr, machine.address_bytes("lib", target.address, m.s.word))
        return None
    # The secure PLT's call stub (`lwz r11, N(r30); mtctr r11; bctr`) is
    # known by the GOT word it loads at r30 + N, which r30 must make the
    # one its function's relocation fills (see Machine.callee).
    action = m.call(target.name, target.address)
    m.write(lr, m.return_point())
    return action


def _clobbered32(name):
    return name in ("r0", "lr", "ctr", "cr0", "cr1", "cr5", "cr6", "cr7") or \
        name.startswith("r") and 3 <= int(name[1:]) <= 12 or name.startswith("f") and int(name[1:]) <= 13


def _entry32(m):
    m.path.regs["r2"] = machine.address_bytes("tls", 0, 4)  # the thread pointer


# --- 64-bit ELFv2 (little-endian) ---------------------------------------------
#
# A VSX register's bytes are counted as the decoder names them: doubleword 0
# (where fN lives) is bytes 0-7, doubleword 1 bytes 8-15, each least
# significant first.


def _indexed(m, mem):
    """An X-form address (rA|0) + rB, as a Mem the machine reads: the
    register that holds the address as its base, the number as its index,
    whichever of the two printed operands each is."""
    if mem.base is None:  # rA 0: rB alone
        return replace(mem, base=mem.index, index=None)
    if m.as_address(m.read(mem.base)) is None and m.as_address(m.read(mem.index)) is not None:
        return replace(mem, base=mem.index, index=mem.base)
    return mem


def _doublewords(mem):
    """The two doublewords lxvd2x and stxvd2x move: doubleword 0 at the
    address, doubleword 1 after it, whatever the byte order."""
    if mem.width != 16:
        raise Failed(f"a move of two doublewords whose record accesses {mem.width} bytes")
    return replace(mem, width=8), replace(mem, disp=mem.disp + 8, width=8)


def _vector_load(m, r):
    reg, (mem,) = machine.by_role(r, 1)
    first, second = _doublewords(_indexed(m, mem))
    m.write(reg, m.load(first) + m.load(second))


def _vector_store(m, r):
    mem, (reg,) = machine.by_role(r, 1)
    mem = _indexed(m, mem)
    value = m.read(reg)
    first, second = _doublewords(mem)
    m.store(first, value[:8])
    m.store(second, value[8:])


def _permute(m, r):
    """xxpermdi XT, XA, XB, DM: XT's doubleword 0 is XA's DM >> 1, its
    doubleword 1 XB's DM & 1."""
    dst, (a, b, dm) = machine.by_role(r, 3)
    if not 0 <= dm.value <= 3:
        raise Failed(f"xxpermdi with the selector {dm.value}, which picks no two doublewords")
    x, y = m.read(a), m.read(b)
    hi, lo = dm.value >> 1, dm.value & 1
    m.write(dst, x[8 * hi:8 * hi + 8] + y[8 * lo:8 * lo + 8])


def _float_load64(m, r):
    """lfd into fN, doubleword 0 of vsN: doubleword 1 is left undefined."""
    reg, (mem,) = machine.by_role(r, 1)
    m.write(reg, m.load(mem))
    m.write(Reg(reg.name, VECTOR, 8, offset=8), m.derive("undefined", 8))


def _vsx(name):
    return int(name[2:]) if re.fullmatch(r"vs\d+", name) else None


def _clobbered64(name):
    if name in ("r0", "lr", "ctr", "xer", "cr", "cr0", "cr1", "cr5", "cr6", "cr7"):
        return True
    if re.fullmatch(r"r\d+", name):
        return 3 <= int(name[1:]) <= 12
    n = _vsx(name)
    return n is not None and (n <= 13 or 32 <= n <= 51)


def _call64(m, r):
    """bl: to the core command's local entry point (the linker's choice
    for a call within the library; a function that needs no TOC has no
    other, and is called by its name alone), which takes the TOC in r2 as
    this function's global entry point set it up; f14-f31 survive the
    call, but not the second doublewords of vs14-vs31 that hold them."""
    lr, target = _linking(r)
    if any(start != local == target.address for start, local in m.entries.get(m.core, ())):
        # The TOC the global entry point set up must be the library's own,
        # its .TOC. symbol, for the callee's every use of it.
        toc = m.as_address(m.read(Reg("r2", GENERAL, 8)))
        if toc != ("lib", m.symbols.get(".TOC.")):
            raise Failed(f"calls {m.core}'s local entry point with r2 not the library's TOC (.TOC.)")
    action = m.call(target.name, target.address)
    if action is None:
        for reg in list(m.path.regs):
            if (n := _vsx(reg)) is not None and 14 <= n <= 31:
                m.write(Reg(reg, VECTOR, 8, offset=8), tuple(("ret", len(m.path.calls), reg, 8 + i) for i in range(8)))
    m.write(lr, m.return_point())
    return action


def _entry64(m):
    """At the global entry point r12 holds the function's own address, from
    which it sets up its TOC pointer in r2; at the local entry point, where
    a caller within the library lands, r2 already holds the library's TOC
    and r12 anything, and the caller finds r2 as it left it (local_keeps);
    r13 is the thread pointer."""
    if m.entry_address not in m.functions:
        raise Failed(f"starts at {m.entry_address:#x}, where no function of the library starts")
    if m.start_address == m.entry_address:
        m.path.regs["r12"] = machine.address_bytes("lib", m.entry_address, 8)
    elif (toc := m.symbols.get(".TOC.")) is None:
        raise Failed("has a local entry point, where r2 holds the library's TOC, but the library has no .TOC.")
    else:
        m.path.regs["r2"] = machine.address_bytes("lib", toc, 8)
    m.path.regs["r13"] = machine.address_bytes("tls", 0, 8)


_COMMON = {
    "lwz": machine.load("zero"), "stw": _store, "mr": _move, "mflr": _special_move, "mtlr": _special_move,
    "addi": _add_immediate(0), "addis": _add_immediate(16), "li": _load_immediate(0), "lis": _load_immediate(16),
    "cmpwi": _compare, "cmplwi": _compare, "cmpw": _compare, "cmplw": _compare, "xor": _xor,
    "b": _jump, "bc": _branch, "blr": _return, "bclr": _return_if,
}

SEMANTICS = {
    "powerpc": Semantics(
        ops={
            "lwz": machine.load("keep"), "lfd": machine.load("keep"), "stw": _store, "stwu": _store, "stfd": _store,
            "mr": _move, "mflr": _special_move, "mtlr": _special_move,
            "addi": _add_immediate(0), "addis": _add_immediate(16), "li": _load_immediate(0),
            "lis": _load_immediate(16), "cmpwi": _compare, "cmplwi": _compare, "cmpw": _compare, "cmplw": _compare,
            "xor": _xor, "b": _jump, "bc": _branch, "bl": _call, "blr": _return, "bclr": _return_if,
        },
        word=4, big_endian=True, stack="r1", argument="r3", link="lr",
        # AltiVec's v20-v31 too, where the processor has them (-mcpu=7450).
        preserved=tuple(f"r{n}" for n in range(14, 32)) + tuple(f"f{n}" for n in range(14, 32)) + ("cr2", "cr3", "cr4")
        + tuple(f"v{n}" for n in range(20, 32)),
        clobbered=_clobbered32, widths={GENERAL: 4, FLOAT: 8, VECTOR: 16, SPECIAL: 4},
        # The caller's LR save word, above its back chain, is the callee's.
        guard=("tls", -28680), save_slots=((4, 8),), entry=_entry32, back_chain="always", callee_area=(4, 8),
        # glibc's _mcount saves the argument registers (and the condition
        # register), not r0, r11, r12, ctr or the floating-point ones.
        hook_keeps=tuple(f"r{n}" for n in range(3, 11)),
    ),
    "powerpc64": Semantics(
        ops={
            **_COMMON, "ld": machine.load("keep"), "std": _store, "stdu": _store, "lfd": _float_load64, "stfd": _store,
            "lxvd2x": _vector_load, "stxvd2x": _vector_store, "xxpermdi": _permute,
            "cmpdi": _compare, "cmpldi": _compare, "cmpd": _compare, "cmpld": _compare, "bl": _call64,
        },
        word=8, big_endian=False, stack="r1", argument="r3", link="lr",
        # f14-f31, doubleword 0 of vs14-vs31; v20-v31, which are vs52-vs63.
        preserved=tuple(f"r{n}" for n in range(14, 32)) + tuple((f"vs{n}", 8) for n in range(14, 32))
        + tuple(f"vs{n}" for n in range(52, 64)) + ("cr2", "cr3", "cr4"),
        clobbered=_clobbered64, widths={GENERAL: 8, FLOAT: 16, VECTOR: 16, SPECIAL: 8},
        # The ELFv2 frame: the caller's CR save word at 8 and LR save at 16
        # are the callee's to write; its TOC save slot at 24 is the call
        # stubs', which the caller reloads r2 from after a call through one;
        # 288 bytes below the stack pointer are kept from signal handlers.
        guard=("tls", -28688), red_zone=288, save_slots=((8, 12), (16, 24)), entry=_entry64, back_chain="always",
        callee_area=(8, 24), local_keeps=("r2",),
        hook_keeps=(),  # glibc's _mcount calls its C code with r3-r12 as it found them: any call's
    ),
}
