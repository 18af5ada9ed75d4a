# SPDX-License-Identifier: MIT
"""What the table-driven decoders (riscv.py, s390x.py, mips.py) share.

A family's table has one Row per operation: the name the operation is
recorded as, and the shapes its operands may be printed in, one token per
printed operand, KIND[WIDTH][ROLE]: KIND a letter the family's module reads
(r a general register, f a floating-point one, m memory, i an immediate,
t a branch's target, ...), WIDTH the bytes of the register or of the
access, ROLE "<" read, ">" written, "=" both, and nothing for memory whose
address is only computed (la, an address never accessed). Immediates and
targets are read. The first shape the operands fit is taken.
"""

import re
from dataclasses import dataclass

import records

TOKEN = re.compile(r"([a-zA-Z])(\d*)([<>=]?)")
NUMBER = re.compile(r"-?(0x[0-9a-f]+|\d+)")


@dataclass(frozen=True)
class Row:
    op: str
    shapes: tuple
    flags: str = records.FLAGS_NONE
    condition: str = None
    # Rewrites the typed operands where the shape alone cannot say what is
    # read (s390x's risbg with its zero bit) or how many registers move
    # (stmg's range): (row, operands, ins) -> operands.
    fix: object = None


def row(op, *shapes, flags=records.FLAGS_NONE, condition=None, fix=None):
    return Row(op, shapes, flags, condition, fix)


class Mismatch(Exception):
    """An operand not of the kind its shape's token says."""


def split_operands(text):
    """The operands of a line, split at the commas outside parentheses
    (s390x's 160(8, %r15) is one)."""
    out, depth, start = [], 0, 0
    for n, c in enumerate(text):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if c == "," and depth == 0:
            out.append(text[start:n].strip())
            start = n + 1
    last = text[start:].strip()
    return out + [last] if last or out else out


def number(text):
    if not NUMBER.fullmatch(text):
        raise Mismatch(text)
    return int(text, 0)


def typed(row_, operands, kinds, ins):
    """OPERANDS typed by the first of the row's shapes they fit, else None."""
    for shape in row_.shapes:
        tokens = shape.split()
        if len(tokens) != len(operands):
            continue
        try:
            out = []
            for token, text in zip(tokens, operands):
                kind, width, role = TOKEN.fullmatch(token).groups()
                values = kinds[kind](text, int(width) if width else 0, ins)
                for value in values if isinstance(values, tuple) else (values,):
                    fixed = isinstance(value, (records.Imm, records.Target))
                    out.append(records.Operand(value, fixed or role in ("<", "="), role in (">", "=")))
        except Mismatch:
            continue
        return row_.fix(row_, out, ins) if row_.fix else out
    return None


def stack_change(op, operands, sp, adds):
    """The fixed change an instruction makes to the stack pointer SP: the
    immediate or displacement of an addition to itself (an op of ADDS), None
    where SP is not written, "other" where it is set otherwise."""
    if not any(o.written and isinstance(o.value, records.Reg) and o.value.name == sp for o in operands):
        return None
    if op in adds:
        reads = [o.value for o in operands if o.read or isinstance(o.value, records.Mem)]
        mems = [v for v in reads if isinstance(v, records.Mem)]
        imms = [v.value for v in reads if isinstance(v, records.Imm)]
        regs = [v.name for v in reads if isinstance(v, records.Reg)]
        if mems and len(mems) == 1 and mems[0].base and mems[0].base.name == sp and not mems[0].index \
                and not regs:
            return mems[0].disp
        if not mems and len(imms) == 1 and regs in ([sp], []) and \
                any(o.read and isinstance(o.value, records.Reg) and o.value.name == sp for o in operands):
            return imms[0]
    return "other"


def decode_row(ins, table, kinds, mnemonic, operands, unknown_register, sp, adds, extra=()):
    """The Record of one line, its mnemonic and operands already folded to
    the table's: Unknown where the table has no row or no shape for it."""
    text = ins.text
    entry = table.get(mnemonic)
    if entry is None:
        raise records.Unknown(ins.address, text, f"no operation '{ins.mnemonic}' in the table")
    out = typed(entry, operands, kinds, ins)
    if out is None:
        for operand in operands:
            for word in re.findall(r"[%$]?[a-z][\w.]*", re.sub(r"<[^>]*>", "", operand)):
                if unknown_register(word):
                    raise records.Unknown(ins.address, text, f"unknown register '{word}'")
        raise records.Unknown(ins.address, text, f"operand shape not in the table for '{ins.mnemonic}'")
    out += list(extra)
    return records.Record(ins.address, entry.op, tuple(out), text, entry.flags,
                          stack_change(entry.op, out, sp, adds), (), entry.condition)


DATA = {".word", ".long", ".byte", ".short", ".inst", ".2byte", ".4byte", ".8byte", ".half", ".hword", ".quad"}


def data(ins):
    """A data directive objdump prints inside code, as op "data", else None."""
    if ins.mnemonic in DATA and NUMBER.fullmatch(ins.operands.strip()):
        value = records.Operand(records.Imm(int(ins.operands.strip(), 0)), True, False)
        return records.Record(ins.address, "data", (value,), ins.text)
    return None


def summary(record):
    """A record in one line, as the decoders' tests state what they expect:
    the op, then each operand marked > written, < read, = both (nothing:
    neither), then flags, sp and condition where they are not the default.
    A register is NAME:WIDTH (+OFFSET, /CLASS but for a general one), memory
    [BASE+INDEX*SCALE+DISP]:WIDTH, an immediate #N, a target @ADDRESS, @NAME
    or @REGISTER."""
    def value(v):
        if isinstance(v, records.Reg):
            return (f"{v.name}:{v.width}" + (f"+{v.offset}" if v.offset else "")
                    + ("" if v.cls == records.GENERAL else f"/{v.cls}"))
        if isinstance(v, records.Imm):
            return f"#{v.value}"
        if isinstance(v, records.Mem):
            base = "pc" if v.pc_relative else v.base.name if v.base else ""
            index = f"+{v.index.name}*{v.scale}" if v.index else ""
            return f"[{base}{index}{v.disp:+d}]:{v.width}"
        if v.register:
            return f"@{v.register.name}"
        return f"@{v.address:#x}" if v.address is not None else f"@{v.name}"
    marks = {(True, False): "<", (False, True): ">", (True, True): "=", (False, False): ""}
    out = " ".join([record.op] + [", ".join(marks[o.read, o.written] + value(o.value) for o in record.operands)])
    extra = [f"flags {record.flags}"] if record.flags != records.FLAGS_NONE else []
    extra += [f"sp {record.sp}"] if record.sp is not None else []
    extra += [f"if {record.condition}"] if record.condition else []
    return " | ".join([out.strip()] + extra)
