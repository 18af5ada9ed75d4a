# SPDX-License-Identifier: MIT
"""64-bit RISC-V instructions, as GNU and LLVM objdump print them, decoded
into records.Record (decode below).

The tools agree on most spellings; where they differ the line is folded to
one form before the table is read: GNU's `add sp, sp, -96` is addi, a
compressed instruction printed as `c.addi a0, 1` is `addi a0, a0, 1`, and
the branch aliases (beqz, bgt, ret, jr, j) are the instruction they stand
for (`beqz a0, T` is beq with zero, `ret` is jalr through ra). A resolved
address GNU prints after a load or a jalr (where an auipc started it) is
left out: the auipc pair gives it. RISC-V has no condition flags; a branch
compares two registers, named in its condition.
"""

import re

import records
from decoding import Mismatch, NUMBER, decode_row, data, number, row, split_operands

KEY = "riscv64"
GENERAL = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"] + [f"a{n}" for n in range(8)] \
    + [f"s{n}" for n in range(2, 12)] + [f"t{n}" for n in range(3, 7)]
# The floating-point registers by their ABI names, f0-f31 in order.
FLOAT = [f"ft{n}" for n in range(8)] + ["fs0", "fs1"] + [f"fa{n}" for n in range(8)] \
    + [f"fs{n}" for n in range(2, 12)] + [f"ft{n}" for n in range(8, 12)]
GENERAL_NAMES = {**{n: n for n in GENERAL}, **{f"x{i}": n for i, n in enumerate(GENERAL)}, "fp": "s0"}
FLOAT_NAMES = {**{n: n for n in FLOAT}, **{f"f{i}": n for i, n in enumerate(FLOAT)}}
TARGET = re.compile(r"(?:0x)?([0-9a-f]+)(?: <([^>]*)>)?")
MEMORY = re.compile(r"(-?(?:0x[0-9a-f]+|\d+))?\(([a-z0-9]+)\)")
# What GNU prints after an operand that an auipc pair resolves: "-1996(a0) 3fd0 <sym>".
RESOLVED = re.compile(r"(.+?)\s+(?:0x)?[0-9a-f]+ <[^>]*>")


def general(text, width, ins):
    if text not in GENERAL_NAMES:
        raise Mismatch(text)
    return records.Reg(GENERAL_NAMES[text], records.GENERAL, width or 8)


def floating(text, width, ins):
    if text not in FLOAT_NAMES:
        raise Mismatch(text)
    return records.Reg(FLOAT_NAMES[text], records.FLOAT, width or 8)


def memory(text, width, ins):
    m = MEMORY.fullmatch(text)
    if not m:
        raise Mismatch(text)
    return records.Mem(base=general(m[2], 8, ins), disp=int(m[1] or "0", 0), width=width)


def immediate(text, width, ins):
    return records.Imm(number(text))


def target(text, width, ins):
    m = TARGET.fullmatch(text)
    if not m:
        raise Mismatch(text)
    return records.Target(address=int(m[1], 16), name=m[2])


def register_target(text, width, ins):
    """jalr's destination: a register and the offset added to it."""
    mem = memory(text, 8, ins)
    return records.Target(register=mem.base), records.Imm(mem.disp)


KINDS = {"r": general, "f": floating, "m": memory, "i": immediate, "t": target, "j": register_target}


def loads(*rows):
    return {m: row(m, f"{k}8> m{w}<") for m, k, w in rows}


def stores(*rows):
    return {m: row(m, f"{k}{w}< m{w}>") for m, k, w in rows}


BRANCHES = {m: row(m, "r8< r8< t", condition=m[1:]) for m in ("beq", "bne", "blt", "bge", "bltu", "bgeu")}
TABLE = {
    # A load writes the whole register, sign- or zero-extended (flw's
    # single is NaN-boxed into the double's register); a store reads the
    # bytes it stores.
    **loads(("lb", "r", 1), ("lbu", "r", 1), ("lh", "r", 2), ("lhu", "r", 2), ("lw", "r", 4), ("lwu", "r", 4),
            ("ld", "r", 8), ("flw", "f", 4), ("fld", "f", 8)),
    **stores(("sb", "r", 1), ("sh", "r", 2), ("sw", "r", 4), ("sd", "r", 8), ("fsw", "f", 4), ("fsd", "f", 8)),
    **{m: row(m, "r8> r8< r8<") for m in ("add", "sub", "and", "or", "xor", "sll", "srl", "sra", "slt", "sltu",
                                          "mul")},
    **{m: row(m, "r8> r4< r4<") for m in ("addw", "subw", "sllw", "srlw", "sraw", "mulw")},
    **{m: row(m, "r8> r8< i") for m in ("addi", "andi", "ori", "xori", "slli", "srli", "srai", "slti", "sltiu")},
    **{m: row(m, "r8> r4< i") for m in ("addiw", "slliw", "srliw", "sraiw")},
    # lui's and auipc's immediate is the upper twenty bits, as printed.
    **{m: row(m, "r8> i") for m in ("lui", "auipc", "li")},
    **{m: row(m, "r8> r8<") for m in ("mv", "not", "neg", "seqz", "snez", "sltz", "sgtz")},
    **{m: row(m, "r8> r4<") for m in ("sext.w", "negw", "zext.w")},
    "fmv.d": row("fmv.d", "f8> f8<"),
    "nop": row("nop", ""),
    **BRANCHES,
    "jal": row("jal", "r8> t"),
    "jalr": row("jalr", "r8> j"),
}
# The register-register operations GNU prints with an immediate in place of
# the last register (`sll a5, a5, 0x20`, `add sp, sp, -96`).
IMMEDIATE_FORMS = {"add": "addi", "and": "andi", "or": "ori", "xor": "xori", "sll": "slli", "srl": "srli",
                   "sra": "srai", "slt": "slti", "sltu": "sltiu", "addw": "addiw", "sllw": "slliw", "srlw": "srliw",
                   "sraw": "sraiw"}
# The compressed forms whose destination is also their first source.
COMPRESSED_TWO = {"addi", "addiw", "addi16sp", "slli", "srli", "srai", "andi", "add", "and", "or", "xor", "sub",
                  "addw", "subw"}
COMPRESSED_BASE = {"addi16sp": "addi", "addi4spn": "addi", "ldsp": "ld", "lwsp": "lw", "sdsp": "sd", "swsp": "sw",
                   "fldsp": "fld", "fsdsp": "fsd"}
# Branch aliases: mnemonic -> (instruction, its operands from the alias's).
ALIASES = {
    "beqz": ("beq", lambda o: [o[0], "zero", o[1]]),
    "bnez": ("bne", lambda o: [o[0], "zero", o[1]]),
    "bltz": ("blt", lambda o: [o[0], "zero", o[1]]),
    "bgez": ("bge", lambda o: [o[0], "zero", o[1]]),
    "blez": ("bge", lambda o: ["zero", o[0], o[1]]),
    "bgtz": ("blt", lambda o: ["zero", o[0], o[1]]),
    "bgt": ("blt", lambda o: [o[1], o[0], o[2]]),
    "ble": ("bge", lambda o: [o[1], o[0], o[2]]),
    "bgtu": ("bltu", lambda o: [o[1], o[0], o[2]]),
    "bleu": ("bgeu", lambda o: [o[1], o[0], o[2]]),
    "j": ("jal", lambda o: ["zero"] + o),
    # call's auipc ra and jalr ra are one jump-and-link to its target.
    "call": ("jal", lambda o: ["ra"] + o),
    # tail is an auipc t1 and a jr t1: a jump that writes t1 (decode adds it).
    "tail": ("jal", lambda o: ["zero"] + o),
    "ret": ("jalr", lambda o: ["zero", "ra"] + o),
    "jr": ("jalr", lambda o: ["zero"] + o),
}


def fold(mnemonic, operands):
    """The mnemonic and operands of the table's form of a line."""
    if mnemonic.startswith("c."):
        mnemonic = mnemonic[2:]
        if mnemonic in COMPRESSED_TWO and len(operands) == 2:
            operands = operands[:1] + operands
        mnemonic = COMPRESSED_BASE.get(mnemonic, mnemonic)
    if mnemonic in IMMEDIATE_FORMS and len(operands) == 3 and NUMBER.fullmatch(operands[2]):
        mnemonic = IMMEDIATE_FORMS[mnemonic]
    if mnemonic in ALIASES:
        mnemonic, operands = ALIASES[mnemonic][0], ALIASES[mnemonic][1](operands)
    if mnemonic == "jal" and len(operands) == 1:  # GNU's and LLVM's jal T links ra
        operands = ["ra"] + operands
    if mnemonic == "jalr":
        if len(operands) == 1:  # jalr a5, jalr -12(ra): the link is ra
            operands = ["ra"] + operands
        if len(operands) == 3 and NUMBER.fullmatch(operands[2]):  # jalr ra, a5, 0
            operands = [operands[0], f"{operands[2]}({operands[1]})"]
        if len(operands) == 2 and operands[1] in GENERAL_NAMES:
            operands = [operands[0], f"0({operands[1]})"]
    return mnemonic, operands


def decode(ins, key):
    """The Record of INS, a check_linkage.Instruction of a riscv64 build,
    as either tool prints it; records.Unknown for what the table lacks."""
    if key != KEY:
        raise records.Unknown(ins.address, ins.text, f"not a {KEY} key: {key}")
    if (record := data(ins)) is not None:
        return record
    operands = [RESOLVED.fullmatch(o)[1] if RESOLVED.fullmatch(o) else o for o in split_operands(ins.operands)]
    mnemonic, operands = fold(ins.mnemonic, operands)
    extra = [records.Operand(records.Reg("t1", records.GENERAL, 8), False, True)] if ins.mnemonic == "tail" else []
    record = decode_row(ins, TABLE, KINDS, mnemonic, operands, unknown_register, "sp", {"addi"}, extra)
    if record.op in ("jal", "jalr") and record.operands[0].value.name == "zero":
        # A jump that links into zero links nowhere: j, jr (ret is jr ra).
        return records.Record(record.address, {"jal": "j", "jalr": "jr"}[record.op], record.operands[1:],
                              record.text)
    return record


def unknown_register(text):
    return bool(re.fullmatch(r"[a-z]+\d*", text)) and text not in GENERAL_NAMES and text not in FLOAT_NAMES


# --- semantics: what each operation does, for machine.py ---------------------

import machine  # noqa: E402  (the decoder above stands without it)
from machine import Failed, Semantics  # noqa: E402

import proof  # noqa: E402

# Registers no entry point writes, as proof.py reserves them: the thread and
# global pointers belong to the C library and the linker, and come back as
# they came in.
FIXED = tuple(sorted(proof.RESERVED["riscv64"]))






def _load_single(m, r):
    """flw: a single lies NaN-boxed in the double's register, its upper
    word all ones."""
    reg, (mem,) = machine.by_role(r, 1)
    m.write(reg, m.load(mem) + machine.constant(0xFFFFFFFF, 4))




def _move(m, r):
    dst, (src,) = machine.by_role(r, 1)
    m.write(dst, m.read(src))


def _extend(how):  # sext.w, zext.w: a register's low word, extended
    def run(m, r):
        dst, (src,) = machine.by_role(r, 1)
        m.write(dst, m.read(src), how)
    return run


def _load_immediate(m, r):
    dst, (imm,) = machine.by_role(r, 1)
    m.write(dst, machine.constant(imm.value, dst.width))


def _lui(m, r):  # the upper twenty bits, sign-extended from the word
    dst, (imm,) = machine.by_role(r, 1)
    m.write(dst, machine.constant(machine.Machine.signed((imm.value << 12) & 0xFFFFFFFF, 4), dst.width))


def _auipc(m, r):
    """auipc makes an address of the library's own, which the next
    instruction completes (a load from the GOT, a call)."""
    dst, (imm,) = machine.by_role(r, 1)
    offset = machine.Machine.signed((imm.value << 12) & 0xFFFFFFFF, 4)
    m.write(dst, machine.address_bytes("lib", r.address + offset, m.s.word))


def _add_immediate(m, r):
    dst, (src, imm) = machine.by_role(r, 2)
    m.write(dst, m.add(m.read(src), imm.value))


def _add(m, r):
    dst, (a, b) = machine.by_role(r, 2)
    m.write(dst, m.add_values(m.read(a), m.read(b)))


# Packing two 32-bit words into one register: the machine follows bits
# only by whole bytes, where each byte of the result comes from one place,
# the other operand's byte being a known zero (or, for and, a mask byte of
# all ones). Anything that mixes two bytes of data fails.

def _bytes_of(m, operand, width):
    value = m.value(operand, width)
    return value if len(value) == width else value + machine.constant(0, width - len(value))


def _shift_bytes(m, value, count, left):
    if (n := m.as_number(value)) is not None:
        mask = (1 << (8 * len(value))) - 1
        return machine.constant(((n << count) if left else (n >> count)) & mask, len(value))
    if count % 8:
        raise Failed(f"a shift of data by {count} bits, which splits its bytes")
    k, zero = count // 8, ("c", 0)
    if k >= len(value):
        return machine.constant(0, len(value))
    return ((zero,) * k + value[:len(value) - k]) if left else (value[k:] + (zero,) * k)


def _shift(left):
    def run(m, r):
        dst, (src, amount) = machine.by_role(r, 2)
        count = amount.value if isinstance(amount, records.Imm) else m.as_number(m.read(amount))
        if count is None:
            raise Failed(f"a shift by {amount.name}, which holds data")
        m.write(dst, _shift_bytes(m, m.read(src), count % (8 * src.width), left))
    return run


def _and(m, r):
    dst, (a, b) = machine.by_role(r, 2)
    x, y = m.read(a), _bytes_of(m, b, a.width)
    out = []
    for p, q in zip(x, y):
        if p[0] == "c" and q[0] == "c":
            out.append(("c", p[1] & q[1]))
        elif ("c", 0) in (p, q):
            out.append(("c", 0))
        elif q == ("c", 0xFF):
            out.append(p)
        elif p == ("c", 0xFF):
            out.append(q)
        else:
            raise Failed("an and that keeps part of a byte of data, or of two")
    m.write(dst, tuple(out))


def _or(m, r):
    dst, (a, b) = machine.by_role(r, 2)
    x, y = m.read(a), _bytes_of(m, b, a.width)
    m.write(dst, machine.or_apart(x, y, "an or of bytes that are not known to be apart"))


def _xor(m, r):
    """xor of two numbers is a number; of anything else, a value that only
    a test for zero reads, as the compare of the two (the canary's check,
    where the canary read from its guard again may differ from the one
    the frame kept)."""
    dst, (a, b) = machine.by_role(r, 2)
    x, y = m.read(a), _bytes_of(m, b, a.width)
    if (p := m.as_number(x)) is not None and (q := m.as_number(y)) is not None:
        m.write(dst, machine.constant(p ^ q, len(x)))
        return
    m.path.xors = dict(getattr(m.path, "xors", {}))
    m.path.xors[r.address] = (x, y)
    m.write(dst, m.derive("xor", len(x)))


def _compared(m, value):
    """The two values a test of VALUE against zero compares: an xor's own."""
    if value and value[0][0] == "xor" and value == tuple(("xor", value[0][1], i) for i in range(len(value))):
        return getattr(m.path, "xors", {})[value[0][1]]
    return None


def _branch(m, r):
    _, (a, b, target) = machine.by_role(r, 3, writes=False)
    if r.condition not in ("eq", "ne"):
        raise Failed(f"a branch on '{r.condition}', which decides no test of equality")
    if a.width != b.width:  # it compares two whole registers
        raise Failed(f"a {r.op} of {a.width} bytes of {a.name} with {b.width} of {b.name}")
    x, y = m.read(a), m.read(b)
    for p, q in ((x, y), (y, x)):
        if m.as_number(q) == 0 and (pair := _compared(m, p)):
            x, y = pair
    m.compare(x, y)
    return m.branch(r.condition == "eq", target.address)


def _link(m, r, reg):
    if reg.name != "ra":
        raise Failed(f"a call that links through {reg.name}, not ra")


def _jal(m, r):
    link, (target,) = machine.by_role(r, 1)
    _link(m, r, link)
    action = m.call(target.name, target.address)
    m.write(link, m.return_point())
    return action


def _jalr(m, r):
    """A call through a register that an auipc set: the address must be of
    the library's own code."""
    link, target, imm = (o.value for o in r.operands[:3])
    _link(m, r, link)
    at = m.as_address(m.read(target.register))
    if not at or at[0] != "lib":
        raise Failed(f"a call through {target.register.name}, which holds no address of the library's code")
    address = at[1] + imm.value
    action = m.call(None, address)
    m.write(link, m.return_point())
    return action


def _jr(m, r):
    target, imm = r.operands[0].value, r.operands[1].value
    if target.register.name != "ra" or imm.value:
        raise Failed(f"a jump through {target.register.name}{imm.value:+d}, which is no return")
    return m.ret(m.read(target.register))


def _clobbered(name):
    return name in ("ra",) or re.fullmatch(r"t[0-6]|a[0-7]|ft\d+|fa[0-7]", name) is not None


def _entry(m):
    m.path.regs["zero"] = machine.constant(0, 8)


SEMANTICS = {
    "riscv64": Semantics(
        ops={
            "lb": machine.load("sign"), "lbu": machine.load("zero"), "lh": machine.load("sign"),
            "lhu": machine.load("zero"),
            "lw": machine.load("sign"), "lwu": machine.load("zero"), "ld": machine.load("keep"),
            "fld": machine.load("keep"),
            "flw": _load_single,
            "sb": machine.store, "sh": machine.store, "sw": machine.store, "sd": machine.store, "fsw": machine.store,
            "fsd": machine.store,
            "mv": _move, "fmv.d": _move, "sext.w": _extend("sign"), "zext.w": _extend("zero"),
            "li": _load_immediate, "lui": _lui, "auipc": _auipc, "addi": _add_immediate, "add": _add,
            "slli": _shift(True), "sll": _shift(True), "srli": _shift(False), "srl": _shift(False),
            "and": _and, "andi": _and, "or": _or, "ori": _or, "xor": _xor, "xori": _xor,
            "beq": _branch, "bne": _branch, "j": lambda m, r: m.jump(r.operands[0].value.address),
            "jal": _jal, "jalr": _jalr, "jr": _jr,
        },
        word=8, big_endian=False, stack="sp", argument="a0", link="ra",
        preserved=tuple(f"s{n}" for n in range(12)) + tuple(f"fs{n}" for n in range(12)) + FIXED,
        clobbered=_clobbered, widths={records.GENERAL: 8, records.FLOAT: 8},
        guard=("sym:__stack_chk_guard", 0), entry=_entry,
        zero="zero",
        hook_keeps=(),  # glibc's _mcount is a C function, called as any
    ),
}
