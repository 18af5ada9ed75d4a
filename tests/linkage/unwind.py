# SPDX-License-Identifier: MIT
"""The library's unwind tables (.eh_frame), row by row, and the check that
at each instruction they agree with the abstract machine.

An unwinder (a debugger, a profiler, a C++ exception thrown through a core
command) finds the caller by the row that covers the program counter: the
CFA, a register plus an offset, and where each register's value at entry
lies, in a slot at CFA+n, in another register, or still in itself. Where
a row says otherwise than the machine holds, the unwinder resumes the caller
with a wrong stack pointer, return address or preserved register.

Rows are read from GNU readelf's --debug-dump=frames-interp or, with LLVM's
tools, llvm-dwarfdump --eh-frame; a rule neither reads as a register plus an
offset, a slot, a register or "same" is kept as its text, and fails where it
is needed. 32-bit ARM's .ARM.exidx says nothing per instruction, and is
checked for its coverage alone (check_linkage.check_unwind).
"""

import os
import re
from dataclasses import dataclass

import elf_symbols
import machine as abstract
import mips
import riscv

# The CFA each ABI defines, as an offset from the stack pointer at entry:
# the caller's stack pointer before its call (x86's call pushed the return
# address; s390x's CFA is 160 above, past the callee's save area).
CFA = {"x86_64": 8, "i686": 4, "s390x": 160}
# The processors whose tables say where everything is at each instruction:
# all but 32-bit ARM, whose .ARM.exidx describes the function's body only.
PROVEN = {"x86_64", "i686", "aarch64", "powerpc", "powerpc64", "riscv64", "s390x", "mips64"}
# The return address column as LLVM names it, by its register; GNU's "ra".
RETURN_COLUMN = {"rip", "eip", "lr", "lr8"}


@dataclass(frozen=True)
class Row:
    """The rule at one address: the CFA (register, offset), or its text
    where it is an expression; each column's rule: ("slot", n) at CFA+n,
    ("register", name), ("same",), ("undefined",), or ("unread", text)."""

    cfa: object
    rules: dict


def read_gnu(out):
    """Each FDE's code as a range and its rows, [(start, Row)], from
    frames-interp's .eh_frame section; an FDE with no rows of its own has
    its CIE's."""
    out = "".join(re.findall(r"(?ms)^Contents of the \.eh_frame section:.*?(?=^Contents of the |\Z)", out))
    tables, cies = [], {}
    for block in re.split(r"\n\s*\n", out):
        head = re.search(r"^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ (CIE|FDE cie=([0-9a-f]+) pc=([0-9a-f]+)\.\.([0-9a-f]+))",
                         block, re.M)
        if not head:
            continue
        rows, columns = [], None
        for line in block.splitlines():
            words = line.split()
            if words[:2] == ["LOC", "CFA"]:
                columns = words[2:]
            elif columns and words and re.fullmatch(r"[0-9a-f]+", words[0]):
                rules = {c: gnu_rule(r) for c, r in zip(columns, words[2:])}
                rows.append((int(words[0], 16), Row(gnu_cfa(words[1]), rules)))
        if head[2] == "CIE":
            cies[int(head[1], 16)] = rows
            continue
        start = int(head[4], 16)
        rows = rows or [(start, row) for _, row in cies.get(int(head[3], 16), [])]
        tables.append((range(start, int(head[5], 16)), rows))
    return tables


def gnu_cfa(text):
    m = re.fullmatch(r"(\w+)([+-]\d+)", text)
    return (m[1], int(m[2])) if m else text


def gnu_rule(text):
    if m := re.fullmatch(r"c([+-]\d+)", text):
        return "slot", int(m[1])
    if text in ("s", "u"):
        return ("same",) if text == "s" else ("undefined",)
    if re.fullmatch(r"[a-z]+\d*", text) and text not in ("exp", "vexp"):
        return "register", text
    return "unread", text


def read_llvm(out):
    """The same from llvm-dwarfdump --eh-frame: its rows read
    "0x1474: CFA=R1+144: LR=[CFA+4], R31=[CFA-4]"."""
    out = out.split(".eh_frame contents:", 1)[-1]
    tables = []
    for block in re.split(r"\n(?=[0-9a-f]{8} [0-9a-f]+ [0-9a-f]+ )", out):
        head = re.match(r"[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+)", block)
        if not head:
            continue
        rows = []
        for m in re.finditer(r"^\s*0x([0-9a-f]+): CFA=(.*)$", block, re.M):
            cfa, _, rest = m[2].partition(": ")
            c = re.fullmatch(r"(\w+)([+-]\d+)?", cfa)
            rules = {}
            for rule in filter(None, rest.split(", ")):
                name, _, text = rule.partition("=")
                rules["ra" if name.lower() in RETURN_COLUMN else name.lower()] = llvm_rule(text)
            rows.append((int(m[1], 16), Row((c[1].lower(), int(c[2] or 0)) if c else cfa, rules)))
        tables.append((range(int(head[1], 16), int(head[2], 16)), rows))
    return tables


def llvm_rule(text):
    if m := re.fullmatch(r"\[CFA([+-]\d+)\]", text):
        return "slot", int(m[1])
    if text in ("same", "undefined"):
        return (text,)
    if re.fullmatch(r"[A-Z]+\d*", text):
        return "register", text.lower()
    return "unread", text


def read_tables(readelf, library):
    """The library's .eh_frame rows, read with the build's tools: GNU
    readelf's own, or llvm-dwarfdump beside LLVM's readelf."""
    if "llvm" in os.path.basename(readelf):
        dwarfdump = os.path.join(os.path.dirname(readelf), os.path.basename(readelf).replace("readelf", "dwarfdump"))
        return read_llvm(elf_symbols.run(dwarfdump, "--eh-frame", library))
    return read_gnu(elf_symbols.run(readelf, "--debug-dump=frames-interp", library))


def row_at(tables, address):
    for span, rows in tables:
        if address in span:
            found = [row for start, row in rows if start <= address]
            return found[-1] if found else None
    return None


def register(key, column):
    """The machine's name of a table's column, or None where it names no
    register the machine knows."""
    if key in ("x86_64", "i686"):
        return f"%{column}" if re.fullmatch(r"[re](?:[a-d]x|[sd]i|[bs]p)|r\d+", column) else None
    if key == "s390x":
        return f"%{column}" if re.fullmatch(r"r(\d|1[0-5])", column) else None
    names = {"riscv64": riscv.GENERAL, "mips64": mips.GENERAL}.get(key)
    if names is not None:
        m = re.fullmatch(r"r(\d+)", column)
        return names[int(m[1])] if m and int(m[1]) < 32 else column if column in names else None
    if key == "aarch64":
        return "sp" if column == "sp" else column if re.fullmatch(r"x\d+", column) else None
    return column if re.fullmatch(r"r\d+", column) and int(column[1:]) < 32 else None


class Disagrees(abstract.Failed):
    """A row that does not say what the machine holds."""


def observer(tables, key, every):
    """The machine's observer: before each instruction, the row that covers
    it must agree with the machine (EVERY), or, where the reference's rows
    agree only where it calls (an unwinder asks only at a call, unless a
    signal or a profiler stops the code elsewhere), what it says is kept
    for the next call to check."""
    def observe(m, record):
        row = row_at(tables, record.address)
        wrong = "no unwind table covers it" if row is None else disagreement(m, key, row)
        if wrong and every:
            raise Disagrees(f"the unwind tables disagree with the machine: {wrong} ({record.quoted})")
        m.path.unwind = wrong and f"the unwind tables disagree with the machine: {wrong}"
    return observe


def disagreement(m, key, row):
    """What of ROW the machine does not hold, or None."""
    s = m.s
    if not isinstance(row.cfa, tuple) or register(key, row.cfa[0]) is None:
        return f"the CFA's rule '{row.cfa}' cannot be read"
    base = held(m, register(key, row.cfa[0]))
    at = m.as_address(base)
    cfa = CFA.get(key, 0)
    if not at or at[0] != "sp" or at[1] + row.cfa[1] != cfa:
        where = f"sp{at[1] + row.cfa[1]:+#x}" if at and at[0] == "sp" else "no address in the stack"
        return f"the CFA is {row.cfa[0]}{row.cfa[1]:+d}, {where}, not the caller's stack pointer sp{cfa:+#x}"
    preserved = {name[0] if isinstance(name, tuple) else name for name in s.preserved} | {s.link, s.stack}
    checked = set()
    for column, rule in row.rules.items():
        if column == "ra":
            name = None if s.return_in_memory else s.link
            what = "the return address"
        elif (name := register(key, column)) is None:
            return f"the column '{column}' names no register the machine knows"
        else:
            what = name
        checked.add(name)
        incoming = entry(m, name)
        if rule[0] == "slot":
            got = tuple(stack(m, cfa + rule[1] + i) for i in range(len(incoming)))
            if got != m.to_memory(incoming) and unsigned(got, cfa) != m.to_memory(incoming):
                return f"{what} is said to be at CFA{rule[1]:+d} (sp{cfa + rule[1]:+#x}), which does not hold it"
        elif rule[0] == "register":
            other = register(key, rule[1])
            if other is None or unsigned(held(m, other)[:len(incoming)], cfa) != incoming:
                return f"{what} is said to be in {rule[1]}, which does not hold it"
        elif rule[0] == "unread":
            return f"the rule '{rule[1]}' for {what} cannot be read"
        elif name is None or name in preserved and unsigned(held(m, name), cfa) != incoming:
            # "same value" or unspecified: where the ABI preserves it, it is.
            return f"{what} is said to be as it came in, and it is not"
    # A register the ABI preserves and no column names is where it came in.
    for name in s.preserved + (() if s.return_in_memory or s.link in checked else (s.link,)):
        name, kept = name if isinstance(name, tuple) else (name, None)
        if name not in checked and name in m.path.regs and m.path.regs[name][:kept] != entry(m, name)[:kept]:
            return f"{name} is not as it came in, and no rule says where it is"
    return None


def unsigned(value, cfa):
    """VALUE, where aarch64's pac signed it by the CFA, as it was before:
    the return address the unwinder authenticates, as
    DW_CFA_AARCH64_negate_ra_state tells it (frames-interp does not print
    that column). Only the link register is ever signed; that each
    signature is authenticated before its return the machine proves."""
    return tuple(b[3] if b and b[0] == "signed" and b[2] == ("sp", cfa) else b for b in value)


def held(m, name):
    """What register NAME holds now, without making the machine read it."""
    if name in m.path.regs:
        return m.path.regs[name]
    return entry(m, name) if m.path.after_call is None or not m.s.clobbered(name) \
        else tuple(("ret", m.path.after_call, name, i) for i in range(m.s.word))


def entry(m, name):
    """What NAME came in with (None: the return address on the stack)."""
    if name is None:
        return tuple(("in", "return address", i) for i in range(m.s.word))
    if name == m.s.stack:
        return abstract.address_bytes("sp", 0, m.s.word)
    return m.entry_value(name)


def stack(m, offset):
    try:
        return m.stack_byte(offset)
    except abstract.Failed:
        return None

