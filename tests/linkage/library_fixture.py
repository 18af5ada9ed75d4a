# SPDX-License-Identifier: MIT
"""The library that a listing of the machine's tests stands in for, as far
as its calls need it: the machine finds each callee by its address, in the
library's symbols and through its PLT entries' GOT slots, so a case's
listing comes with the symbols and the entries its calls reach. Each
target the listing prints, ADDRESS <NAME>, is read as one row of that
library: a function NAME at ADDRESS; a PLT entry or stub (NAME@plt,
NAME$plt, ...plt_call.NAME, ...plt_pic32.NAME) that jumps through a GOT
slot of its own, which holds NAME; on 64-bit PowerPC, NAME+0x8, the local
entry point of NAME at ADDRESS - 8. A name with any other offset is a place
in a function, no row."""

import re
from dataclasses import replace

import machine
import proof
import records

TARGET = re.compile(r"\b(?:0x)?([0-9a-f]+) <([^>]+)>")
PLT = re.compile(r"(?:.*\.plt_(?:call|pic32)\.)?(?P<name>[^@+]+?)(?:@@?(?!plt$)[\w.]+)?(?P<plt>[@$]plt)?")
# Where the fixture's PLT entries' GOT slots lie: no address of a listing's.
SLOTS = 0x7F000000
# Each family's GNU toolchain, as Debian names its tools (TRIPLET-gcc,
# TRIPLET-objdump) and the directory of its C library, for the tests that
# build or read a processor's own code.
TRIPLETS = {
    "x86_64": "x86_64-linux-gnu",
    "i686": "i686-linux-gnu",
    "aarch64": "aarch64-linux-gnu",
    "arm": "arm-linux-gnueabihf",
    "powerpc": "powerpc-linux-gnu",
    "powerpc64": "powerpc64le-linux-gnu",
    "riscv64": "riscv64-linux-gnu",
    "s390x": "s390x-linux-gnu",
    "mips64": "mips64el-linux-gnuabi64",
}


def library(decoded, key, given=None):
    """A machine.Library for DECODED: the case's own (GIVEN: its
    functions, entries, slots and follow kept) with the rows its printed
    targets stand for added."""
    given = given or machine.Library()
    functions, slots, follow = dict(given.functions), dict(given.slots), given.follow
    local, stubs = {}, {}
    for r in decoded:
        for address, name in ((int(a, 16), n) for a, n in TARGET.findall(r.text)):
            if key == "powerpc64" and name.endswith("+0x8"):
                local[name[:-4]] = address - 8
                continue
            m = PLT.fullmatch(name)
            if not m or "+" in name:
                continue
            if m["plt"] or ".plt_" in name:
                stubs.setdefault(address, m["name"])
            else:
                functions.setdefault(address, name)
    entries = dict(given.entries or {})
    for address, name in ((a, n) for a, n in functions.items() if n not in (given.entries or {})):
        entries.setdefault(name, set()).add((address, address + 8 if local.get(name) == address else address))
    word = 8 if key in ("x86_64", "aarch64", "powerpc64", "riscv64", "s390x", "mips64") else 4
    entry_records = {}
    for n, (address, name) in enumerate(sorted(stubs.items())):
        slot = SLOTS + word * n
        slots[slot] = name
        mem = records.Mem(disp=slot - address, width=word, pc_relative=True)
        entry_records[address] = [records.Record(address, "jump through a GOT slot",
                                                 (records.Operand(mem, True, False),), "the fixture's PLT entry")]

    def follow_fixture(address, count=4):
        if address in entry_records:
            return entry_records[address]
        return follow(address, count) if follow else []
    return replace(given, functions=functions, entries=entries, slots=slots, follow=follow_fixture)


def follow_of(decoded):
    """A library's code, DECODED, as check_linkage's follow gives it: the
    records from an address on."""
    index = {r.address: n for n, r in enumerate(decoded)}
    return lambda address, count=4: decoded[index[address]:index[address] + count] if address in index else []


def run(semantics, key, decoded, core, element, how=None):
    """machine.run on DECODED with HOW (a machine.Run), its library that
    which its listing stands for."""
    how = how or machine.Run()
    return machine.run(semantics, key, decoded, core, element, replace(how, library=library(decoded, key, how.library)))


def check_cases(test, cases, run, decode):
    """Each of CASES, (what, key, lines, expected), a subtest of TEST. RUN
    (key, lines) runs the lines on the machine: the ends of its paths, or
    machine.Failed; DECODE(key, lines) their records, or records.Unknown.
    KEY is the processor's, then what the runner reads of the case (a
    " canary" where the reference checks one). EXPECTED is None where every
    path is proven: the null path returns and, after a passed canary check
    where the key says "canary", so does the core call; else what
    machine.Failed says, or (records.Unknown, what the decoder says), or
    (proof, what proof.py says of the records whatever the machine does)."""
    for what, key, lines, expected in cases:
        with test.subTest(what, key=key):
            processor, *flags = key.split()
            if expected is None:
                ended = run(key, lines)
                ends = {end for end, _ in ended}
                test.assertIn("the null path's return", ends, ended)
                test.assertIn("a return after the core call", ends, ended)
                if "canary" in flags:
                    test.assertIn(("a return after the core call", True), ended)
            elif isinstance(expected, str):
                with test.assertRaises(machine.Failed) as failed:
                    run(key, lines)
                test.assertIn(expected, str(failed.exception))
            elif expected[0] is records.Unknown:
                with test.assertRaises(records.Unknown) as unknown:
                    decode(key, lines)
                test.assertIn(expected[1], str(unknown.exception))
            else:
                test.assertIs(expected[0], proof)
                decoded = decode(key, lines)
                failures = proof.foreign(decoded) + proof.state_written(decoded, processor)
                test.assertTrue(any(expected[1] in f for f in failures), "\n".join(failures) or "it passed")
