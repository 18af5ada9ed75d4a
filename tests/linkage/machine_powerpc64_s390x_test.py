#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""machine_test.py: the abstract machine on entry points as objdump prints
them, each family's semantics proving the shapes its builds compile to and
failing the wrong units made from them by a line or two."""

import re
import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import library_fixture  # noqa: E402
import machine  # noqa: E402

# Entry points as the builds compile them (GNU's objdump unless the name
# says llvm), the alignment padding and the traceback tables left out; the
# wrong units below are these with a line or two changed.
LISTINGS = {
    "ppc64_d": """\
     a40:\taddis   r2,r12,2
     a44:\taddi    r2,r2,29888
     a48:\tmr.     r9,r3
     a4c:\tbeqlr
     a50:\tmflr    r0
     a54:\tli      r10,16
     a58:\tlxvd2x  vs8,0,r9
     a5c:\tli      r5,48
     a60:\tli      r4,96
     a64:\tlxvd2x  vs6,r9,r10
     a68:\tli      r7,64
     a6c:\tli      r6,80
     a70:\tli      r8,32
     a74:\tli      r10,112
     a78:\tlxvd2x  vs10,r9,r5
     a7c:\tlxvd2x  vs11,r9,r4
     a80:\tlxvd2x  vs7,r9,r7
     a84:\tlxvd2x  vs9,r9,r6
     a88:\tli      r11,144
     a8c:\tlxvd2x  vs12,r9,r8
     a90:\tlxvd2x  vs0,r9,r10
     a94:\tstd     r0,16(r1)
     a98:\tstdu    r1,-160(r1)
     a9c:\tli      r0,128
     aa0:\txxmrghd vs5,vs6,vs10
     aa4:\txxmrgld vs10,vs6,vs10
     aa8:\txxmrghd vs6,vs7,vs11
     aac:\txxmrgld vs11,vs7,vs11
     ab0:\txxmrgld vs7,vs8,vs12
     ab4:\txxmrghd vs12,vs8,vs12
     ab8:\tstxvd2x vs10,r1,r0
     abc:\txxmrghd vs8,vs9,vs0
     ac0:\taddi    r3,r1,32
     ac4:\tstxvd2x vs5,r1,r4
     ac8:\txxmrgld vs0,vs9,vs0
     acc:\tstxvd2x vs6,r1,r5
     ad0:\tstxvd2x vs11,r1,r6
     ad4:\tstxvd2x vs7,r1,r7
     ad8:\tstxvd2x vs12,r1,r8
     adc:\tstxvd2x vs8,r1,r10
     ae0:\tstxvd2x vs0,r1,r11
     ae4:\tbl      d98 <__indirect_glLoadMatrixd+0x8>
     ae8:\tnop
     aec:\taddi    r1,r1,160
     af0:\tld      r0,16(r1)
     af4:\tmtlr    r0
     af8:\tblr
""",
    "ppc64_f": """\
     960:\taddis   r2,r12,2
     964:\taddi    r2,r2,30112
     968:\tmr.     r9,r3
     96c:\tbeqlr
     970:\tmflr    r0
     974:\tstd     r30,-16(r1)
     978:\tstd     r31,-8(r1)
     97c:\tlwz     r7,16(r9)
     980:\tlwz     r8,32(r9)
     984:\tlwz     r10,4(r9)
     988:\tlwz     r30,0(r9)
     98c:\tlwz     r12,36(r9)
     990:\tlwz     r11,8(r9)
     994:\tlwz     r4,24(r9)
     998:\tlwz     r5,40(r9)
     99c:\tlwz     r6,56(r9)
     9a0:\tlwz     r31,20(r9)
     9a4:\tstd     r0,16(r1)
     9a8:\tstdu    r1,-112(r1)
     9ac:\tlwz     r0,52(r9)
     9b0:\tstw     r30,32(r1)
     9b4:\tstw     r7,36(r1)
     9b8:\taddi    r3,r1,32
     9bc:\tlwz     r7,12(r9)
     9c0:\tlwz     r30,48(r9)
     9c4:\tstw     r8,40(r1)
     9c8:\tstw     r10,48(r1)
     9cc:\tlwz     r8,28(r9)
     9d0:\tlwz     r10,44(r9)
     9d4:\tlwz     r9,60(r9)
     9d8:\tstw     r12,56(r1)
     9dc:\tstw     r0,60(r1)
     9e0:\tstw     r11,64(r1)
     9e4:\tstw     r4,68(r1)
     9e8:\tstw     r5,72(r1)
     9ec:\tstw     r6,76(r1)
     9f0:\tstw     r30,44(r1)
     9f4:\tstw     r31,52(r1)
     9f8:\tstw     r7,80(r1)
     9fc:\tstw     r8,84(r1)
     a00:\tstw     r10,88(r1)
     a04:\tstw     r9,92(r1)
     a08:\tbl      cc8 <__indirect_glLoadMatrixf+0x8>
     a0c:\tnop
     a10:\taddi    r1,r1,112
     a14:\tld      r0,16(r1)
     a18:\tld      r30,-16(r1)
     a1c:\tld      r31,-8(r1)
     a20:\tmtlr    r0
     a24:\tblr
""",
    "ppc64_llvm_ssp_d": """\
     a50:      \taddis 2, 12, 2
     a54:      \taddi 2, 2, 29872
     a58:      \tmflr 0
     a5c:      \tstd 0, 16(1)
     a60:      \tstdu 1, -176(1)
     a64:      \tld 4, -28688(13)
     a68:      \tcmpldi\t3, 0
     a6c:      \tstd 4, 168(1)
     a70:      \tbt\t2, 0xb00 <__indirect_glLoadTransposeMatrixdARB+0xb0>
     a74:      \tld 4, 0(3)
     a78:      \tld 5, 32(3)
     a7c:      \tld 6, 64(3)
     a80:      \tstd 4, 40(1)
     a84:      \tld 4, 96(3)
     a88:      \tstd 5, 48(1)
     a8c:      \tld 5, 8(3)
     a90:      \tstd 6, 56(1)
     a94:      \tld 6, 40(3)
     a98:      \tstd 4, 64(1)
     a9c:      \tld 4, 72(3)
     aa0:      \tstd 5, 72(1)
     aa4:      \tld 5, 104(3)
     aa8:      \tstd 6, 80(1)
     aac:      \tld 6, 16(3)
     ab0:      \tstd 4, 88(1)
     ab4:      \tld 4, 48(3)
     ab8:      \tstd 5, 96(1)
     abc:      \tld 5, 80(3)
     ac0:      \tstd 6, 104(1)
     ac4:      \tld 6, 112(3)
     ac8:      \tstd 4, 112(1)
     acc:      \tld 4, 24(3)
     ad0:      \tstd 5, 120(1)
     ad4:      \tld 5, 56(3)
     ad8:      \tstd 6, 128(1)
     adc:      \tld 6, 88(3)
     ae0:      \tld 3, 120(3)
     ae4:      \tstd 4, 136(1)
     ae8:      \tstd 5, 144(1)
     aec:      \tstd 6, 152(1)
     af0:      \tstd 3, 160(1)
     af4:      \taddi 3, 1, 40
     af8:      \tbl 0xea8 <__indirect_glLoadMatrixd+0x8>
     afc:      \tnop
     b00:      \tld 3, 168(1)
     b04:      \tld 4, -28688(13)
     b08:      \tcmpld\t4, 3
     b0c:      \tbf\t2, 0xb20 <__indirect_glLoadTransposeMatrixdARB+0xd0>
     b10:      \taddi 1, 1, 176
     b14:      \tld 0, 16(1)
     b18:      \tmtlr 0
     b1c:      \tblr
     b20:      \tbl 0x740 <0000001a.plt_call.__stack_chk_fail@@GLIBC_2.17>
     b24:      \tld 2, 24(1)
""",
    "ppc64_ssp_d": """\
     ad0:\taddis   r2,r12,2
     ad4:\taddi    r2,r2,29744
     ad8:\tstdu    r1,-176(r1)
     adc:\tcmpdi   r3,0
     ae0:\tld      r9,-28688(r13)
     ae4:\tstd     r9,168(r1)
     ae8:\tli      r9,0
     aec:\tbeq     bac <__indirect_glLoadTransposeMatrixdARB+0xdc>
     af0:\tmflr    r0
     af4:\tlxvd2x  vs7,0,r3
     af8:\tli      r9,48
     afc:\tli      r5,16
     b00:\tli      r6,32
     b04:\tlxvd2x  vs10,r3,r9
     b08:\tli      r7,64
     b0c:\tli      r8,96
     b10:\tli      r10,80
     b14:\tli      r9,112
     b18:\tlxvd2x  vs6,r3,r5
     b1c:\tlxvd2x  vs11,r3,r6
     b20:\tlxvd2x  vs8,r3,r7
     b24:\tlxvd2x  vs12,r3,r8
     b28:\taddi    r12,r1,176
     b2c:\tli      r11,-80
     b30:\tlxvd2x  vs9,r3,r10
     b34:\tlxvd2x  vs0,r3,r9
     b38:\tli      r4,-48
     b3c:\tli      r5,-144
     b40:\tli      r6,-112
     b44:\tli      r7,-128
     b48:\tstd     r0,192(r1)
     b4c:\tli      r8,-96
     b50:\tli      r10,-64
     b54:\txxmrghd vs5,vs6,vs10
     b58:\tli      r9,-32
     b5c:\txxmrgld vs10,vs6,vs10
     b60:\taddi    r3,r1,32
     b64:\txxmrghd vs6,vs7,vs11
     b68:\txxmrgld vs11,vs7,vs11
     b6c:\tstxvd2x vs5,r12,r11
     b70:\txxmrghd vs7,vs8,vs12
     b74:\tstxvd2x vs10,r12,r4
     b78:\txxmrgld vs12,vs8,vs12
     b7c:\tstxvd2x vs6,r12,r5
     b80:\txxmrghd vs8,vs9,vs0
     b84:\tstxvd2x vs11,r12,r6
     b88:\txxmrgld vs0,vs9,vs0
     b8c:\tstxvd2x vs7,r12,r7
     b90:\tstxvd2x vs12,r12,r8
     b94:\tstxvd2x vs8,r12,r10
     b98:\tstxvd2x vs0,r12,r9
     b9c:\tbl      ef8 <__indirect_glLoadMatrixd+0x8>
     ba0:\tnop
     ba4:\tld      r0,192(r1)
     ba8:\tmtlr    r0
     bac:\tld      r10,168(r1)
     bb0:\tld      r9,-28688(r13)
     bb4:\txor.    r10,r10,r9
     bb8:\tli      r9,0
     bbc:\tbne     bc8 <__indirect_glLoadTransposeMatrixdARB+0xf8>
     bc0:\taddi    r1,r1,176
     bc4:\tblr
     bc8:\tmflr    r0
     bcc:\tstd     r0,192(r1)
     bd0:\tbl      780 <0000001a.plt_call.__stack_chk_fail@@GLIBC_2.17>
     bd4:\tld      r2,24(r1)
""",
    "s390x_d": """\
     818:\tltgr\t%r2,%r2
     81c:\tber\t%r14
     81e:\tstmg\t%r14,%r15,112(%r15)
     824:\tlg\t%r1,0(%r2)
     82a:\tlay\t%r15,-288(%r15)
     830:\tstg\t%r1,160(%r15)
     836:\tlg\t%r1,32(%r2)
     83c:\tstg\t%r1,168(%r15)
     842:\tlg\t%r1,64(%r2)
     848:\tstg\t%r1,176(%r15)
     84e:\tlg\t%r1,96(%r2)
     854:\tstg\t%r1,184(%r15)
     85a:\tlg\t%r1,8(%r2)
     860:\tstg\t%r1,192(%r15)
     866:\tlg\t%r1,40(%r2)
     86c:\tstg\t%r1,200(%r15)
     872:\tlg\t%r1,72(%r2)
     878:\tstg\t%r1,208(%r15)
     87e:\tlg\t%r1,104(%r2)
     884:\tstg\t%r1,216(%r15)
     88a:\tlg\t%r1,16(%r2)
     890:\tstg\t%r1,224(%r15)
     896:\tlg\t%r1,48(%r2)
     89c:\tstg\t%r1,232(%r15)
     8a2:\tlg\t%r1,80(%r2)
     8a8:\tstg\t%r1,240(%r15)
     8ae:\tlg\t%r1,112(%r2)
     8b4:\tstg\t%r1,248(%r15)
     8ba:\tlg\t%r1,24(%r2)
     8c0:\tstg\t%r1,256(%r15)
     8c6:\tlg\t%r1,56(%r2)
     8cc:\tstg\t%r1,264(%r15)
     8d2:\tlg\t%r1,88(%r2)
     8d8:\tstg\t%r1,272(%r15)
     8de:\tlg\t%r1,120(%r2)
     8e4:\tstg\t%r1,280(%r15)
     8ea:\tla\t%r2,160(%r15)
     8ee:\tbrasl\t%r14,b40 <__indirect_glLoadMatrixd>
     8f4:\tlmg\t%r14,%r15,400(%r15)
     8fa:\tbr\t%r14
""",
    "s390x_f": """\
     730:\tltgr\t%r2,%r2
     734:\tber\t%r14
     736:\tl\t%r4,32(%r2)
     73a:\tlghi\t%r1,0
     73e:\trisbg\t%r1,%r4,0,31,32
     744:\tl\t%r4,4(%r2)
     748:\tl\t%r1,48(%r2)
     74c:\tlghi\t%r3,0
     750:\tstmg\t%r14,%r15,112(%r15)
     756:\trisbg\t%r3,%r4,0,31,32
     75c:\tl\t%r4,36(%r2)
     760:\tlay\t%r15,-224(%r15)
     766:\tstg\t%r1,168(%r15)
     76c:\tl\t%r3,20(%r2)
     770:\tstg\t%r3,176(%r15)
     776:\tlghi\t%r1,0
     77a:\trisbg\t%r1,%r4,0,31,32
     780:\tl\t%r4,8(%r2)
     784:\tl\t%r1,52(%r2)
     788:\tstg\t%r1,184(%r15)
     78e:\tlghi\t%r3,0
     792:\trisbg\t%r3,%r4,0,31,32
     798:\tl\t%r4,40(%r2)
     79c:\tl\t%r3,24(%r2)
     7a0:\tstg\t%r3,192(%r15)
     7a6:\tlghi\t%r1,0
     7aa:\tlghi\t%r3,0
     7ae:\trisbg\t%r1,%r4,0,31,32
     7b4:\tl\t%r4,12(%r2)
     7b8:\trisbg\t%r3,%r4,0,31,32
     7be:\tl\t%r3,28(%r2)
     7c2:\tstg\t%r3,208(%r15)
     7c8:\tl\t%r1,56(%r2)
     7cc:\tstg\t%r1,200(%r15)
     7d2:\tl\t%r3,44(%r2)
     7d6:\tl\t%r4,0(%r2)
     7da:\tlghi\t%r1,0
     7de:\trisbg\t%r1,%r3,0,31,32
     7e4:\tllgf\t%r3,16(%r2)
     7ea:\tl\t%r1,60(%r2)
     7ee:\trosbg\t%r3,%r4,0,31,32
     7f4:\tstg\t%r1,216(%r15)
     7fa:\tstg\t%r3,160(%r15)
     800:\tla\t%r2,160(%r15)
     804:\tbrasl\t%r14,ad0 <__indirect_glLoadMatrixf>
     80a:\tlmg\t%r14,%r15,336(%r15)
     810:\tbr\t%r14
""",
    "s390x_llvm_f": """\
     7b0:      \tstmg\t%r14, %r15, 112(%r15)
     7b6:      \taghi\t%r15, -224
     7ba:      \tcgije\t%r2, 0, 0x82a
     7c0:      \tmvc\t160(4,%r15), 0(%r2)
     7c6:      \tmvc\t164(4,%r15), 16(%r2)
     7cc:      \tmvc\t168(4,%r15), 32(%r2)
     7d2:      \tmvc\t172(4,%r15), 48(%r2)
     7d8:      \tmvc\t176(4,%r15), 4(%r2)
     7de:      \tmvc\t180(4,%r15), 20(%r2)
     7e4:      \tmvc\t184(4,%r15), 36(%r2)
     7ea:      \tmvc\t188(4,%r15), 52(%r2)
     7f0:      \tmvc\t192(4,%r15), 8(%r2)
     7f6:      \tmvc\t196(4,%r15), 24(%r2)
     7fc:      \tmvc\t200(4,%r15), 40(%r2)
     802:      \tmvc\t204(4,%r15), 56(%r2)
     808:      \tmvc\t208(4,%r15), 12(%r2)
     80e:      \tmvc\t212(4,%r15), 28(%r2)
     814:      \tmvc\t216(4,%r15), 44(%r2)
     81a:      \tmvc\t220(4,%r15), 60(%r2)
     820:      \tla\t%r2, 160(%r15)
     824:      \tbrasl\t%r14, 0x9f0
     82a:      \tlmg\t%r14, %r15, 336(%r15)
     830:      \tbr\t%r14
""",
    "s390x_ssp_f": """\
     7e0:\tstmg\t%r11,%r15,88(%r15)
     7e6:\tlay\t%r15,-232(%r15)
     7ec:\tear\t%r11,%a0
     7f0:\tsllg\t%r11,%r11,32
     7f6:\tear\t%r11,%a1
     7fa:\tltgr\t%r2,%r2
     7fe:\tmvc\t224(8,%r15),40(%r11)
     804:\tje\t8d0 <__indirect_glLoadTransposeMatrixfARB+0xf0>
     808:\tl\t%r4,32(%r2)
     80c:\tlghi\t%r1,0
     810:\trisbg\t%r1,%r4,0,31,32
     816:\tl\t%r4,4(%r2)
     81a:\tl\t%r1,48(%r2)
     81e:\tstg\t%r1,168(%r15)
     824:\tlghi\t%r3,0
     828:\trisbg\t%r3,%r4,0,31,32
     82e:\tl\t%r4,36(%r2)
     832:\tl\t%r3,20(%r2)
     836:\tstg\t%r3,176(%r15)
     83c:\tlghi\t%r1,0
     840:\trisbg\t%r1,%r4,0,31,32
     846:\tl\t%r4,8(%r2)
     84a:\tl\t%r1,52(%r2)
     84e:\tstg\t%r1,184(%r15)
     854:\tlghi\t%r3,0
     858:\trisbg\t%r3,%r4,0,31,32
     85e:\tl\t%r4,40(%r2)
     862:\tl\t%r3,24(%r2)
     866:\tstg\t%r3,192(%r15)
     86c:\tlghi\t%r1,0
     870:\tlghi\t%r3,0
     874:\trisbg\t%r1,%r4,0,31,32
     87a:\tl\t%r4,12(%r2)
     87e:\trisbg\t%r3,%r4,0,31,32
     884:\tl\t%r3,28(%r2)
     888:\tstg\t%r3,208(%r15)
     88e:\tl\t%r1,56(%r2)
     892:\tl\t%r3,44(%r2)
     896:\tstg\t%r1,200(%r15)
     89c:\tl\t%r4,0(%r2)
     8a0:\tlghi\t%r1,0
     8a4:\trisbg\t%r1,%r3,0,31,32
     8aa:\tllgf\t%r3,16(%r2)
     8b0:\tl\t%r1,60(%r2)
     8b4:\trosbg\t%r3,%r4,0,31,32
     8ba:\tstg\t%r1,216(%r15)
     8c0:\tstg\t%r3,160(%r15)
     8c6:\tla\t%r2,160(%r15)
     8ca:\tbrasl\t%r14,c10 <__indirect_glLoadMatrixf>
     8d0:\tclc\t224(8,%r15),40(%r11)
     8d6:\tjne\t8e2 <__indirect_glLoadTransposeMatrixfARB+0x102>
     8da:\tlmg\t%r11,%r15,320(%r15)
     8e0:\tbr\t%r14
     8e2:\tbrasl\t%r14,6c8 <__stack_chk_fail@plt>
""",
}
# Where each listing's core command starts, for the calls that LLVM's
# objdump prints by address alone (64-bit PowerPC calls its local entry
# point, 8 bytes on).
CORE_AT = {"ppc64_d": 0xd90, "ppc64_f": 0xcc0, "ppc64_llvm_ssp_d": 0xea0, "ppc64_ssp_d": 0xef0,
           "s390x_d": 0xb40, "s390x_f": 0xad0, "s390x_llvm_f": 0x9f0, "s390x_ssp_f": 0xc10}
KEYS = {"ppc64": "powerpc64", "s390x": "s390x"}


def edited(name, changes=None):
    """The key of LISTINGS[NAME], its processor's and NAME ("powerpc64
    ppc64_f"), and its text with the instruction at each address in
    CHANGES replaced: by another's text, by nothing (None), or by several
    lines, each given as (address, text)."""
    lines = LISTINGS[name].splitlines()
    for address, new in (changes or {}).items():
        at = [n for n, line in enumerate(lines) if int(line.split(":")[0], 16) == address]
        assert len(at) == 1, (name, hex(address))
        if new is None:
            replacement = []
        elif isinstance(new, str):
            replacement = [f"{address:8x}:\t{new}"]
        else:
            replacement = [f"{a:8x}:\t{text}" for a, text in new]
        lines[at[0]:at[0] + 1] = replacement
    return f"{KEYS[name.split('_')[0]]} {name}", "\n".join(lines) + "\n"


# (what, key, lines, what is said of them: library_fixture.check_cases).
CASES = [
    # The shapes the builds compile to.
    *((f"{name} as built", *edited(name), None) for name in LISTINGS),
    # The link and the condition register saved where the ABI gives a
    # callee their slots (the TOC's, at 24, is the PLT stubs'); a word stored
    # from a doubleword, where the byte order shows.
    ("the link and the condition register saved in the caller's frame",
     *edited("ppc64_f", {0x9a4: ((0x9a4, "std     r0,16(r1)"), (0x9a6, "stw     r12,8(r1)"))}),
     None),
    ("a word stored from the doubleword loaded", *edited("ppc64_f", {0x97c: "ld      r7,16(r9)"}), None),

    # 64-bit PowerPC.
    ("an element taken from the wrong place", *edited("ppc64_f", {0x97c: "lwz     r7,20(r9)"}),
     "element 1 holds bytes 20 to 23 of the matrix, not m[4]"),
    ("a constant in an element's place", *edited("ppc64_f", {0x97c: "li      r7,0"}),
     "element 1 holds bytes of c, not m[4]"),
    ("a doubleword of the wrong vector", *edited("ppc64_d", {0xaa0: "xxmrghd vs5,vs6,vs11"}),
     "element 9 holds bytes 96 to 103 of the matrix, not m[6]"),
    ("doublewords swapped in a merge", *edited("ppc64_d", {0xaa0: "xxpermdi vs5,vs6,vs10,2"}),
     "element 8 holds bytes 24 to 31 of the matrix, not m[2]"),
    ("the canary's slot as an element", *edited("ppc64_llvm_ssp_d", {0xa74: "ld 4, 168(1)"}),
     "element 0 holds bytes of canary, not m[0]"),
    ("a store above the entry stack pointer, past the LR save slot",
     *edited("ppc64_f", {0x9a4: "std     r0,32(r1)"}), "a store at sp+0x20 in its caller's frame"),
    ("a doubleword into the CR save word", *edited("ppc64_f", {0x9a4: "std     r0,8(r1)"}),
     "a store at sp+0x8 in its caller's frame"),
    ("a store just past the LR save slot", *edited("ppc64_f", {0x9a4: ((0x9a4, "std     r0,16(r1)"),
                                                               (0x9a6, "std     r0,32(r1)"))}),
     "a store at sp+0x20 in its caller's frame"),
    ("a store just past the CR save word", *edited("ppc64_f", {0x9a4: ((0x9a4, "std     r0,16(r1)"),
                                                               (0x9a6, "stw     r12,12(r1)"))}),
     "a store at sp+0xc in its caller's frame"),
    ("the thread pointer written", *edited("ppc64_f", {0x970: ((0x970, "mflr    r0"), (0x972, "li      r13,0"))}),
     "writes r13, which the ABI reserves"),
    ("a store just below the red zone", *edited("ppc64_f", {0x974: ((0x974, "std     r30,-16(r1)"),
                                                            (0x976, "std     r30,-296(r1)"))}),
     "a store at sp-0x128, below the stack pointer"),
    ("a store below the red zone", *edited("ppc64_f", {0x974: "std     r30,-296(r1)"}),
     "a store at sp-0x128, below the stack pointer (sp+0x0)"),
    ("a return with the stack pointer 16 bytes off",
     *edited("ppc64_f", {0xa24: ((0xa24, "addi    r1,r1,16"), (0xa28, "blr"))}),
     "raises the stack pointer to sp+0x10, above where it came in"),
    ("r30 not restored", *edited("ppc64_f", {0xa18: "nop"}), "returns with r30 not as it came in"),
    ("a branch on a matrix element",
     *edited("ppc64_f", {0x9ac: "cmpwi   cr7,r7,0",
                        0x9b0: "beq     cr7,a24 <__indirect_glLoadTransposeMatrixfARB+0xc4>"}),
     "decides on something other than the matrix's address"),
    ("the null test on 32 bits of the matrix's address", *edited("ppc64_f", {0x968: "cmplwi  r3,0"}),
     "decides on something other than the matrix's address"),
    ("a read past m[15]", *edited("ppc64_f", {0x9d4: "lwz     r9,64(r9)"}), "reads bytes 64 to 67 of the matrix"),
    ("a read before m[0]", *edited("ppc64_f", {0x988: "lwz     r30,-4(r9)"}), "reads bytes -4 to -1 of the matrix"),
    ("an address formed from data", *edited("ppc64_f", {0x980: "lwz     r8,0(r7)"}),
     "an address through r7, which holds data"),
    ("a vector indexed by an element", *edited("ppc64_d", {0xa54: "lwz     r10,0(r9)"}),
     "an address indexed by r10, which holds data"),
    ("the TOC set up from another register than r12", *edited("ppc64_f", {0x960: "addis   r2,r11,2"}),
     "arithmetic on data"),
    ("the core's local entry point called with the TOC lost",
     *edited("ppc64_f", {0x964: "li      r2,0"}),
     "local entry point with r2 not the library's TOC"),
    ("the TOC set up 64 KiB off", *edited("ppc64_f", {0x960: "addis   r2,r12,3"}),
     "local entry point with r2 not the library's TOC"),
    # Each entry point proven: the global one with r12 its address, the
    # local one (8 bytes on, or as far as the key says), where a caller in
    # the library lands, with r2 the library's TOC and r12 unknown; a
    # local caller finds r2 as it left it.
    ("the TOC set up again past the local entry point, from r12",
     *edited("ppc64_f", {0x970: ((0x970, "addis   r2,r12,2"), (0x971, "addi    r2,r2,30112"), (0x972, "mflr    r0"))}),
     "entered at its local entry point, 0x968: arithmetic on data"),
    ("r2 changed before the return", *edited("ppc64_f", {0xa20: ((0xa20, "mtlr    r0"), (0xa22, "li      r2,0"))}),
     "entered at its local entry point, 0x968: returns with r2 not as it came in"),
    *((what, f"{key} 16", text, expected) for what, (key, text), expected in (
        ("a local entry point 16 bytes on, past a branch over it",
         edited("ppc64_f", {0x960: ((0x950, "addis   r2,r12,2"), (0x954, "addi    r2,r2,30128"),
                                    (0x958, "b       968 <f+0x18>"), (0x95c, "nop"), (0x960, "nop")), 0x964: None}),
         None),
        ("f31 clobbered at a local entry point that the global one branches over",
         edited("ppc64_f", {0x960: ((0x950, "addis   r2,r12,2"), (0x954, "addi    r2,r2,30128"),
                                    (0x958, "b       968 <f+0x18>"), (0x95c, "nop"),
                                    (0x960, "xxpermdi vs31,vs0,vs0,0")), 0x964: None}),
         "entered at its local entry point, 0x960: returns with 8 bytes of vs31 not as it came in"))),
    ("a local entry point past the function's end", "powerpc64 ppc64_f 256", edited("ppc64_f")[1],
     "entered at its local entry point, 0xa60: no instruction of its own begins at 0xa60"),
    ("the canary read where 32-bit PowerPC keeps it", *edited("ppc64_ssp_d", {0xae0: "ld      r9,-28680(r13)"}),
     "reads 8 bytes at tls-0x7008"),
    ("no canary check before the return", *edited("ppc64_ssp_d", {0xbbc: "nop"}),
     "returns after writing the array without checking the canary"),
    ("the matrix's address into the caller's TOC save slot",
     *edited("ppc64_f", {0x970: ((0x970, "mflr    r0"), (0x972, "std     r3,24(r1)"))}),
     "a store at sp+0x18 in its caller's frame, in no save slot the ABI gives it"),
    ("the frame 8 bytes short of the ABI's alignment",
     *edited("ppc64_f", {0x9a8: "stdu    r1,-104(r1)", 0xa10: "addi    r1,r1,104"}),
     "calls __indirect_glLoadMatrixf with the stack pointer at sp-0x68, not aligned to 16 bytes"),

    # The old check's cases (check_linkage_test.CASES, key "powerpc64"); its
    # vector load indexed by an element is "a vector indexed by an element"
    # above.
    ("a vector load indexed by a number, the number's register printed first",
     *edited("ppc64_d", {0xa64: "lxvd2x  vs6,r10,r9", 0xac4: "stxvd2x vs5,r4,r1"}), None),
    ("no return after the core call, its TOC slot and traceback table",
     *edited("ppc64_f", {0xa14: None, 0xa18: None, 0xa1c: None, 0xa20: None, 0xa24: None,
                        0xa10: ((0xa10, ".long 0x0"), (0xa14, ".long 0x1000000"))}),
     "runs into data, which is no instruction"),

    # s390x.
    ("a store just past the register save area", *edited("s390x_f", {0x750: ((0x750, "stmg\t%r14,%r15,112(%r15)"),
                                                                    (0x752, "stg\t%r14,160(%r15)"))}),
     "a store at sp+0xa0 in its caller's frame"),
    ("a store just below the stack pointer", *edited("s390x_f", {0x750: ((0x750, "stmg\t%r14,%r15,112(%r15)"),
                                                                    (0x752, "stg\t%r14,-8(%r15)"))}),
     "below the stack pointer"),
    ("an element taken from the wrong place", *edited("s390x_d", {0x8de: "lg\t%r1,112(%r2)"}),
     "element 15 holds bytes 112 to 119 of the matrix, not m[15]"),
    ("a constant in an element's place", *edited("s390x_f", {0x736: "lhi\t%r4,0"}),
     "element 2 holds bytes of c, not m[8]"),
    ("a word packed into the wrong half", *edited("s390x_f", {0x7ee: "rosbg\t%r3,%r4,32,63,0"}),
     "an OR of two bytes of data"),
    ("a field rotated by part of a byte", *edited("s390x_f", {0x73e: "risbg\t%r1,%r4,0,31,28"}),
     "moves no whole bytes"),
    ("the canary's slot as an element", *edited("s390x_ssp_f", {0x808: "l\t%r4,224(%r15)"}),
     "element 2 holds bytes of canary, not m[8]"),
    ("registers saved over the caller's back chain", *edited("s390x_f", {0x750: "stmg\t%r14,%r15,0(%r15)"}),
     "a store at sp+0x0 in its caller's frame"),
    ("a store past the caller's register save area", *edited("s390x_d", {0x8e4: "stg\t%r1,448(%r15)"}),
     "a store at sp+0xa0 in its caller's frame"),
    ("a return with the stack pointer 16 bytes off",
     *edited("s390x_f", {0x810: ((0x810, "aghi\t%r15,16"), (0x814, "br\t%r14"))}),
     "raises the stack pointer to sp+0x10, above where it came in"),
    ("%r11 not restored", *edited("s390x_ssp_f", {0x8da: "lmg\t%r12,%r15,328(%r15)"}),
     "returns with %r11 not as it came in"),
    ("a branch on a matrix element",
     *edited("s390x_f", {0x744: ((0x744, "ltr\t%r4,%r4"), (0x746, "nopr\t%r7")), 0x748: "je\t80a <f+0xda>"}),
     "decides on something other than the matrix's address"),
    ("the null test on 32 bits of the matrix's address",
     *edited("s390x_f", {0x730: ((0x730, "ltr\t%r2,%r2"), (0x732, "nopr\t%r7"))}),
     "decides on something other than the matrix's address"),
    ("a return on a mask that decides no equality", *edited("s390x_f", {0x734: "bhr\t%r14"}),
     "the mask 'h', which decides no test of equality"),
    ("a read past m[15]", *edited("s390x_d", {0x8de: "lg\t%r1,128(%r2)"}), "reads bytes 128 to 135 of the matrix"),
    ("a read before m[0]", *edited("s390x_f", {0x7d6: "l\t%r4,-4(%r2)"}), "reads bytes -4 to -1 of the matrix"),
    ("an address formed from data", *edited("s390x_f", {0x744: "l\t%r4,4(%r4)"}),
     "an address through %r4, which holds data"),
    ("the thread pointer's halves swapped",
     *edited("s390x_ssp_f", {0x7ec: "ear\t%r11,%a1", 0x7f6: "ear\t%r11,%a0"}),
     "an address through %r11, which holds data"),
    ("the canary read past its guard", *edited("s390x_ssp_f", {0x7fe: "mvc\t224(8,%r15),48(%r11)"}),
     "reads 8 bytes at tls+0x30"),
    ("a call that links through another register",
     *edited("s390x_f", {0x804: "brasl\t%r1,ad0 <__indirect_glLoadMatrixf>"}), "links through %r1, not %r14"),
    ("the core command called twice",
     *edited("s390x_llvm_f", {0x82a: ((0x82a, "la\t%r2, 160(%r15)"), (0x82e, "brasl\t%r14, 0x9f0"),
                                     (0x834, "lmg\t%r14, %r15, 336(%r15)"), (0x83a, "br\t%r14"))}),
     "calls __indirect_glLoadMatrixf twice"),
    ("the array in the callee's 160 bytes at the stack pointer",
     *edited("s390x_f", {0x800: ((0x800, "aghi\t%r15,64"), (0x802, "la\t%r2,96(%r15)")),
                        0x80a: "lmg\t%r14,%r15,272(%r15)"}),
     "with its array at sp-0x40, in the bytes 0 to 159 above the stack pointer (sp-0xa0) that the ABI gives"),
    ("the frame 4 bytes short of the ABI's alignment",
     *edited("s390x_f", {0x800: ((0x800, "aghi\t%r15,-4"), (0x802, "la\t%r2,164(%r15)")),
                        0x80a: "lmg\t%r14,%r15,340(%r15)"}),
     "with the stack pointer at sp-0xe4, not aligned to 8 bytes"),

    # The old check's cases (check_linkage_test.CASES, key "s390x"): its
    # returns are "s390x_d as built" (ber and br through %r14), its word
    # packed into a zeroed upper half "s390x_f as built" (llgf, l, rosbg at
    # 7e4-7ee); a br is judged by the address its register holds.
    ("a word or-ed into a half that holds one", *edited("s390x_f", {0x7e4: "lg\t%r3,16(%r2)"}),
     "an OR of two bytes of data, arithmetic on data (7ee: rosbg %r3, %r4, 0, 31, 32)"),
    ("a branch through another register than %r14", *edited("s390x_f", {0x810: "br\t%r1"}),
     "returns elsewhere than to its caller (810: br %r1)"),
    ("the return address copied into %r1 and branched through",
     *edited("s390x_f", {0x810: ((0x810, "lgr\t%r1,%r14"), (0x814, "br\t%r1"))}), None),
]


def decode(key, text):
    key = key.split()[0]
    instructions = check_linkage.read_disassembly(text, check_linkage.PROCESSORS[key])
    return [check_linkage.DECODERS[key].decode(ins, key) for ins in instructions]


def run(key, text, chains=None):
    """Runs TEXT's instructions, decoded, on the semantics of KEY, the
    processor's and the listing's name (as edited gives it), and, where the
    entry point's local entry point is not 8 bytes on, how far on it is;
    the entry point starts at its first line and, where its listing sets
    up a TOC, at its local entry point, the core command at CORE_AT[NAME];
    CHAINS says what the reference kept at its calls."""
    key, name, *local = key.split()
    decoded = decode(key, text)
    element = 8 if re.search(r"glLoadTransposeMatrixd|glLoadMatrixd", text) else 4
    core = f"__indirect_glLoadMatrix{'d' if element == 8 else 'f'}"
    functions = {decoded[0].address: "f", CORE_AT[name]: core}
    start = decoded[0].address
    entries = {"f": {(start, start + int(local[0]) if local else start + 8)}} if toc(name) else {}
    return library_fixture.run(check_linkage.DECODERS[key].SEMANTICS[key], key, decoded, core, element,
                               machine.Run(machine.Library(functions=functions, entries=entries, symbols=toc(name)),
                                           needs_canary="__stack_chk_fail" in text,
                                           chains=[] if chains is None else chains))


def toc(name):
    """The library's .TOC. where LISTINGS[NAME] came from: what its own
    global entry point, as built, sets r2 to (addis r2,r12,HI; addi
    r2,r2,LO, r12 its first address)."""
    lines = LISTINGS[name].splitlines()
    m = [re.match(r"\s*([0-9a-f]+):\s+\S+\s+r?2,\s*r?(?:12|2),\s*(-?\d+)", line) for line in lines[:2]]
    if not all(m):
        return {}
    return {".TOC.": int(m[0][1], 16) + (int(m[0][2]) << 16) + int(m[1][2])}


# GCC -O2 -pg: %r14 kept at 8 of the caller's frame across _mcount, a word
# beyond the save slots the ABI gives a callee.
S390X_PG_F = """\
7d0:	stg	%r14,8(%r15)
7d6:	brasl	%r14,6c8 <_mcount@plt>
7dc:	lg	%r14,8(%r15)
7e2:	ltgr	%r2,%r2
7e6:	ber	%r14
7e8:	l	%r4,32(%r2)
7ec:	lghi	%r1,0
7f0:	risbg	%r1,%r4,0,31,32
7f6:	l	%r4,4(%r2)
7fa:	l	%r1,48(%r2)
7fe:	lghi	%r3,0
802:	stmg	%r14,%r15,112(%r15)
808:	risbg	%r3,%r4,0,31,32
80e:	l	%r4,36(%r2)
812:	lay	%r15,-224(%r15)
818:	stg	%r1,168(%r15)
81e:	l	%r3,20(%r2)
822:	stg	%r3,176(%r15)
828:	lghi	%r1,0
82c:	risbg	%r1,%r4,0,31,32
832:	l	%r4,8(%r2)
836:	l	%r1,52(%r2)
83a:	stg	%r1,184(%r15)
840:	lghi	%r3,0
844:	risbg	%r3,%r4,0,31,32
84a:	l	%r4,40(%r2)
84e:	l	%r3,24(%r2)
852:	stg	%r3,192(%r15)
858:	lghi	%r1,0
85c:	lghi	%r3,0
860:	risbg	%r1,%r4,0,31,32
866:	l	%r4,12(%r2)
86a:	risbg	%r3,%r4,0,31,32
870:	l	%r3,28(%r2)
874:	stg	%r3,208(%r15)
87a:	l	%r1,56(%r2)
87e:	stg	%r1,200(%r15)
884:	l	%r3,44(%r2)
888:	l	%r4,0(%r2)
88c:	lghi	%r1,0
890:	risbg	%r1,%r3,0,31,32
896:	llgf	%r3,16(%r2)
89c:	l	%r1,60(%r2)
8a0:	rosbg	%r3,%r4,0,31,32
8a6:	stg	%r1,216(%r15)
8ac:	stg	%r3,160(%r15)
8b2:	la	%r2,160(%r15)
8b6:	brasl	%r14,bb0 <__indirect_glLoadMatrixf>
8bc:	lmg	%r14,%r15,336(%r15)
8c2:	br	%r14
8c4:	nopr	%r7
8c6:	nopr	%r7
"""


def run_profiled(flags_slots, collect):
    """S390X_PG_F run as a reference (COLLECT) or as an entry point, with
    what a reference stored beyond the save slots, FLAGS_SLOTS (its
    _mcount call allowed)."""
    instructions = check_linkage.read_disassembly(S390X_PG_F, check_linkage.PROCESSORS["s390x"])
    decoded = [check_linkage.DECODERS["s390x"].decode(ins, "s390x") for ins in instructions]
    return library_fixture.run(check_linkage.DECODERS["s390x"].SEMANTICS["s390x"], "s390x", decoded,
                               "__indirect_glLoadMatrixf", 4,
                               machine.Run(flags_calls={"_mcount"}, flags_slots=flags_slots, collect=collect))


def run_with_no_function_at_start():
    """ppc64_f run where the library names no function at its first address."""
    key, text = edited("ppc64_f")
    name = key.split()[1]
    decoded = decode(key, text)
    return library_fixture.run(check_linkage.DECODERS["powerpc64"].SEMANTICS["powerpc64"], "powerpc64", decoded,
                               "__indirect_glLoadMatrixf", 4,
                               machine.Run(machine.Library(functions={CORE_AT[name]: "__indirect_glLoadMatrixf"})))


class Machine(unittest.TestCase):
    def test_shapes_are_proven_and_wrong_units_fail(self):
        library_fixture.check_cases(self, CASES, run, decode)

    def test_the_back_chain_where_the_reference_keeps_one(self):
        """Under -mbackchain the reference's frame begins with the stack
        pointer it came in with; the entry point's must too, and the
        default build keeps none."""
        key, text = edited("s390x_f")
        with self.assertRaises(machine.Failed) as failed:
            run(key, text, chains=[(True, None, None)])
        self.assertIn("with the back chain at sp-0xe0 not the address of the frame above it, as its reference keeps it",
                      str(failed.exception))
        key, text = edited("s390x_f", {0x766: ((0x766, "stg\t%r1,168(%r15)"), (0x768, "la\t%r0,224(%r15)"),
                                                (0x76a, "stg\t%r0,0(%r15)"))})
        self.assertTrue(any(end == "a return after the core call" for end, _ in run(key, text,
                                                                                   chains=[(True, None, None)])))
        run(*edited("s390x_f"), chains=[(False, None, None)])

    def test_a_store_the_flags_add_to_the_reference(self):
        """A store into the caller's frame beyond the ABI's save slots, as
        -pg's, the entry point may make where its reference does, and only
        there."""
        slots = set()
        run_profiled(slots, collect=True)
        self.assertEqual(slots, {(8, 16)})
        run_profiled(slots, collect=False)
        with self.assertRaises(machine.Failed) as failed:
            run_profiled(set(), collect=False)
        self.assertIn("a store at sp+0x8 in its caller's frame, in no save slot the ABI gives it (nor one its"
                      " reference stores into)", str(failed.exception))

    def test_a_start_where_no_function_starts_fails(self):
        with self.assertRaises(machine.Failed) as failed:
            run_with_no_function_at_start()
        self.assertIn("where no function of the library starts", str(failed.exception))


if __name__ == "__main__":
    unittest.main()
