#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""elf_symbols.py READELF FILE (OBJECT... | --unit)

Reads an ELF file's symbols as READELF prints them, GNU readelf and
llvm-readelf alike, by what each field says rather than by its column: a
linker may print a symbol type or binding of its system's own (mold marks an
IFUNC "<OS specific>: 10"), and 64-bit PowerPC adds a note to a function's
visibility ("[<localentry>: 8]").

With OBJECT..., the objects and archives linked into FILE, prints one a
line and sorted the names that FILE exports: the global and weak symbols
that its dynamic symbol table defines, without their versions, less those
that no OBJECT defines, which the linker defined itself (gold's _edata, _end
and __bss_start; see exported). With --unit, checks FILE as the unit's
object: it defines the four entry points and refers to the four core
commands, all hidden, and does nothing else (see check_unit_object).
"""

import re
import subprocess
import sys
from dataclasses import dataclass

ENTRY_POINTS = [f"__indirect_gl{kind}TransposeMatrix{t}ARB" for kind in ("Load", "Mult") for t in "fd"]
CORE_COMMANDS = [f"__indirect_gl{kind}Matrix{t}" for kind in ("Load", "Mult") for t in "fd"]
# What unoptimised position-independent code defines and refers to in every
# object to find its GOT or TOC: on 32-bit x86 a thunk that reads the
# program counter, a hidden function in a group of its own (see kind), and
# the GOT's symbol; on 64-bit PowerPC the TOC's.
PIC_HELPER = ("FUNC", "GLOBAL", "HIDDEN", "PROGBITS AXG")
PIC_HELPERS_REFERRED = {"_GLOBAL_OFFSET_TABLE_", ".TOC."}


@dataclass(frozen=True)
class Symbol:
    value: int
    size: int
    type: str
    bind: str
    visibility: str
    section: str  # the index of the section that defines it, or UND, ABS, COM
    name: str
    note: str = ""  # what the tool prints in brackets after the visibility ("<localentry>: 8", "<other: 0x60>")

    @property
    def defined(self):
        return self.section != "UND"


# "Num: Value Size Type Bind Vis Ndx Name". Type and binding may be a
# system's own ("<OS specific>: 10"); the visibility is always one word,
# possibly followed by a note in brackets; the name may carry its version.
_SYMBOL = re.compile(
    r"^\s*\d+:\s+(?P<value>[0-9a-fA-F]+)\s+(?P<size>(?:0x)?[0-9a-fA-F]+)\s+(?P<type>\S.*?)\s+"
    r"(?P<bind>LOCAL|GLOBAL|WEAK|UNIQUE|GNU_UNIQUE|<[^>]+>: \w+)\s+"
    r"(?P<vis>DEFAULT|INTERNAL|HIDDEN|PROTECTED)(?:\s+\[(?P<note>[^\]]*)\])?\s+"
    r"(?P<ndx>\S+)\s+(?P<name>[^\s@]+)"
)


def run(*command, check=False):
    """What COMMAND prints; with CHECK, a command that fails is an error."""
    return subprocess.run(command, capture_output=True, text=True, check=check).stdout


def local_entry(symbol):
    """The bytes from a 64-bit PowerPC function's global entry point to its
    local one, from its st_other as GNU readelf ("<localentry>: 8") or
    LLVM's ("<other: 0x60>": bits 5-7, v, give (1 << v) >> 2 instructions)
    prints it; 0 where it has one entry point."""
    if m := re.fullmatch(r"<localentry>: (\d+)", symbol.note):
        return int(m[1])
    if m := re.fullmatch(r"<other: (0x[0-9a-f]+)>", symbol.note):
        return ((1 << ((int(m[1], 16) >> 5) & 7)) >> 2) * 4
    return 0


def read_symbols(readelf, path, dynamic=False):
    """The symbols of FILE's dynamic symbol table, or of its symbol table."""
    out = run(readelf, "--dyn-syms" if dynamic else "--syms", "-W", path, check=True)
    symbols = []
    for line in out.splitlines():
        m = _SYMBOL.match(line)
        if m:
            size = int(m["size"], 16) if m["size"].startswith("0x") else int(m["size"])
            value = int(m["value"], 16)
            symbols.append(Symbol(value, size, m["type"], m["bind"], m["vis"], m["ndx"], m["name"], m["note"] or ""))
    return symbols


@dataclass(frozen=True)
class Section:
    index: str
    name: str
    type: str
    address: int
    size: int
    flags: str
    offset: int = 0  # in the file, where readelf -r says a relocation section lies
    info: int = 0  # a relocation section's: the index of the section it relocates


# "[Nr] Name Type Address Off Size ES Flg Lk Inf Al"; the flags may be none.
_SECTION = re.compile(
    r"^\s*\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+\S+\s+([A-Za-z]*)\s+\d+\s+(\d+)\s"
)


def read_sections(readelf, path):
    """The sections of FILE; none where it is no ELF file (LLVM bitcode)."""
    matches = map(_SECTION.match, run(readelf, "-SW", path).splitlines())
    return [Section(m[1], m[2], m[3], int(m[4], 16), int(m[6], 16), m[7], int(m[5], 16), int(m[8]))
            for m in matches if m]


def holds_code(sections):
    return any(s.name.startswith(".text") and s.type == "PROGBITS" and s.size > 0 for s in sections)


def defined_names(readelf, path):
    """The global and weak names that an object or archive defines; None
    where its symbol table cannot say: LLVM bitcode, no ELF file at all, or
    GCC's LTO intermediate code without machine code, whose symbol table
    holds none of them."""
    sections = read_sections(readelf, path)
    if not sections or any(s.name.startswith(".gnu.lto_") for s in sections) and not holds_code(sections):
        return None
    return {s.name for s in read_symbols(readelf, path) if s.bind != "LOCAL" and s.defined}


def exported(readelf, path, objects):
    """The names that FILE's dynamic symbol table defines as global or weak,
    as two sorted lists: the file's own, and those the linker defined
    itself. A linker is known by what it defines being defined by none of
    OBJECTS, the objects and archives linked into FILE, whatever its name:
    the name of one that an object defines (a unit's global `_end`) is the
    file's own. Where an object's symbols cannot be read (LLVM bitcode),
    no name is the linker's."""
    symbols = read_symbols(readelf, path, dynamic=True)
    names = sorted({s.name for s in symbols if s.bind != "LOCAL" and s.defined})
    defined = [defined_names(readelf, o) for o in objects]
    if None in defined:
        return names, []
    ours = set().union(*defined)
    return [n for n in names if n in ours], [n for n in names if n not in ours]


def kind(symbol, sections):
    """What a symbol is, its name apart: its type, binding and visibility
    and the kind of section that holds it (type and flags; ABS or COM)."""
    where = next((s for s in sections if s.index == symbol.section), None)
    return symbol.type, symbol.bind, symbol.visibility, f"{where.type} {where.flags}".strip() if where else symbol.section


def check_unit_object(symbols, sections, allowed_defined, allowed_undefined, allowed_by):
    """Checks the symbols and sections of the unit's object: it defines the four entry
    points as hidden functions and nothing else global, in any section,
    loaded or not, absolute or common, but symbols of the kinds (see kind)
    ALLOWED_DEFINED holds, whatever their names; no data at all; and refers
    to the four core commands as hidden and to nothing else but what
    ALLOWED_UNDEFINED names; ALLOWED_BY says why those are allowed. Data in
    sections that are not loaded (GCC's LTO marks its debug information
    with a symbol in one) is not the unit's. Returns (what it found, what
    failed)."""
    found, failures = [], []
    globals_ = {s.name: s for s in symbols if s.bind != "LOCAL" and s.defined}
    loaded = {section.index for section in sections if "A" in section.flags}
    symbols = [s for s in symbols if not s.defined or s.section in loaded or not s.section.isdigit()]
    for name in ENTRY_POINTS:
        s = globals_.pop(name, None)
        if s is None:
            failures.append(f"the unit's object does not define {name}")
        elif s.type != "FUNC" or s.visibility != "HIDDEN":
            failures.append(f"the unit's object defines {name} as {s.type} {s.visibility}, not FUNC HIDDEN")
    others = sorted(f"{s.name} ({' '.join(kind(s, sections))})" for s in globals_.values()
                    if kind(s, sections) in allowed_defined)
    for s in globals_.values():
        if kind(s, sections) not in allowed_defined:
            failures.append(f"the unit's object defines {s.name} ({' '.join(kind(s, sections))}) beside the entry"
                            " points")
    data = sorted({s.name for s in symbols if s.defined and s.type in ("OBJECT", "TLS", "COMMON")})
    if data:
        failures.append(f"the unit's object defines data: {' '.join(data)}")
    undefined = {s.name: s for s in symbols if not s.defined and s.name}
    for name in CORE_COMMANDS:
        s = undefined.pop(name, None)
        if s is None:
            failures.append(f"the unit's object does not refer to {name}")
        elif s.visibility != "HIDDEN":
            failures.append(f"the unit's object refers to {name} as {s.visibility}, not HIDDEN")
    beyond = sorted(set(undefined) - set(allowed_undefined))
    if beyond:
        failures.append(f"the unit's object refers to {' '.join(beyond)} beyond the core commands")
    if not failures:
        found.append("the unit's object defines the four entry points and refers to the four core commands,"
                     " all hidden, and holds no data")
        if others:
            found.append(f"set aside: it also defines {' '.join(others)}, {allowed_by}")
        if undefined:
            found.append(f"set aside: it also refers to {' '.join(sorted(undefined))}, {allowed_by}")
    return found, failures


def main(argv):
    if len(argv) < 4 or "--unit" in argv[3:] and len(argv) != 4:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    readelf, path = argv[1], argv[2]
    if argv[3] == "--unit":
        found, failures = check_unit_object(
            read_symbols(readelf, path),
            read_sections(readelf, path),
            {PIC_HELPER},
            PIC_HELPERS_REFERRED,
            "as unoptimised position-independent code does to find its GOT or TOC",
        )
        for line in found:
            print(line)
        for line in failures:
            print(f"FAIL: {line}")
        return 1 if failures else 0
    for name in exported(readelf, path, argv[3:])[0]:
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
