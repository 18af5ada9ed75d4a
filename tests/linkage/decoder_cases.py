# SPDX-License-Identifier: MIT
"""What the decoders' tests share: a line read as check_linkage reads
objdump's, at address 0x1000, and the checks every family's table of
cases makes."""

import check_linkage
import check_linkage_test
import decoding
import printed_lines
import records


def instruction(line, key):
    out = check_linkage.read_disassembly(f"    1000:\t{line}\n", check_linkage.PROCESSORS[key])
    assert len(out) == 1, line
    return out[0]


def check_cases(test, decode, key, cases):
    """CASES: (lines as GNU and LLVM print them, the summary each decodes to)."""
    for lines, expected in cases:
        for line in lines:
            with test.subTest(line):
                test.assertEqual(decoding.summary(decode(instruction(line, key), key)), expected)


def check_unknown(test, decode, key, cases):
    """CASES: (a line, what its Unknown must say)."""
    for line, why in cases:
        with test.subTest(line):
            with test.assertRaises(records.Unknown) as raised:
                decode(instruction(line, key), key)
            test.assertIn(why, raised.exception.why)
            test.assertIn("1000: ", str(raised.exception))


def check_linkage_lines(test, decode, key):
    """Every line of printed_lines' references and cases of KEY decodes."""
    processor = check_linkage.PROCESSORS[key]
    tables = [lines for what, k, lines, expected in printed_lines.CASES
              if k.split()[0] == key and expected is None]
    tables += [lines for k, lines in printed_lines.REFERENCES.items() if k.split()[0] == key]
    test.assertTrue(tables)
    for lines in tables:
        for ins in check_linkage_test.code(lines, processor)[1]:
            with test.subTest(ins.text):
                decode(ins, key)
