#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""check_linkage_test.py: how check_linkage reads what objdump and readelf
print, before a decoder or the machine sees it: an instruction's line, x86
prefixes, a part's padding and trailing words, which parts unwind
information covers, what the compiler's probes save and restore against
the preserved registers, what of the unit's object a loader may run, and
a processor it cannot check. What each instruction does is the decoders'
tests' and the machine's tests' (the *_test.py beside this one)."""

import contextlib
import dataclasses
import io
import os
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import library_fixture  # noqa: E402
import probe_listings  # noqa: E402
import proof  # noqa: E402


def code(lines, processor):
    """LINES as objdump prints them, from address 0x1000, 3 bytes apart
    (4 on every processor but x86); "{last}" is the last one's address."""
    step = 3 if processor.att else 4
    last = 0x1000 + step * (len(lines) - 1)
    out = "".join(f"{0x1000 + step * n:8x}:\t{line.replace('{last}', f'{last:x} <f+0x{last - 0x1000:x}>')}\n"
                  for n, line in enumerate(lines))
    instructions = check_linkage.read_disassembly(out, processor)
    end = 0x1000 + step * len(lines)
    return range(0x1000, end), instructions


class Reader(unittest.TestCase):
    def test_a_line_as_the_decoders_get_it(self):
        # (processor, the line objdump prints, mnemonic, operands, prefixes)
        for key, line, mnemonic, operands, prefixes in [
            ("x86_64", "1000:\tmov    0x2ec5(%rip),%eax        # 4010 <counter>", "mov",
             "0x2ec5(%rip), %eax 4010 <counter>", ()),
            ("x86_64", "1000:\tds call 1370 <f>", "call", "1370 <f>", ("ds",)),
            ("x86_64", "1000:\tnotrack jmp *%rax", "jmp", "*%rax", ("notrack",)),
            ("aarch64", "1000:\tadrp\tx0, 1f000 <__FRAME_END__+0x1dac8>", "adrp", "x0, 1f000 <__FRAME_END__+0x1dac8>",
             ()),
            ("aarch64", "1000:\tldr\tx0, [x0, #4048] // 1ffd0 <g>", "ldr", "x0, [x0, #4048] 1ffd0 <g>", ()),
            ("arm", "1000:\tldr\tr3, [pc, #8]\t@ (1010 <f+0x10>)", "ldr", "r3, [pc, #8] 1010 <f+0x10>", ()),
            ("powerpc", "1000:\tlwz     r9,8(r1)", "lwz", "r9, 8(r1)", ()),
        ]:
            with self.subTest(line):
                [ins] = check_linkage.read_disassembly(line + "\n", check_linkage.PROCESSORS[key])
                self.assertEqual((ins.mnemonic, ins.operands, ins.prefixes), (mnemonic, operands, prefixes))

    def test_a_prefix_on_a_line_of_its_own_joins_the_instruction_after_it(self):
        out = "1000:\tds\n1001:\tcall   1370 <f>\n1006:\tds\n"
        first, last = check_linkage.read_disassembly(out, check_linkage.PROCESSORS["x86_64"])
        self.assertEqual((first.address, first.mnemonic, first.prefixes), (0x1000, "call", ("ds",)))
        # A prefix with nothing after it stands as what it is, for the
        # decoder to refuse.
        self.assertEqual((last.address, last.mnemonic), (0x1006, "ds"))


class Parts(unittest.TestCase):
    def test_what_of_a_part_runs(self):
        # (processor, its lines, how many of them are the part's code)
        for what, key, lines, kept in [
            ("alignment padding after the return", "x86_64", ["ret", "nopw 0x0(%rax,%rax,1)", "nop"], 1),
            ("64-bit PowerPC's traceback table", "powerpc64", ["blr", ".long 0x0", ".long 0x1000000"], 1),
            ("a MIPS return's delay slot, a nop", "mips64", ["jr ra", "nop", "nop"], 2),
            ("an ARM literal pool's word, which the code reads", "arm", ["pop {r4, pc}", ".word 0x00001a68"], 2),
        ]:
            with self.subTest(what):
                span, instructions = code(lines, check_linkage.PROCESSORS[key])
                decoded = check_linkage.decode({"f": (span, instructions)}, key)
                ran = [r for r in decoded.records if r.op != check_linkage.machine.PART_END]
                self.assertEqual(([], len(ran)), (decoded.failures, kept))

    def test_a_line_no_decoder_reads_fails(self):
        span, instructions = code(["(bad)", "ret"], check_linkage.PROCESSORS["x86_64"])
        decoded = check_linkage.decode({"f": (span, instructions)}, "x86_64")
        self.assertEqual(len(decoded.failures), 1)
        self.assertIn("an instruction the decoder cannot read (1000: (bad)", decoded.failures[0])

    def test_unwind_information_covers_a_part_whole(self):
        parts = {"f": code(["push %rbx", "pop %rbx", "ret"], check_linkage.PROCESSORS["x86_64"]),
                 "f.cold": (range(0x2000, 0x2004), check_linkage.read_disassembly(
                     "2000:\tud2\n2002:\tud2\n", check_linkage.PROCESSORS["x86_64"]))}
        self.assertEqual(check_linkage.covered(parts, [range(0x1000, 0x1009)]), {"f"})
        self.assertEqual(check_linkage.covered(parts, [range(0x1000, 0x1005), range(0x2000, 0x2004)]), {"f.cold"})


class Baseline(unittest.TestCase):
    def test_an_instruction_beyond_the_baseline_only_where_the_reference_uses_one(self):
        # (what, processor, the entry point's lines, the reference's, what the check says or None)
        for what, key, ours, theirs, expected in [
            ("armhf: a double through d7, VFPv3-D16's", "arm", ["vldr\td7, [r0]", "vstr\td7, [sp]"],
             ["vldr\td7, [r0]"], None),
            ("armhf: a double through d16, which D16 has not", "arm", ["vldr\td16, [r0]", "vstr\td16, [sp]"],
             ["vldr\td7, [r0]"], "1000: vldr d16, [r0]: an instruction of VFPv3-D32, beyond the build's baseline"),
            ("armhf: a NEON load", "arm", ["vld1.32\t{d0-d1}, [r0]"], ["ldr\tr3, [r0]"],
             "an instruction of NEON"),
            ("armhf: a whole q register moved", "arm", ["vmov\tq0, q1"], ["ldr\tr3, [r0]"], "an instruction of NEON"),
            ("armhf: NEON where the reference's flags give it", "arm", ["vld1.32\t{d16-d17}, [r0]"],
             ["vld1.32\t{d0-d1}, [r0]"], None),
            ("x86-64: SSE2, its baseline", "x86_64", ["movapd (%rdi),%xmm0", "movsd %xmm0,(%rsp)"], ["ret"], None),
            ("x86-64: SSE3's fisttp", "x86_64", ["fisttpl (%rsp)"], ["ret"], "an instruction of SSE3"),
            ("i686: an xmm register, which its baseline has not", "i686", ["movss (%eax),%xmm0"], ["ret"],
             "an instruction of SSE,"),
            ("i686: SSE2 where the reference uses SSE alone", "i686", ["movapd (%eax),%xmm0"], ["movss (%eax),%xmm0"],
             "an instruction of SSE2"),
            ("i686: SSE where the reference uses SSE2", "i686", ["movaps (%eax),%xmm0"], ["movsd (%eax),%xmm0"], None),
        ]:
            with self.subTest(what):
                decoded = [check_linkage.decode({"f": code(lines, check_linkage.PROCESSORS[key])}, key)
                           for lines in (ours, theirs)]
                said = check_linkage.proof.beyond_baseline(decoded[0].records, decoded[1].records, key)
                if expected is None:
                    self.assertEqual(said, [])
                else:
                    self.assertTrue(said and expected in said[0], said)


class LandingPads(unittest.TestCase):
    def test_an_entry_point_starts_with_a_landing_pad_where_its_build_guards_branch_targets(self):
        # (what, processor, the entry point's lines, the reference's, the
        # object's marking, what the check says of each or None)
        for what, key, ours, theirs, guards, expected in [
            ("aarch64: bti c as the reference's", "aarch64", ["bti\tc", "ret"], ["bti\tc", "ret"], "BTI", (None, None)),
            ("aarch64: paciasp, a bti c", "aarch64", ["paciasp", "ret"], ["bti\tc", "ret"], "BTI", (None, None)),
            ("aarch64: no pad where the reference has bti c", "aarch64", ["cbz\tx0, {last}", "ret"],
             ["bti\tc", "ret"], "", ("starts with 1000: cbz x0, 1004 <f+0x4>, no landing pad", None)),
            ("aarch64: bti j, which takes no call", "aarch64", ["bti\tj", "ret"], ["bti\tc", "ret"], "BTI",
             ("starts with 1000: bti j, no landing pad", None)),
            ("aarch64: neither marked nor padded", "aarch64", ["ret"], ["ret"], "", (None, None)),
            ("x86-64: no endbr64 where the reference has one", "x86_64", ["ret"], ["endbr64", "ret"], "",
             ("starts with 1000: ret, no landing pad", None)),
            ("x86-64: the object marked IBT, its reference unpadded", "x86_64", ["endbr64", "ret"], ["ret"],
             "x86 feature: IBT", (None, "no landing pad of the x86_64 table")),
        ]:
            with self.subTest(what):
                decoded = [check_linkage.decode({"f": code(lines, check_linkage.PROCESSORS[key])}, key)
                           for lines in (ours, theirs)]
                said = check_linkage.proof.landing_pad(decoded[0].records, decoded[1].records, key, guards)
                for failures, wanted in zip(said, expected):
                    if wanted is None:
                        self.assertEqual(failures, [])
                    else:
                        self.assertTrue(failures and wanted in failures[0], failures)

    def test_the_marking_as_each_readelf_prints_it(self):
        for printed, expected in [
            ("      Properties: AArch64 feature: BTI, PAC\n", "AArch64 feature: BTI"),
            ("    Properties:    x86 feature: IBT, SHSTK\n", "x86 feature: IBT"),
            ("      Properties: x86 ISA needed: x86-64-baseline\n", ""),
            ("", ""),
        ]:
            with self.subTest(printed), unittest.mock.patch.object(check_linkage.elf_symbols, "run",
                                                                    return_value=printed):
                self.assertEqual(check_linkage.guarded("readelf", "ref.o"), expected)


class StackNote(unittest.TestCase):
    def test_what_the_units_object_asks_of_the_stack(self):
        def sections(flags):
            return [] if flags is None else [check_linkage.elf_symbols.Section("4", ".note.GNU-stack", "PROGBITS", 0,
                                                                              0, flags)]
        # (what, the unit's note's flags, the reference's, what the check says or None)
        for what, ours, theirs, expected in [
            ("as the reference's", "", "", None),
            ("flagged executable", "X", "", "asks for an executable stack"),
            ("none, where the reference has one", None, "", "has no .note.GNU-stack"),
            ("none, as the reference", None, None, None),
        ]:
            with self.subTest(what):
                said = check_linkage.stack_note(sections(ours), sections(theirs))
                if expected is None:
                    self.assertEqual(said, [])
                else:
                    self.assertTrue(said and expected in said[0], said)

    def test_under_lto_the_librarys_header(self):
        line = "  GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 {} 0x10\n"
        for what, printed, expected in [
            ("not executable", line.format("RW "), None),
            ("executable", line.format("RWE"), "asks for an executable stack (GNU_STACK RWE)"),
            ("no header", "  LOAD 0x0 0x0 0x0 0x1 0x1 R E 0x1000\n", "0 GNU_STACK program headers"),
        ]:
            with self.subTest(what), unittest.mock.patch.object(check_linkage.elf_symbols, "run",
                                                                 return_value=printed):
                said = check_linkage.library_stack("readelf", "lib.so")
                if expected is None:
                    self.assertEqual(said, [])
                else:
                    self.assertTrue(said and expected in said[0], said)


def kept(key, lines=None):
    """What KEY's probes (probe_listings', or LINES) save and restore."""
    text = "".join(f"{line}\n" for line in lines or probe_listings.PROBES[key][1])
    instructions = check_linkage.read_disassembly(text, check_linkage.PROCESSORS[key])
    return check_linkage.saved_and_restored([check_linkage.DECODERS[key].decode(ins, key) for ins in instructions])


def without(key, name):
    """KEY's Semantics with NAME (a preserved entry) left out."""
    semantics = check_linkage.DECODERS[key].SEMANTICS[key]
    return dataclasses.replace(semantics, preserved=tuple(p for p in semantics.preserved if p != name))


def replaced(key, old, new):
    semantics = check_linkage.DECODERS[key].SEMANTICS[key]
    return dataclasses.replace(semantics, preserved=tuple(new if p == old else p for p in semantics.preserved))


class Preserved(unittest.TestCase):
    def test_what_the_probes_save_and_restore(self):
        words = ("general", set(range(8)))
        self.assertEqual(kept("x86_64"), dict.fromkeys(("%rbp", "%r15", "%r14", "%r13", "%r12", "%rbx"), words))
        aarch64 = kept("aarch64")
        self.assertEqual((aarch64["v8"], aarch64["x29"]), (("vector", set(range(8))), words))
        # s390x's frame pointer kept in a floating-point register; the stack
        # pointer, which the check sets apart.
        self.assertEqual(kept("s390x", ["790: ldgr %f0,%r11", "794: lgr %r11,%r15", "798: lgdr %r11,%f0"]),
                         {"%r11": words})
        self.assertEqual(kept("riscv64", ["756: add sp,sp,-16", "758: sd s0,8(sp)", "75a: add s0,sp,16",
                                          "75c: ld s0,8(sp)", "75e: add sp,sp,16", "760: ret"]),
                         dict.fromkeys(("s0", "sp"), words))

    def test_every_table_is_its_compilers(self):
        for key in probe_listings.PROBES:
            with self.subTest(key):
                self.assertEqual(check_linkage.preserved_failures(key, kept(key))[0], [])
                self.assertEqual(check_linkage.clobbered_failures(key, kept(key)), [])

    def test_what_a_call_may_change_against_the_compilers_saves(self):
        # (what, key, the registers KEY's table wrongly says a call keeps,
        # those it wrongly says a call may change, the failure)
        for what, key, keeps, changes, failure in [
            ("t6 left out", "riscv64", {"t6"}, set(),
             "it says a call keeps t6, which the compiler leaves to a callee to change"),
            ("a vector register left out", "aarch64", {"v31"}, set(),
             "it says a call keeps v31, which the compiler leaves to a callee to change"),
            ("a register the compiler saves", "x86_64", set(), {"%rbx"},
             "it says a call may change %rbx, which the compiler saves and restores"),
            ("a register the compiler keeps the low half of", "aarch64", set(), {"v8"},
             "it says a call may change v8, which the compiler saves and restores"),
            ("a preserved register no probe shows", "mips64", set(), {"gp"},
             "it says a call may change gp, which it preserves"),
        ]:
            with self.subTest(what=what, key=key):
                module = check_linkage.DECODERS[key]
                semantics = module.SEMANTICS[key]
                slipped = dataclasses.replace(semantics, clobbered=lambda name, was=semantics.clobbered:
                                              name not in keeps and (was(name) or name in changes))
                with unittest.mock.patch.dict(module.SEMANTICS, {key: slipped}):
                    self.assertIn(failure, check_linkage.clobbered_failures(key, kept(key)))

    def test_a_table_against_the_compilers_saves(self):
        # (what, key, KEY's semantics as the table has it, the failure)
        for what, key, semantics, failure in [
            ("%rbx left out", "x86_64", without("x86_64", "%rbx"),
             "the compiler saves and restores %rbx, which it leaves out"),
            ("the frame pointer left out", "x86_64", without("x86_64", "%rbp"),
             "the compiler saves and restores %rbp, which it leaves out"),
            ("a register the compiler may clobber", "x86_64", replaced("x86_64", "%rbx", "%r11"),
             "it names %r11, which the compiler neither saves nor restores"),
            ("the frame pointer left out", "aarch64", without("aarch64", "x29"),
             "the compiler saves and restores x29, which it leaves out"),
            ("d8 kept whole, where the compiler keeps its low half", "aarch64", replaced("aarch64", ("v8", 8), "v8"),
             "it keeps 16 bytes of v8, the compiler bytes 0 to 7"),
            ("riscv64's s0 left out", "riscv64", without("riscv64", "s0"),
             "the compiler saves and restores s0, which it leaves out"),
            ("AltiVec's v20 left out", "powerpc", without("powerpc", "v20"),
             "the compiler saves and restores v20, which it leaves out"),
            ("a condition field the caller keeps left out", "powerpc64", without("powerpc64", "cr2"),
             "the compiler saves and restores cr2, which it leaves out"),
        ]:
            with self.subTest(what=what, key=key):
                module = check_linkage.DECODERS[key]
                with unittest.mock.patch.dict(module.SEMANTICS, {key: semantics}):
                    wrong, _ = check_linkage.preserved_failures(key, kept(key))
                self.assertIn(failure, wrong)


def entry_points(prefix):
    """x86-64 assembly of four hidden functions named PREFIX... that tail
    call their core commands, with their unwind tables, 16 bytes apart."""
    return "".join(f"""
    .text
    .p2align 4
    .globl {prefix}{kind}TransposeMatrix{t}ARB
    .hidden {prefix}{kind}TransposeMatrix{t}ARB
    .type {prefix}{kind}TransposeMatrix{t}ARB, @function
{prefix}{kind}TransposeMatrix{t}ARB:
    .cfi_startproc
    jmp __indirect_gl{kind}Matrix{t}@PLT
    .cfi_endproc
    .size {prefix}{kind}TransposeMatrix{t}ARB, .-{prefix}{kind}TransposeMatrix{t}ARB
    .hidden __indirect_gl{kind}Matrix{t}
""" for kind in ("Load", "Mult") for t in "fd")


ENTRY = "__indirect_glLoadTransposeMatrixfARB"
# i686's PIC thunk as GCC writes it, in the unit's object and the reference's.
THUNK = """
    .section .text.__x86.get_pc_thunk.bx,"axG",@progbits,__x86.get_pc_thunk.bx,comdat
    .globl __x86.get_pc_thunk.bx
    .hidden __x86.get_pc_thunk.bx
    .type __x86.get_pc_thunk.bx, @function
__x86.get_pc_thunk.bx:
    mov (%esp), %ebx
    ret
"""


class Loaded(unittest.TestCase):
    """What of the unit's object a loader runs or the proof never reads: its
    code outside the entry points, its relocations in every section that is
    loaded, and the initialisers, finaliser and indirect functions that the
    host's linker makes of it, linked alone with its core commands."""

    def test_what_the_loader_may_run_of_the_unit(self):
        # (what the unit holds beside its entry points, in x86-64 or i686
        # assembly; what the failures say, each in one of them, or None)
        for what, key, extra, expected in [
            ("nothing", "x86_64", "", None),
            ("i686's PIC thunk, which the machine runs as what it does", "i686", THUNK, None),
            ("a function like it that reads its argument", "i686", THUNK.replace("(%esp)", "4(%esp)"),
             ["2 instructions outside its entry points, the first 0: mov"]),
            ("a constructor that calls a local function, in a section ld puts into .init_array", "x86_64",
             ".section .ctors.65535,\"a\",@progbits\n.quad fixup\n.text\n.type fixup, @function\n"
             "fixup: mov $10, %eax\nsyscall\nret\n.size fixup, .-fixup",
             ["no entry point's parts hold: .text (PROGBITS, flags AX): 3 instructions outside its entry points,"
              " the first 35: mov",
              "relocated beyond what the reference's is: R_X86_64_64 its own code in a section (PROGBITS, flags A)",
              "a section .init_array of type INIT_ARRAY"]),
            ("an entry point as a constructor", "x86_64", f".section .ctors,\"a\",@progbits\n.quad {ENTRY}",
             ["R_X86_64_64 its own function in a section (PROGBITS, flags A)", "the dynamic tag INIT_ARRAY"]),
            ("an entry point as a constructor, in a section not marked to be loaded, which ld loads", "x86_64",
             f".section .ctors.1,\"\",@progbits\n.quad {ENTRY}",
             ["R_X86_64_64 its own function in a section (PROGBITS, flags none)",
              "a section .init_array of type INIT_ARRAY"]),
            ("an entry point as a finaliser, by its section's type", "x86_64",
             f".section .dtors.1,\"a\",@fini_array\n.quad {ENTRY}",
             ["(FINI_ARRAY, flags A), a kind of section the reference's does not",
              "R_X86_64_64 its own function in a section (FINI_ARRAY, flags A)", "the dynamic tag FINI_ARRAY"]),
            ("an entry point run before any constructor, by its section's type", "x86_64",
             f".section .early,\"a\",@preinit_array\n.quad {ENTRY}",
             ["R_X86_64_64 its own function in a section (PREINIT_ARRAY, flags A)",
              "holds a section .early of type PREINIT_ARRAY"]),
            ("code in .init, which the startup files wrap into the library's DT_INIT", "x86_64",
             ".section .init,\"ax\",@progbits\nmovb $0x40, (%rdi)",
             ["no entry point's parts hold: .init (PROGBITS, flags AX): 1 instructions outside its entry points"]),
            ("a function the linker makes the library's DT_INIT, by its name", "x86_64",
             ".text\n.globl _init\n.hidden _init\n.type _init, @function\n_init: ret\n.size _init, 1",
             ["defines _init (FUNC GLOBAL HIDDEN PROGBITS AX) beside the entry points", "1 instructions outside its entry points",
              "the dynamic tag INIT:"]),
            ("code in a note marked executable", "x86_64", ".section .note.fixup,\"ax\",@note\nmovb $0x40, (%rdi)",
             [".note.fixup (NOTE, flags AX): 1 instructions outside its entry points"]),
            ("code in a section of another name", "x86_64", ".section .fixup,\"ax\",@progbits\nret",
             [".fixup (PROGBITS, flags AX): 1 instructions outside its entry points, the first 0: ret"]),
            ("executable bytes not in the file", "x86_64", ".section .fixup,\"ax\",@nobits\n.zero 16",
             [".fixup (NOBITS, flags AX, 16 bytes), whose code objdump does not show apart"]),
            ("a second .text, which objdump shows under the same name", "x86_64",
             ".section .text,\"ax\",@progbits,unique,1\nret",
             [".text (PROGBITS, flags AX, 1 bytes), whose code objdump does not show apart"]),
            ("an indirect function whose resolver is an entry point", "x86_64",
             f".type pick, @gnu_indirect_function\n.set pick, {ENTRY}\n.section .data.rel.ro,\"aw\"\n"
             ".quad pick",
             ["holds writable data: .data.rel.ro", "R_X86_64_64 its own indirect function in a section (PROGBITS, flags"
              " WA)", "a relocation R_X86_64_IRELATIVE", "the indirect function pick"]),
        ]:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                cc = f"{library_fixture.TRIPLETS[key]}-gcc"

                def built(name, source, *flags):
                    path = os.path.join(work, name)
                    subprocess.run([cc, *flags, "-x", "assembler", "-", "-o", path], input=source, text=True,
                                   check=True, capture_output=True)
                    return path
                unit = built("unit.o", entry_points("__indirect_gl") + f"\n{extra}\n", "-c")
                reference = built("reference.o", entry_points("reference_gl") + (THUNK if key == "i686" else ""), "-c")
                core = built("core.o", "".join(f".text\n.globl {name}\n{name}: ret\n"
                                               for name in check_linkage.elf_symbols.CORE_COMMANDS), "-c")
                alone = os.path.join(work, "alone.so")
                subprocess.run([cc, "-shared", "-nostartfiles", unit, core, "-o", alone], check=True,
                               capture_output=True)
                for readelf, objdump in (("readelf", "objdump"), ("llvm-readelf", "llvm-objdump")):
                    out = io.StringIO()
                    with contextlib.redirect_stdout(out):
                        report = check_linkage.Report()
                        check_linkage.check_unit_object(report, readelf, objdump, key, unit, reference, alone)
                        check_linkage.check_linked_alone(report, readelf, alone)
                    failures = [line for line in out.getvalue().splitlines() if line.startswith("FAIL: ")]
                    if expected is None:
                        self.assertEqual(failures, [], readelf)
                    for words in expected or []:
                        self.assertTrue(any(words in line for line in failures),
                                        f"{readelf}: {words!r} not in {failures}")


class Processors(unittest.TestCase):
    def test_a_processor_it_cannot_check_fails_saying_what_to_add(self):
        # (the name CMake gives the processor, a table and the row taken out
        # of it, what the failure names)
        for name, table, row, named in [
            ("m68k", None, None, "check_linkage.py's ALIASES"),
            ("s390x", proof.WRITABLE, "s390x", "proof.py's WRITABLE"),
            ("riscv64", proof.RESERVED, "riscv64", "proof.py's RESERVED"),
            ("mips64el", check_linkage.mips.SEMANTICS, "mips64", "mips.py's SEMANTICS"),
            ("aarch64", check_linkage.PROCESSORS, "aarch64", "check_linkage.py's PROCESSORS"),
        ]:
            with self.subTest(name=name, table=named):
                with unittest.mock.patch.dict(table if table is not None else {}):
                    if table is not None:
                        del table[row]
                    out = io.StringIO()
                    with contextlib.redirect_stdout(out):
                        status = check_linkage.main(["check_linkage.py", "readelf", "objdump", "lib.so", "unit.o",
                                                     "reference.o", "alone.so", name, "export", "--linked"])
                self.assertEqual(status, 1)
                self.assertIn("FAIL: no ", out.getvalue())
                self.assertIn(named, out.getvalue())
                self.assertIn("Adding a processor", out.getvalue())

    def test_every_processor_it_knows_has_every_table(self):
        for _, key in check_linkage.ALIASES:
            with self.subTest(key):
                self.assertEqual(check_linkage.missing_tables(key), [])


if __name__ == "__main__":
    unittest.main()
