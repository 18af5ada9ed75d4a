# SPDX-License-Identifier: MIT
"""64-bit MIPS (n64) instructions, as GNU and LLVM objdump print them,
decoded into records.Record (decode below).

GNU names the registers by the n64 ABI (a4-a7 are $8-$11, t0-t3 $12-$15,
s8 is $30); LLVM prints most of them as numbers ($4) and a few by name
($sp, $fp, $ra). Both are read to the n64 name, $30 as s8 (fp). LLVM's
$-names that the o32 and n64 ABIs give to different registers ($t0) are
refused, as are GNU's o32-only ones (t4-t7). LLVM prints a symbol after
some immediates (`daddiu $sp, $sp, -80 <completed.0+0x...>`), a guess at
what the number might be: it is dropped.

A branch's delay slot is the next line's instruction: the record is the
branch's alone, and who follows the flow runs the slot first. MIPS has no
condition flags: a branch compares registers, named in its condition.
"""

import re

import records
from decoding import Mismatch, decode_row, data, number, row, split_operands

KEY = "mips64"
GENERAL = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "t0", "t1", "t2", "t3",
           "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"]
# The $-names that mean the same register under o32 and n64.
SHARED = {n for n in GENERAL if not re.fullmatch(r"a[4-7]|t[0-3]", n)} | {"fp"}
NAMES = {**{n: n for n in GENERAL}, "fp": "s8", **{f"${n}": g for n, g in enumerate(GENERAL)},
         **{f"${n}": ("s8" if n == "fp" else n) for n in SHARED}}
MEMORY = re.compile(r"(-?(?:0x[0-9a-f]+|\d+))?\((\$?\w+)\)")
TARGET = re.compile(r"(-?)(0x)?([0-9a-f]+)(?: <([^>]*)>)?")
GUESS = re.compile(r"(\S+) <[^>]*>")


def general(text, width, ins):
    if text not in NAMES:
        raise Mismatch(text)
    return records.Reg(NAMES[text], records.GENERAL, width or 8)


def floating(text, width, ins):
    if not re.fullmatch(r"\$f([12]?\d|3[01])", text):
        raise Mismatch(text)
    return records.Reg(text[1:], records.FLOAT, width or 8)


def hardware(text, width, ins):
    """rdhwr's source: a hardware register ($29 the thread pointer)."""
    if not re.fullmatch(r"\$([12]?\d|3[01])", text):
        raise Mismatch(text)
    return records.Reg(f"hwr{text[1:]}", records.SPECIAL, 8)


def memory(text, width, ins):
    """Every load and store the table reads faults on an address that is not
    a multiple of its width (there is no lwl or ldr in it)."""
    m = MEMORY.fullmatch(text)
    if not m:
        raise Mismatch(text)
    return records.Mem(base=general(m[2], 8, ins), disp=int(m[1] or "0", 0), width=width, align=width)


def immediate(text, width, ins):
    m = GUESS.fullmatch(text)
    return records.Imm(number(m[1] if m else text))


def target(text, width, ins):
    """GNU prints a branch's target as an address in hex, LLVM as its
    distance from the branch, in decimal. An instruction that names a
    register says which tool printed it; in one that names none (b, bal)
    a hex digit says GNU and a minus LLVM, and where neither does, the
    address is left to the symbol printed with it (f+0x44)."""
    m = TARGET.fullmatch(text)
    if not m:
        raise Mismatch(text)
    sign, hex_prefix, digits, name = m.groups()
    llvm = "$" in ins.operands.replace("$f", "")
    gnu = re.search(r"(^|, )[a-z]", ins.operands)
    if hex_prefix:
        return records.Target(address=int(sign + digits, 16), name=name)
    if (llvm or sign) and digits.isdigit():
        return records.Target(address=ins.address + int(sign + digits), name=name)
    if gnu or re.search(r"[a-f]", digits) and not sign:
        return records.Target(address=int(digits, 16), name=name)
    if name:
        return records.Target(name=name)
    raise Mismatch(text)


def register_target(text, width, ins):
    return records.Target(register=general(text, 8, ins))


KINDS = {"r": general, "f": floating, "h": hardware, "m": memory, "i": immediate, "t": target,
         "q": register_target}
BRANCHES = {"beq": ("r8< r8< t", "eq"), "bne": ("r8< r8< t", "ne"), "bgez": ("r8< t", "gez"),
            "bltz": ("r8< t", "ltz"), "blez": ("r8< t", "lez"), "bgtz": ("r8< t", "gtz")}
TABLE = {
    # A load writes the whole register, sign- or zero-extended; a store
    # reads the bytes it stores. lwc1 writes the low word of the register.
    **{m: row(m, f"r8> m{w}<") for m, w in (("lb", 1), ("lbu", 1), ("lh", 2), ("lhu", 2), ("lw", 4), ("lwu", 4),
                                            ("ld", 8))},
    **{m: row(m, f"r{w}< m{w}>") for m, w in (("sb", 1), ("sh", 2), ("sw", 4), ("sd", 8))},
    "ldc1": row("ldc1", "f8> m8<"), "sdc1": row("sdc1", "f8< m8>"),
    "lwc1": row("lwc1", "f4> m4<"), "swc1": row("swc1", "f4< m4>"),
    **{m: row(m, "r8> r8< r8<") for m in ("daddu", "dsubu", "or", "and", "xor", "nor", "sltu", "slt", "dsllv",
                                          "dsrlv", "dsrav")},
    # The 32-bit operations read a word and write it sign-extended.
    **{m: row(m, "r8> r4< r4<") for m in ("addu", "subu")},
    **{m: row(m, "r8> r8< i") for m in ("daddiu", "ori", "andi", "xori", "sltiu", "slti", "dsll", "dsrl", "dsra")},
    **{m: row(m, "r8> r4< i") for m in ("addiu", "sll", "srl", "sra")},
    "lui": row("lui", "r8> i"), "li": row("li", "r8> i"), "move": row("move", "r8> r8<"),
    # dins inserts its last operand's count of bits at the third's position.
    "dins": row("dins", "r8= r8< i i"), "dext": row("dext", "r8> r8< i i"),
    "rdhwr": row("rdhwr", "r8> h<", "r8> h< i"),
    "nop": row("nop", ""), "ssnop": row("nop", ""),
    **{m: row(m, shape, condition=c) for m, (shape, c) in BRANCHES.items()},
    "b": row("b", "t"), "bal": row("bal", "r8> t"), "jal": row("jal", "r8> t"),
    "j": row("j", "t"), "jalr": row("jalr", "r8> q"), "jalr.hb": row("jalr", "r8> q"),
    "jr": row("jr", "q"), "jr.hb": row("jr", "q"), "jrc": row("jrc", "q"), "jalrc": row("jalrc", "r8> q"),
}
ALIASES = {
    "beqz": ("beq", lambda o: [o[0], "zero", o[1]]),
    "bnez": ("bne", lambda o: [o[0], "zero", o[1]]),
    # dsll32 is a shift by 32 more than its field; dinsm and dinsu are dins
    # beyond the low word, printed with their real position.
    "dsll32": ("dsll", lambda o: o[:2] + [str(number(o[2]) + 32)]),
    "dsrl32": ("dsrl", lambda o: o[:2] + [str(number(o[2]) + 32)]),
    "dsra32": ("dsra", lambda o: o[:2] + [str(number(o[2]) + 32)]),
    "dinsm": ("dins", lambda o: o), "dinsu": ("dins", lambda o: o),
}
# The forms that link through ra without naming it.
LINKS = {"bal", "jal", "jalr", "jalr.hb", "jalrc"}


def fold(mnemonic, operands):
    """The mnemonic and operands of the table's form of a line."""
    operands = [GUESS.fullmatch(o)[1] if GUESS.fullmatch(o) and not TARGET.fullmatch(o) else o for o in operands]
    operands = [o for o in operands if not re.fullmatch(r"<[^>]*>", o)]  # nop <crtstuff.c>
    if mnemonic in ALIASES:
        try:
            mnemonic, operands = ALIASES[mnemonic][0], ALIASES[mnemonic][1](operands)
        except (IndexError, Mismatch):
            pass
    if mnemonic in ("addiu", "daddiu", "ori") and len(operands) == 3 and NAMES.get(operands[1]) == "zero":
        mnemonic, operands = "li", [operands[0], operands[2]]
    if mnemonic in ("daddu", "or") and len(operands) == 3 and NAMES.get(operands[2]) == "zero":
        mnemonic, operands = "move", operands[:2]
    if mnemonic in LINKS and len(operands) == 1:
        operands = ["ra"] + operands
    return mnemonic, operands


def decode(ins, key):
    """The Record of INS, a check_linkage.Instruction of a mips64 (n64)
    build, as either tool prints it; records.Unknown for what the table
    lacks."""
    if key != KEY:
        raise records.Unknown(ins.address, ins.text, f"not a {KEY} key: {key}")
    if (record := data(ins)) is not None:
        return record
    mnemonic, operands = fold(ins.mnemonic, split_operands(ins.operands))
    return decode_row(ins, TABLE, KINDS, mnemonic, operands, unknown_register, "sp", {"daddiu", "addiu"})


def unknown_register(text):
    return bool(re.fullmatch(r"\$?[a-z]+\d*", text)) and text not in NAMES \
        and not re.fullmatch(r"\$f([12]?\d|3[01])", text)


# --- semantics: what each operation does, for machine.py ---------------------

import machine  # noqa: E402  (the decoder above stands without it)
from machine import Failed, Semantics  # noqa: E402








def _move(m, r):
    dst, (src,) = machine.by_role(r, 1)
    m.write(dst, m.read(src))


def _load_immediate(m, r):
    dst, (imm,) = machine.by_role(r, 1)
    m.write(dst, machine.constant(imm.value, dst.width))


def _lui(m, r):  # the upper half of a word, sign-extended from it
    dst, (imm,) = machine.by_role(r, 1)
    m.write(dst, machine.constant(machine.Machine.signed((imm.value << 16) & 0xFFFFFFFF, 4), dst.width))


def _add_immediate(m, r):  # daddiu
    dst, (src, imm) = machine.by_role(r, 2)
    m.write(dst, m.add(m.read(src), imm.value))


def _add(m, r):  # daddu: the GOT pointer's set-up adds the function's own address
    dst, (a, b) = machine.by_role(r, 2)
    m.write(dst, m.add_values(m.read(a), m.read(b)))


def _add_word(m, r):
    """addiu, addu: a 32-bit sum, sign-extended, of numbers only (an n64
    address has 64 bits)."""
    dst, (a, b) = machine.by_role(r, 2)
    x = m.as_number(m.read(a))
    y = b.value if isinstance(b, records.Imm) else m.as_number(m.read(b))
    if x is None or y is None:
        raise Failed("32-bit arithmetic on data or an address")
    m.write(dst, machine.constant(machine.Machine.signed((x + y) & 0xFFFFFFFF, 4), 8))


def _dins(m, r):
    """dins rt, rs, pos, size: the low SIZE bits of rs into rt at POS;
    followed byte for byte where both are whole bytes."""
    dst, (src, pos, size) = machine.by_role(r, 3)
    pos, size = pos.value, size.value
    old, new = m.read(dst), m.read(src)
    if pos % 8 or size % 8:
        a, b = m.as_number(old), m.as_number(new)
        if a is None or b is None:
            raise Failed(f"an insert of {size} bits at bit {pos}, which splits bytes of data")
        mask = ((1 << size) - 1) << pos
        m.write(dst, machine.constant((a & ~mask) | ((b << pos) & mask), 8))
        return
    if pos + size > 64 or not size:
        raise Failed(f"an insert of {size} bits at bit {pos}, outside the register")
    out = list(old)
    out[pos // 8:(pos + size) // 8] = new[:size // 8]
    m.write(dst, tuple(out))


def _address(m, target):
    """A branch's target: its address, or, where the tool printed only the
    function and an offset (GNU's `b 1100 <f+0x3b0>` reads as either), the
    function's address plus that offset."""
    if target.address is not None:
        return target.address
    found = re.fullmatch(r"(.+?)(?:\+0x([0-9a-f]+))?", target.name or "")
    starts = [a for a, name in m.functions.items() if found and name == found[1]]
    if len(starts) != 1:
        raise Failed(f"a branch to {target.name}, which names no one function")
    return starts[0] + int(found[2] or "0", 16)


def _branch(m, r):
    """A branch compares two registers before its delay slot runs."""
    a, b, target = (o.value for o in r.operands)
    if r.condition not in ("eq", "ne"):
        raise Failed(f"a branch on '{r.condition}', which decides no test of equality")
    m.compare(m.read(a), m.read(b))
    return "slot", m.branch(r.condition == "eq", _address(m, target))


def _jump(m, r):
    return "slot", m.jump(_address(m, r.operands[0].value))


def _linked(m, link):
    if link.name != "ra":
        raise Failed(f"a call that links through {link.name}, not ra")
    m.write(link, m.return_point())  # before the delay slot, as the processor does


def _called(name, address, through=None, value=None):
    """The call of NAME at ADDRESS (or through the register that holds
    VALUE) after its delay slot. A PIC callee makes its GOT pointer from
    t9: t9 must hold its address, however it is called."""
    def after(m):
        t9 = m.read(records.Reg("t9", records.GENERAL, 8))
        if t9 != value and m.as_number(t9) != address and m.as_address(t9) != ("lib", address):
            raise Failed(f"calls {name} with t9 other than its address, which a callee makes its GOT pointer from")
        action = m.call(name, address, through=through)
        if action is None:
            m.write(records.Reg("ra", records.GENERAL, 8), m.return_point())
        return action
    return after


def _bal(m, r):  # bal, jal: the core command's own code, which the linker reached directly
    link, (target,) = machine.by_role(r, 1)
    _linked(m, link)
    return "slot", _called(target.name, _address(m, target))


def _jalr(m, r):
    """A call through the register a GOT entry was loaded into: a global
    entry's symbol, or a local entry's address of one of the library's
    functions."""
    link, (target,) = machine.by_role(r, 1)
    value = m.read(target.register)
    at = m.as_address(value)
    if at and at[0].startswith("sym:") and at[1] == 0:
        name, address = at[0][4:], None
    elif (n := m.as_number(value)) is not None and n in m.functions:
        name, address = m.functions[n], n
    else:
        raise Failed(f"a call through {target.register.name}, which holds no function's address from the GOT")
    _linked(m, link)
    # Through the GOT: the stack protector's failure call, or the flags'; the
    # core command is reached directly, by bal, where the linker relaxes it.
    return "slot", _called(name, address, through="a register (jalr)", value=value)


def _jr(m, r):
    target = r.operands[0].value.register
    if target.name != "ra":
        raise Failed(f"a jump through {target.name}, which is no return")
    value = m.read(target)
    return "slot", lambda after: after.ret(value)


def _clobbered(name):
    return name in ("at", "v0", "v1", "t8", "t9", "ra") or \
        re.fullmatch(r"a[0-7]|t[0-3]", name) is not None or \
        re.fullmatch(r"f(\d+)", name) is not None and int(name[1:]) < 24


def _entry(m):
    m.path.regs["zero"] = machine.constant(0, 8)
    # t9 holds the function's own address at entry, which the GOT pointer is made from.
    m.path.regs["t9"] = machine.address_bytes("lib", m.entry_address, 8)


SEMANTICS = {
    "mips64": Semantics(
        ops={
            "lb": machine.load("sign"), "lbu": machine.load("zero"), "lh": machine.load("sign"),
            "lhu": machine.load("zero"),
            "lw": machine.load("sign"), "lwu": machine.load("zero"), "ld": machine.load("keep"),
            "ldc1": machine.load("keep"),
            "sb": machine.store, "sh": machine.store, "sw": machine.store, "sd": machine.store, "sdc1": machine.store,
            "move": _move, "li": _load_immediate, "lui": _lui, "daddiu": _add_immediate, "daddu": _add,
            "addiu": _add_word, "addu": _add_word, "dins": _dins,
            "beq": _branch, "bne": _branch, "b": _jump, "bal": _bal, "jal": _bal, "jalr": _jalr, "jr": _jr,
        },
        word=8, big_endian=False, stack="sp", argument="a0", link="ra",
        preserved=tuple(f"s{n}" for n in range(9)) + ("gp",) + tuple(f"f{n}" for n in range(24, 32)),
        clobbered=_clobbered, widths={records.GENERAL: 8, records.FLOAT: 8},
        guard=("sym:__stack_chk_guard", 0), entry=_entry,
        zero="zero",
        # glibc's _mcount saves the arguments and v0, the static chain.
        hook_keeps=tuple(f"a{n}" for n in range(8)) + ("v0",),
    ),
}
