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
    # A general register's bits into a floating-point one and back (GCC
    # keeps the frame pointer there in a leaf).
    "ldgr": row("ldgr", "f8> r8<"), "lgdr": row("lgdr", "r8> f8<"),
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


# --- semantics: what each operation does, for machine.py ---------------------
#
# Registers hold their bytes least significant first, as the machine wants;
# the machine turns them around where they meet memory, s390x being
# big-endian. z/Architecture numbers a register's bits from the most
# significant (bit 0) to the least (bit 63): bit b lies in byte 7 - b // 8
# of the machine's order.

from dataclasses import replace  # noqa: E402

import machine  # noqa: E402  (the decoder above stands without it)
from machine import Failed, Semantics  # noqa: E402

WORD = 8


def _cc(m, r):
    """An operation that sets the condition code to something no branch
    here may decide on (an arithmetic result's sign, a rotated field's)."""
    mark = (("cc", r.address),)
    m.path.flags = (mark, mark)


def _grow(value, width, how):
    """VALUE widened to WIDTH bytes: with zeros, or with its sign."""
    fill = ("c", 0) if how == "zero" else ("sign", value[-1])
    return tuple(value) + (fill,) * (width - len(value))


def _load(how):
    """A load of the operand's bytes into the bytes the register operand
    names, zero- or sign-extended ("keep" where it fills them exactly);
    the register's bytes above them stay as they were (l, lh)."""
    def run(m, r):
        reg, (mem,) = machine.by_role(r, 1)
        machine.widths_held(r, reg, mem, how)
        value = m.load(mem)
        m.write(reg, _grow(value, reg.width, how) if len(value) < reg.width else value)
    return run


def _move(how="keep", test=False):
    """lgr, lr, ldr, lgfr, llgfr, ltgr: the source's bytes into the
    target's, extended; ltgr and ltr compare what they moved with zero."""
    def run(m, r):
        dst, (src,) = machine.by_role(r, 1)
        machine.widths_held(r, dst, src, how)
        value = m.read(src)
        m.write(dst, _grow(value, dst.width, how) if len(value) < dst.width else value)
        if test:
            m.test_zero(value)
    return run


def _immediate(bits):
    """lghi, lhi, lgfi, llilf: a BITS-bit immediate, sign-extended to the
    register operand's bytes (zero-extended for llilf, BITS 0)."""
    def run(m, r):
        reg, (imm,) = machine.by_role(r, 1)
        value = imm.value & (1 << 8 * reg.width) - 1 if bits else imm.value
        if not bits and not 0 <= value < 1 << 32:
            raise Failed(f"llilf of {value}, which is no 32-bit number")
        m.write(reg, machine.constant(value, reg.width))
    return run


def _effective(m, mem):
    """What la and lay compute: base + index + displacement, an address or
    a number."""
    if mem.base is None:
        raise Failed("an address with no base register")
    value = m.read(mem.base)
    if mem.index is not None:
        value = m.add_values(value, m.read(mem.index))
    return m.add(value, mem.disp)


def _load_address(m, r):
    reg, (mem,) = machine.by_role(r, 1)
    m.write(reg, _effective(m, mem))


def _larl(m, r):
    reg, (mem,) = machine.by_role(r, 1)
    m.write(reg, machine.address_bytes(*m.address(mem), WORD))


def _multiple(store):
    """stmg, stm, lmg, lm: R1 to R3 (wrapping after %r15) at consecutive
    words from D(B), its address taken before any register is loaded."""
    def run(m, r):
        # By their roles: the memory and the registers on either side.
        written = [o.value for o in r.operands if o.written]
        others = [o.value for o in r.operands if not o.written]
        mems, regs = (written, others) if store else (others, written)
        if len(mems) != 1 or not isinstance(mems[0], records.Mem) or not regs or \
                not all(isinstance(reg, records.Reg) for reg in regs):
            raise Failed(f"a {r.op} whose record does not {'write' if store else 'read'} one memory operand and "
                         f"{'read' if store else 'write'} the registers it moves")
        mem, width = mems[0], regs[0].width
        if mem.width != width * len(regs):
            raise Failed(f"a {r.op} of {len(regs)} registers of {width} bytes whose record accesses {mem.width}")
        at = m.address(mem)
        places = [(replace(mem, disp=mem.disp + width * i, width=width), (at[0], at[1] + width * i))
                  for i in range(len(regs))]
        if store:
            values = [m.read(reg) for reg in regs]
            for (one, where), value in zip(places, values):
                m.store(one, value, where)
        else:
            loaded = [_load_at(m, where, width) for _, where in places]
            for reg, value in zip(regs, loaded):
                m.write(reg, value)
    return run


def _load_at(m, where, width):
    """The WIDTH bytes at WHERE, a (base, offset) already computed."""
    base, offset = where
    if base != "sp":
        raise Failed(f"a load of several registers from {base}{offset:+#x}, not from its own frame")
    return m.to_memory(tuple(m.stack_byte(offset + i) for i in range(width)))


def _add_immediate(m, r):
    """aghi, ahi, agfi, afi (R1 += I2) and aghik, ahik (R1 = R3 + I2)."""
    dst, others = machine.by_role(r, len(r.operands) - 1)
    if len(others) == 1 and not any(o.read and o.written for o in r.operands):
        raise Failed(f"a {r.op} whose record does not read the register it adds to")
    src, imm = others if len(others) == 2 else (dst, *others)
    m.write(dst, m.add(m.read(src), imm.value))
    _cc(m, r)


def _xor(m, r):
    """xgr, xr of a register with itself: zero; any other xor of data
    fails, as arithmetic on data."""
    dst, (src,) = machine.by_role(r, 1)
    if dst.name != src.name:
        raise Failed("an exclusive or of two registers, arithmetic on data")
    m.write(dst, machine.constant(0, dst.width))
    _cc(m, r)


def _store_immediate(m, r):
    mem, (imm,) = machine.by_role(r, 1)
    m.store(mem, machine.constant(imm.value, mem.width))


def _compare(m, r):
    _, (a, b) = machine.by_role(r, 2, writes=False)
    m.compare(m.read(a), m.load(b) if isinstance(b, records.Mem) else m.value(b, a.width))


def _compare_memory(m, r):
    _, (a, b) = machine.by_role(r, 2, writes=False)
    m.compare(m.load(a), m.load(b))


def _move_memory(m, r):
    """mvc: L bytes from the second operand to the first, one byte after
    another, so that an overlap moves what it has just written."""
    dst, (src,) = machine.by_role(r, 1)
    to, source = m.address(dst), m.address(src)
    if to[0] == source[0] and source[1] < to[1] + dst.width and to[1] < source[1] + dst.width:
        for i in range(dst.width):
            one = replace(dst, disp=dst.disp + i, width=1)
            m.store(one, m.load(replace(src, disp=src.disp + i, width=1)), (to[0], to[1] + i))
    else:
        m.store(dst, m.load(src), to)


def _clear_memory(m, r):
    """xc of an operand with itself: zeros; any other xc fails."""
    dst, (src,) = machine.by_role(r, 1)
    if m.address(dst) != m.address(src):
        raise Failed("an exclusive or of two places in memory, arithmetic on data")
    m.store(dst, machine.constant(0, dst.width))
    _cc(m, r)


def _extract_access(m, r):
    """ear: the access register's four bytes into the low word; the high
    word stays as it was."""
    dst, (src,) = machine.by_role(r, 1)
    m.write(dst, m.read(src))


def _shift(left):
    """sllg, srlg by whole bytes (a number shifts by any amount)."""
    def run(m, r):
        dst, (src, amount) = machine.by_role(r, 2)
        value, n = m.read(src), amount.value & 63
        if (number := m.as_number(value)) is not None:
            shifted = number << n if left else number >> n
            m.write(dst, machine.constant(shifted & (1 << 64) - 1, WORD))
            return
        if n % 8:
            raise Failed(f"a shift of data by {n} bits, which moves no whole bytes")
        zeros, k = (("c", 0),) * (n // 8), n // 8
        m.write(dst, zeros + value[:WORD - k] if left else value[k:] + zeros)
    return run


def _rotated_field(m, r):
    """risbg's and rosbg's second operand rotated left by I5 and the bytes
    that bits I3 to I4 (wrapping after bit 63) select of it, in the
    machine's byte order; a rotation or a field that is not of whole
    bytes fails."""
    dst, (src, start, end, rotation) = machine.by_role(r, 4)
    first, last, n = start.value & 63, end.value & 63, rotation.value & 63
    if n % 8 or first % 8 or (last + 1) % 8:
        raise Failed(f"{r.op} of the bits {first} to {last} rotated by {n}, which moves no whole bytes")
    value = m.read(src)
    rotated = tuple(value[(j - n // 8) % WORD] for j in range(WORD))
    bits = [b % 64 for b in range(first, first + ((last - first) % 64) + 1)]
    selected = {7 - b // 8 for b in bits}
    return dst, rotated, selected, start, end


def _insert(test_flag):
    """risbg, risbgn: the selected bytes of the rotated second operand into
    the first, its other bytes kept, or zeroed where I4's top bit says."""
    def run(m, r):
        dst, rotated, selected, _, end = _rotated_field(m, r)
        zero = end.value & 0x80
        old = m.read(dst)
        m.write(dst, tuple(rotated[j] if j in selected else ("c", 0) if zero else old[j] for j in range(WORD)))
        if test_flag:
            _cc(m, r)
    return run


def _or_insert(m, r):
    """rosbg: the selected bytes of the rotated second operand ORed into the
    first. An OR moves a byte only where the other is zero: one of data
    with anything but zero fails."""
    dst, rotated, selected, start, _ = _rotated_field(m, r)
    if start.value & 0x80:
        raise Failed("rosbg that only tests, which the machine does not follow")
    inserted = tuple(rotated[j] if j in selected else ("c", 0) for j in range(WORD))
    m.write(dst, machine.or_apart(m.read(dst), inserted, "an OR of two bytes of data, arithmetic on data"))
    _cc(m, r)


# A condition code mask, after a compare, a load and test or clc (which
# never set CC 3): the masks that decide equality, True where taken on equal.
EQUALITY = {"e": True, "nlh": True, "ne": False, "lh": False}


def _equal(m, r):
    if r.condition not in EQUALITY:
        raise Failed(f"a branch on the mask '{r.condition}', which decides no test of equality")
    return EQUALITY[r.condition]


def _branch(m, r):
    """brc and its spellings (j, je, jg...)."""
    _, (target,) = machine.by_role(r, 1, writes=False)
    if r.condition is None:
        return m.jump(target.address)
    return m.branch(_equal(m, r), target.address)


def _branch_register(m, r):
    """bcr: br %r14 returns; ber %r14 (bcr 8) returns where equal."""
    _, (target,) = machine.by_role(r, 1, writes=False)
    reg = target.register
    if r.condition is None:
        return m.ret(m.read(reg))
    return m.branch(_equal(m, r), lambda branch: branch.ret(branch.read(reg)))


def _compare_and_branch(m, r):
    """cgij, cgrj and the rest: a compare and a branch on it in one, the
    condition code untouched."""
    _, (a, b, target) = machine.by_role(r, 3, writes=False)
    flags = m.path.flags
    m.compare(m.read(a), m.value(b, a.width))
    action = m.branch(_equal(m, r), target.address)
    m.path.flags = flags
    return action


def _call(m, r):
    """brasl, bras: a call with its return address in R1, which the ABI
    says is %r14."""
    link, (target,) = machine.by_role(r, 1)
    if link.name != "%r14":
        raise Failed(f"a call that links through {link.name}, not %r14")
    name = target.name or m.functions.get(target.address)
    action = m.call(name, target.address)
    m.write(link, m.return_point())
    return action


def _clobbered(name):
    """What a call may change: %r0-%r5, %r14, %f0-%f7, the access registers
    but %a0 and %a1 (the thread pointer)."""
    kind, n = name[1], int(name[2:])
    return kind == "r" and (n <= 5 or n == 14) or kind == "f" and n <= 7 or kind == "a" and n >= 2


def _entry(m):
    """The thread pointer's high word is in %a0, its low word in %a1."""
    tp = machine.address_bytes("tls", 0, WORD)
    m.path.regs["%a0"], m.path.regs["%a1"] = tp[4:], tp[:4]


SEMANTICS = {
    KEY: Semantics(
        ops={
            "l": _load("keep"), "lg": _load("keep"), "lgf": _load("sign"), "llgf": _load("zero"),
            "lh": _load("sign"), "lgh": _load("sign"), "llgh": _load("zero"), "llgc": _load("zero"),
            "lgb": _load("sign"), "ld": _load("keep"), "lgrl": _load("keep"), "lrl": _load("keep"),
            "st": machine.store, "stg": machine.store, "sth": machine.store, "stc": machine.store,
            "std": machine.store,
            "lgr": _move(), "lr": _move(), "ldr": _move(), "lgfr": _move("sign"), "llgfr": _move("zero"),
            "ltgr": _move(test=True), "ltr": _move(test=True),
            "lghi": _immediate(16), "lhi": _immediate(16), "lgfi": _immediate(32), "llilf": _immediate(0),
            "la": _load_address, "larl": _larl,
            "stmg": _multiple(True), "stm": _multiple(True), "lmg": _multiple(False), "lm": _multiple(False),
            "aghi": _add_immediate, "ahi": _add_immediate, "agfi": _add_immediate, "afi": _add_immediate,
            "aghik": _add_immediate, "ahik": _add_immediate, "xgr": _xor, "xr": _xor,
            "mvghi": _store_immediate, "mvhi": _store_immediate, "mvhhi": _store_immediate,
            **{op: _compare for op in ("cgr", "clgr", "cr", "clr", "cghi", "cgfi", "clgfi", "chi", "cfi", "clfi",
                                       "cg", "clg", "c", "cl")},
            "clc": _compare_memory, "mvc": _move_memory, "xc": _clear_memory,
            "ear": _extract_access, "sllg": _shift(True), "srlg": _shift(False),
            "risbg": _insert(True), "risbgn": _insert(False), "rosbg": _or_insert,
            "brc": _branch, "bcr": _branch_register, "bras": _call,
            **{op: _compare_and_branch for op in COMPARE_BRANCH},
        },
        word=WORD, big_endian=True, stack="%r15", argument="%r2", link="%r14",
        preserved=tuple(f"%r{n}" for n in range(6, 14)) + tuple(f"%f{n}" for n in range(8, 16)),
        clobbered=_clobbered, widths={records.GENERAL: 8, records.FLOAT: 8, records.SPECIAL: 4},
        # The caller's 160 bytes at the stack pointer: its back chain at 0
        # and the word after it are the caller's; the callee may save
        # %r2-%r15 at 16-127 and %f0, %f2, %f4, %f6 at 128-159 there. As a
        # caller, then, nothing of its own may lie in its 160 bytes.
        guard=("tls", 40), save_slots=((16, 160),), entry=_entry, align=8, callee_area=(0, 160),
        back_chain="kept",
        # glibc's mcount saves %r0-%r5 and %r14, and its __fentry__ returns
        # through %r1: the arguments, %r2-%r5, are what both keep. %r14 is
        # mcount's own return address, the caller's kept at 8 of its frame.
        hook_keeps=("%r2", "%r3", "%r4", "%r5"),
    ),
}
