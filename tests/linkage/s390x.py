# SPDX-License-Identifier: MIT
"""s390x (z/Architecture) instructions, as GNU and LLVM objdump print them,
decoded into records.Record (decode below).

A register's bytes are counted from its least significant one, as on
every other family: a 32-bit operation (l, st, lhi) names bytes 0-3 of
the 64-bit register, and leaves bytes 4-7 as they were where it loads.
The branch mnemonics with a condition (jne, ber, jgh, bcr 8) are read for
the mask they encode, and their condition named by it: ber %r14 and
bcr 8, %r14 are the same conditional return. Access registers (%a0-%a15,
which hold the thread pointer) are special registers.
"""

import re

import records
from decoding import Mismatch, decode_row, data, number, row, split_operands

KEY = "s390x"
REGISTER = re.compile(r"%([rfa])(\d+)")
MEMORY = re.compile(r"(-?\d+)\((?:(%r\d+), ?)?(%r\d+)\)")
LENGTH = re.compile(r"(-?\d+)\((\d+), ?(%r\d+)\)")
TARGET = re.compile(r"(?:0x)?([0-9a-f]+)(?: <([^>]*)>)?")
CLASSES = {"r": records.GENERAL, "f": records.FLOAT, "a": records.SPECIAL}


def register(kind):
    def read(text, width, ins):
        m = REGISTER.fullmatch(text)
        if not m or m[1] != kind or int(m[2]) > 15:
            raise Mismatch(text)
        return records.Reg(text, CLASSES[kind], width or (4 if kind == "a" else 8))
    return read


def memory(text, width, ins):
    """D(B) or D(X,B): the index is printed first."""
    m = MEMORY.fullmatch(text)
    if not m:
        raise Mismatch(text)
    index = register("r")(m[2], 8, ins) if m[2] else None
    return records.Mem(base=register("r")(m[3], 8, ins), index=index, disp=int(m[1]), width=width)


def length_memory(text, width, ins):
    """mvc's and clc's D(L,B): L bytes at D(B)."""
    m = LENGTH.fullmatch(text)
    if not m:
        raise Mismatch(text)
    return records.Mem(base=register("r")(m[3], 8, ins), disp=int(m[1]), width=int(m[2]))


def target(text, width, ins):
    m = TARGET.fullmatch(text)
    if not m:
        raise Mismatch(text)
    return records.Target(address=int(m[1], 16), name=m[2])


def relative(text, width, ins):
    """larl's and lgrl's address, relative to the instruction's own."""
    t = target(text, width, ins)
    return records.Mem(disp=t.address - ins.address, width=width, pc_relative=True)


def register_target(text, width, ins):
    return records.Target(register=register("r")(text, 8, ins))


def immediate(text, width, ins):
    return records.Imm(number(text))


KINDS = {"r": register("r"), "f": register("f"), "a": register("a"), "m": memory, "L": length_memory,
         "i": immediate, "t": target, "p": relative, "q": register_target}


def same_length(row_, operands, ins):
    """The second operand of mvc, clc, xc is as long as the first."""
    first, second = operands[0].value, operands[1].value
    return [operands[0], records.Operand(records.Mem(base=second.base, disp=second.disp, width=first.width),
                                         operands[1].read, operands[1].written)]


def register_range(row_, operands, ins):
    """stmg/lmg R1, R3, D(B): every register from R1 to R3, wrapping after
    %r15, in the order they are stored at D(B) on."""
    first, last, mem = (o.value for o in operands)
    width = first.width
    numbers = [(int(first.name[2:]) + n) % 16 for n in range((int(last.name[2:]) - int(first.name[2:])) % 16 + 1)]
    store = operands[0].read
    regs = [records.Operand(records.Reg(f"%r{n}", records.GENERAL, width), store, not store) for n in numbers]
    whole = records.Mem(base=mem.base, index=mem.index, disp=mem.disp, width=width * len(numbers))
    return regs + [records.Operand(whole, not store, store)]


def insert_zeroing(row_, operands, ins):
    """risbg's fourth operand with its top bit set zeroes the bits it does
    not insert: the first register is then only written."""
    if operands[3].value.value & 0x80:
        return [records.Operand(operands[0].value, False, True)] + operands[1:]
    return operands


SET = records.FLAGS_SET
TABLE = {
    **{m: row(m, f"r{w}> m{a}<") for m, w, a in (("l", 4, 4), ("ly", 4, 4), ("lg", 8, 8), ("lgf", 8, 4),
                                                 ("llgf", 8, 4), ("lh", 4, 2), ("lgh", 8, 2), ("llgh", 8, 2),
                                                 ("llgc", 8, 1), ("lgb", 8, 1))},
    **{m: row(m, f"r{w}< m{w}>") for m, w in (("st", 4), ("sty", 4), ("stg", 8), ("sth", 2), ("stc", 1))},
    "ld": row("ld", "f8> m8<"), "ldy": row("ld", "f8> m8<"),
    "std": row("std", "f8< m8>"), "stdy": row("std", "f8< m8>"),
    "lgr": row("lgr", "r8> r8<"), "lr": row("lr", "r4> r4<"), "ldr": row("ldr", "f8> f8<"),
    "lgfr": row("lgfr", "r8> r4<"), "llgfr": row("llgfr", "r8> r4<"),
    "ltgr": row("ltgr", "r8> r8<", flags=SET), "ltr": row("ltr", "r4> r4<", flags=SET),
    "lghi": row("lghi", "r8> i"), "lhi": row("lhi", "r4> i"), "lgfi": row("lgfi", "r8> i"),
    "llilf": row("llilf", "r8> i"),
    "la": row("la", "r8> m"), "lay": row("la", "r8> m"),
    "larl": row("larl", "r8> p"), "lgrl": row("lgrl", "r8> p8<"), "lrl": row("lrl", "r4> p4<"),
    "stgrl": row("stgrl", "r8< p8>"), "strl": row("strl", "r4< p4>"),
    "stmg": row("stmg", "r8< r8< m>", fix=register_range), "stm": row("stm", "r4< r4< m>", fix=register_range),
    "lmg": row("lmg", "r8> r8> m<", fix=register_range), "lm": row("lm", "r4> r4> m<", fix=register_range),
    "aghi": row("aghi", "r8= i", flags=SET), "ahi": row("ahi", "r4= i", flags=SET),
    "agfi": row("agfi", "r8= i", flags=SET), "afi": row("afi", "r4= i", flags=SET),
    "aghik": row("aghik", "r8> r8< i", flags=SET), "ahik": row("ahik", "r4> r4< i", flags=SET),
    **{m: row(m, "r8= r8<", flags=SET) for m in ("agr", "sgr", "ngr", "ogr", "xgr")},
    **{m: row(m, "r4= r4<", flags=SET) for m in ("ar", "sr", "nr", "or", "xr")},
    "mvghi": row("mvghi", "m8> i"), "mvhi": row("mvhi", "m4> i"), "mvhhi": row("mvhhi", "m2> i"),
    **{m: row(m, "r8< r8<", flags=SET) for m in ("cgr", "clgr")},
    **{m: row(m, "r4< r4<", flags=SET) for m in ("cr", "clr")},
    **{m: row(m, "r8< i", flags=SET) for m in ("cghi", "cgfi", "clgfi")},
    **{m: row(m, "r4< i", flags=SET) for m in ("chi", "cfi", "clfi")},
    **{m: row(m, "r8< m8<", flags=SET) for m in ("cg", "clg")},
    **{m: row(m, "r4< m4<", flags=SET) for m in ("c", "cl")},
    "clc": row("clc", "L< m<", flags=SET, fix=same_length),
    "mvc": row("mvc", "L> m<", fix=same_length),
    **{m: row(m, "L= m<", flags=SET, fix=same_length) for m in ("xc", "nc", "oc")},
    "ear": row("ear", "r4> a4<"), "sar": row("sar", "a4> r4<"),
    # A shift's amount is an address (D(B)); printed bare, it is the number.
    **{m: row(m, "r8> r8< i") for m in ("sllg", "srlg")},
    "srag": row("srag", "r8> r8< i", flags=SET), "slag": row("slag", "r8> r8< i", flags=SET),
    **{m: row(m, "r4= i") for m in ("sll", "srl")},
    "risbg": row("risbg", "r8= r8< i i i", flags=SET, fix=insert_zeroing),
    "risbgn": row("risbgn", "r8= r8< i i i", fix=insert_zeroing),
    **{m: row(m, "r8= r8< i i i", flags=SET) for m in ("rosbg", "rnsbg", "rxsbg")},
    "brasl": row("bras", "r8> t"), "bras": row("bras", "r8> t"),
    "basr": row("basr", "r8> q"),
    "nop": row("nop", "", "i"), "nopr": row("nop", "", "q"), "jnop": row("nop", "t"),
}
# A condition code mask (8: CC 0, equal; 4: CC 1, low; 2: CC 2, high; 1:
# CC 3, overflow) by the suffixes that spell it, and its one name.
SUFFIXES = {"o": 1, "h": 2, "p": 2, "nle": 3, "l": 4, "m": 4, "nhe": 5, "lh": 6, "ne": 7, "nz": 7, "e": 8, "z": 8,
            "nlh": 9, "he": 10, "nl": 11, "nm": 11, "le": 12, "nh": 13, "np": 13, "no": 14}
CONDITIONS = {1: "o", 2: "h", 3: "nle", 4: "l", 5: "nhe", 6: "lh", 7: "ne", 8: "e", 9: "nlh", 10: "he", 11: "nl",
              12: "le", 13: "nh", 14: "no"}
# Compare and branch (no condition code set or read): its compare, its
# operands, and the suffixes of its mask.
COMPARE_BRANCH = {"cgij": "r8< i t", "cij": "r4< i t", "clgij": "r8< i t", "clij": "r4< i t",
                  "cgrj": "r8< r8< t", "crj": "r4< r4< t", "clgrj": "r8< r8< t", "clrj": "r4< r4< t"}
COMPARE_SUFFIXES = {"e": 8, "l": 4, "h": 2, "lh": 6, "ne": 6, "he": 10, "nl": 10, "le": 12, "nh": 12}


def branch_row(mnemonic, operands):
    """The row and operands of a branch on a condition code mask, or of a
    compare and branch, by its mnemonic; None for any other."""
    if m := re.fullmatch(r"(jg|j|b)(\w*?)(r?)", mnemonic):
        kind, suffix, register_form = m.groups()
        mask = 15 if suffix == "" else SUFFIXES.get(suffix)
        if mask is not None and (kind != "b" or register_form):
            op, shape = ("bcr", "q") if kind == "b" else ("brc", "t")
            return conditional(op, shape, mask), operands
    if mnemonic in ("bcr", "brc", "brcl") and len(operands) == 2 and re.fullmatch(r"\d+", operands[0]) \
            and int(operands[0]) < 16:
        mask = int(operands[0])
        return conditional("bcr" if mnemonic == "bcr" else "brc", "q" if mnemonic == "bcr" else "t", mask), \
            operands[1:]
    for compare, shape in COMPARE_BRANCH.items():
        if mnemonic.startswith(compare) and mnemonic[len(compare):] in COMPARE_SUFFIXES:
            mask = COMPARE_SUFFIXES[mnemonic[len(compare):]]
            return row(compare, shape, condition=CONDITIONS[mask]), operands
    return None


def conditional(op, shape, mask):
    if mask == 0:
        return row("nop", shape)
    if mask == 15:
        return row(op, shape)
    return row(op, shape, flags=records.FLAGS_READ, condition=CONDITIONS[mask])


def decode(ins, key):
    """The Record of INS, a check_linkage.Instruction of an s390x build, as
    either tool prints it; records.Unknown for what the table lacks."""
    if key != KEY:
        raise records.Unknown(ins.address, ins.text, f"not a {KEY} key: {key}")
    if (record := data(ins)) is not None:
        return record
    operands = split_operands(ins.operands)
    table, mnemonic = TABLE, ins.mnemonic
    if ins.mnemonic not in TABLE and (found := branch_row(ins.mnemonic, operands)):
        table, mnemonic, operands = {ins.mnemonic: found[0]}, ins.mnemonic, found[1]
    record = decode_row(ins, table, KINDS, mnemonic, operands, unknown_register, "%r15",
                        {"aghi", "aghik", "agfi", "la"})
    if record.op == "nop":  # nopr %r7 names a register it does not read
        return records.Record(record.address, "nop", (), record.text)
    return record


def unknown_register(text):
    m = REGISTER.fullmatch(text)
    return text.startswith("%") and not (m and int(m[2]) <= 15)
