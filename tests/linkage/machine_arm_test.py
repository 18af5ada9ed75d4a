#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""machine_test.py: the abstract machine on entry points as objdump prints
them, each read as check_linkage reads it, decoded by its family's decoder
and run under its family's semantics: the shapes the compilers emit are
proven, and each wrong unit fails with the reason the machine gives."""

import re
import sys
import unittest

# The sources stay as they were checked out: no bytecode beside them.
sys.dont_write_bytecode = True
import check_linkage  # noqa: E402 (after the line above)
import library_fixture  # noqa: E402
import machine  # noqa: E402
import machine_x86_test  # noqa: E402
from machine_x86_test import c, came_in  # noqa: E402
import proof  # noqa: E402
import records  # noqa: E402

# The GOT slots the listings below load the canary's guard through, by the
# library each was taken from.
SLOTS = {
    "aarch64": {0x1FFD0: "__stack_chk_guard", 0x1FFB8: "__stack_chk_guard"},
    "arm": {0x3038: "__stack_chk_guard", 0x2038: "__stack_chk_guard"},
}

# Entry points as GNU objdump prints them (--no-show-raw-insn), from the
# builds: aarch64 GCC -O2 (f and d), Clang -O2, GCC and Clang with
# -fstack-protector-strong; armhf GCC -O2 (Thumb-2, f and d), Clang -O2 (ARM
# mode) and both with -fstack-protector-strong.
A64_F = """\
700:	cbz	x0, 764 <__indirect_glLoadTransposeMatrixfARB+0x64>
704:	mov	x1, x0
708:	stp	x29, x30, [sp, #-80]!
70c:	mov	x29, sp
710:	ldp	d3, d1, [x1]
714:	add	x0, sp, #0x10
718:	ldp	d4, d6, [x1, #16]
71c:	ldp	d2, d0, [x1, #32]
720:	ldr	d5, [x1, #48]
724:	zip1	v16.2s, v3.2s, v4.2s
728:	zip2	v3.2s, v3.2s, v4.2s
72c:	ldr	d4, [x1, #56]
730:	zip1	v7.2s, v1.2s, v6.2s
734:	zip2	v1.2s, v1.2s, v6.2s
738:	zip1	v6.2s, v2.2s, v5.2s
73c:	zip2	v2.2s, v2.2s, v5.2s
740:	zip1	v5.2s, v0.2s, v4.2s
744:	zip2	v0.2s, v0.2s, v4.2s
748:	stp	d16, d6, [sp, #16]
74c:	stp	d3, d2, [sp, #32]
750:	stp	d7, d5, [sp, #48]
754:	stp	d1, d0, [sp, #64]
758:	bl	8c0 <__indirect_glLoadMatrixf>
75c:	ldp	x29, x30, [sp], #80
760:	ret
764:	ret
768:	nop
76c:	nop
"""

# GCC -O2 -mbranch-protection=standard: a landing pad, the return address
# signed at entry and authenticated before the return.
A64_PAC_F = """\
700:	bti	c
704:	cbz	x0, 770 <__indirect_glLoadTransposeMatrixfARB+0x70>
708:	mov	x1, x0
70c:	paciasp
710:	stp	x29, x30, [sp, #-80]!
714:	mov	x29, sp
718:	ldp	d3, d1, [x1]
71c:	add	x0, sp, #0x10
720:	ldp	d4, d6, [x1, #16]
724:	ldp	d2, d0, [x1, #32]
728:	ldr	d5, [x1, #48]
72c:	zip1	v16.2s, v3.2s, v4.2s
730:	zip2	v3.2s, v3.2s, v4.2s
734:	ldr	d4, [x1, #56]
738:	zip1	v7.2s, v1.2s, v6.2s
73c:	zip2	v1.2s, v1.2s, v6.2s
740:	zip1	v6.2s, v2.2s, v5.2s
744:	zip2	v2.2s, v2.2s, v5.2s
748:	zip1	v5.2s, v0.2s, v4.2s
74c:	zip2	v0.2s, v0.2s, v4.2s
750:	stp	d16, d6, [sp, #16]
754:	stp	d3, d2, [sp, #32]
758:	stp	d7, d5, [sp, #48]
75c:	stp	d1, d0, [sp, #64]
760:	bl	8e0 <__indirect_glLoadMatrixf>
764:	ldp	x29, x30, [sp], #80
768:	autiasp
76c:	ret
770:	ret
"""
A64_D = """\
770:	cbz	x0, 7d8 <__indirect_glLoadTransposeMatrixdARB+0x68>
774:	mov	x1, x0
778:	stp	x29, x30, [sp, #-144]!
77c:	mov	x29, sp
780:	ldp	q3, q1, [x1]
784:	add	x0, sp, #0x10
788:	ldp	q7, q6, [x1, #32]
78c:	ldp	q2, q0, [x1, #64]
790:	ldp	q5, q4, [x1, #96]
794:	zip1	v16.2d, v3.2d, v7.2d
798:	zip2	v3.2d, v3.2d, v7.2d
79c:	zip1	v7.2d, v1.2d, v6.2d
7a0:	zip2	v1.2d, v1.2d, v6.2d
7a4:	zip1	v6.2d, v2.2d, v5.2d
7a8:	zip2	v2.2d, v2.2d, v5.2d
7ac:	str	q7, [sp, #80]
7b0:	stp	q16, q6, [sp, #16]
7b4:	stp	q3, q2, [sp, #48]
7b8:	zip1	v3.2d, v0.2d, v4.2d
7bc:	str	q1, [sp, #112]
7c0:	zip2	v0.2d, v0.2d, v4.2d
7c4:	str	q3, [sp, #96]
7c8:	str	q0, [sp, #128]
7cc:	bl	934 <__indirect_glLoadMatrixd>
7d0:	ldp	x29, x30, [sp], #144
7d4:	ret
7d8:	ret
7dc:	nop
"""
A64_CLANG_F = """\
7a8:	cbz	x0, 808 <__indirect_glLoadTransposeMatrixfARB+0x60>
7ac:	sub	sp, sp, #0x50
7b0:	stp	x29, x30, [sp, #64]
7b4:	add	x29, sp, #0x40
7b8:	ldp	w8, w13, [x0, #16]
7bc:	ldp	w10, w12, [x0]
7c0:	stp	w10, w8, [sp]
7c4:	ldp	w9, w8, [x0, #32]
7c8:	ldp	w11, w10, [x0, #48]
7cc:	stp	w12, w13, [sp, #16]
7d0:	stp	w9, w11, [sp, #8]
7d4:	stp	w8, w10, [sp, #24]
7d8:	ldp	w9, w8, [x0, #8]
7dc:	ldp	w11, w10, [x0, #24]
7e0:	stp	w9, w11, [sp, #32]
7e4:	ldp	w12, w9, [x0, #40]
7e8:	ldp	w13, w11, [x0, #56]
7ec:	mov	x0, sp
7f0:	stp	w8, w10, [sp, #48]
7f4:	stp	w12, w13, [sp, #40]
7f8:	stp	w9, w11, [sp, #56]
7fc:	bl	938 <__indirect_glLoadMatrixf>
800:	ldp	x29, x30, [sp, #64]
804:	add	sp, sp, #0x50
808:	ret
"""
A64_SSP_F = """\
810:	adrp	x2, 1f000 <__FRAME_END__+0x1db98>
814:	ldr	x2, [x2, #4048]
818:	stp	x29, x30, [sp, #-96]!
81c:	mov	x1, x0
820:	mov	x29, sp
824:	ldr	x0, [x2]
828:	str	x0, [sp, #88]
82c:	mov	x0, #0x0                   	// #0
830:	cbz	x1, 880 <__indirect_glLoadTransposeMatrixfARB+0x70>
834:	ldp	d3, d1, [x1]
838:	add	x0, sp, #0x18
83c:	ldp	d4, d6, [x1, #16]
840:	ldp	d2, d0, [x1, #32]
844:	ldr	d5, [x1, #48]
848:	zip1	v16.2s, v3.2s, v4.2s
84c:	zip2	v3.2s, v3.2s, v4.2s
850:	ldr	d4, [x1, #56]
854:	zip1	v7.2s, v1.2s, v6.2s
858:	zip2	v1.2s, v1.2s, v6.2s
85c:	zip1	v6.2s, v2.2s, v5.2s
860:	zip2	v2.2s, v2.2s, v5.2s
864:	zip1	v5.2s, v0.2s, v4.2s
868:	zip2	v0.2s, v0.2s, v4.2s
86c:	stp	d16, d6, [sp, #24]
870:	stp	d3, d2, [sp, #40]
874:	stp	d7, d5, [sp, #56]
878:	stp	d1, d0, [sp, #72]
87c:	bl	a90 <__indirect_glLoadMatrixf>
880:	adrp	x0, 1f000 <__FRAME_END__+0x1db98>
884:	ldr	x0, [x0, #4048]
888:	ldr	x2, [sp, #88]
88c:	ldr	x1, [x0]
890:	subs	x2, x2, x1
894:	mov	x1, #0x0                   	// #0
898:	b.ne	8a4 <__indirect_glLoadTransposeMatrixfARB+0x94>  // b.any
89c:	ldp	x29, x30, [sp], #96
8a0:	ret
8a4:	bl	6b0 <__stack_chk_fail@plt>
8a8:	nop
8ac:	nop
"""
A64_CLANG_SSP_D = """\
908:	sub	sp, sp, #0xa0
90c:	stp	x29, x30, [sp, #144]
910:	add	x29, sp, #0x90
914:	adrp	x8, 1f000 <__FRAME_END__+0x1d978>
918:	ldr	x8, [x8, #4024]
91c:	ldr	x8, [x8]
920:	stur	x8, [x29, #-8]
924:	cbz	x0, 970 <__indirect_glLoadTransposeMatrixdARB+0x68>
928:	ldp	x8, x13, [x0, #32]
92c:	ldp	x10, x12, [x0]
930:	stp	x10, x8, [sp, #8]
934:	ldp	x9, x8, [x0, #64]
938:	stp	x12, x13, [sp, #40]
93c:	ldp	x11, x10, [x0, #96]
940:	stp	x9, x11, [sp, #24]
944:	stp	x8, x10, [sp, #56]
948:	ldp	x9, x8, [x0, #16]
94c:	ldp	x11, x10, [x0, #48]
950:	stp	x9, x11, [sp, #72]
954:	ldp	x12, x9, [x0, #80]
958:	stp	x8, x10, [sp, #104]
95c:	ldp	x13, x11, [x0, #112]
960:	add	x0, sp, #0x8
964:	stp	x12, x13, [sp, #88]
968:	stp	x9, x11, [sp, #120]
96c:	bl	b4c <__indirect_glLoadMatrixd>
970:	adrp	x8, 1f000 <__FRAME_END__+0x1d978>
974:	ldr	x8, [x8, #4024]
978:	ldur	x9, [x29, #-8]
97c:	ldr	x8, [x8]
980:	cmp	x8, x9
984:	b.ne	994 <__indirect_glLoadTransposeMatrixdARB+0x8c>  // b.any
988:	ldp	x29, x30, [sp, #144]
98c:	add	sp, sp, #0xa0
990:	ret
994:	bl	720 <__stack_chk_fail@plt>
"""
ARM_F = """\
50c:	cmp	r0, #0
50e:	beq.n	55e <__indirect_glLoadTransposeMatrixfARB+0x52>
510:	push	{r4, lr}
512:	ldr	r3, [r0, #4]
514:	sub	sp, #64	@ 0x40
516:	ldr	r1, [r0, #0]
518:	ldrd	r4, r2, [r0, #52]	@ 0x34
51c:	str	r3, [sp, #16]
51e:	ldr	r3, [r0, #8]
520:	str	r3, [sp, #32]
522:	ldr	r3, [r0, #12]
524:	str	r3, [sp, #48]	@ 0x30
526:	ldr	r3, [r0, #16]
528:	str	r3, [sp, #4]
52a:	ldr	r3, [r0, #20]
52c:	str	r3, [sp, #20]
52e:	ldr	r3, [r0, #24]
530:	str	r3, [sp, #36]	@ 0x24
532:	ldr	r3, [r0, #28]
534:	str	r3, [sp, #52]	@ 0x34
536:	ldr	r3, [r0, #32]
538:	str	r3, [sp, #8]
53a:	ldr	r3, [r0, #36]	@ 0x24
53c:	str	r3, [sp, #24]
53e:	ldr	r3, [r0, #40]	@ 0x28
540:	str	r3, [sp, #40]	@ 0x28
542:	ldr	r3, [r0, #44]	@ 0x2c
544:	str	r3, [sp, #56]	@ 0x38
546:	ldr	r3, [r0, #48]	@ 0x30
548:	str	r3, [sp, #12]
54a:	ldr	r3, [r0, #60]	@ 0x3c
54c:	mov	r0, sp
54e:	str	r1, [sp, #0]
550:	str	r2, [sp, #44]	@ 0x2c
552:	str	r4, [sp, #28]
554:	str	r3, [sp, #60]	@ 0x3c
556:	bl	6e8 <__indirect_glLoadMatrixf>
55a:	add	sp, #64	@ 0x40
55c:	pop	{r4, pc}
55e:	bx	lr
"""
ARM_D = """\
560:	cmp	r0, #0
562:	beq.n	5f4 <__indirect_glLoadTransposeMatrixdARB+0x94>
564:	push	{lr}
566:	vldr	d7, [r0]
56a:	sub	sp, #132	@ 0x84
56c:	ldrd	r2, r3, [r0, #32]
570:	vstr	d7, [sp]
574:	vldr	d7, [r0, #64]	@ 0x40
578:	strd	r2, r3, [sp, #8]
57c:	ldrd	r2, r3, [r0, #96]	@ 0x60
580:	vstr	d7, [sp, #16]
584:	vldr	d7, [r0, #8]
588:	strd	r2, r3, [sp, #24]
58c:	ldrd	r2, r3, [r0, #40]	@ 0x28
590:	vstr	d7, [sp, #32]
594:	vldr	d7, [r0, #72]	@ 0x48
598:	strd	r2, r3, [sp, #40]	@ 0x28
59c:	ldrd	r2, r3, [r0, #104]	@ 0x68
5a0:	vstr	d7, [sp, #48]	@ 0x30
5a4:	vldr	d7, [r0, #16]
5a8:	strd	r2, r3, [sp, #56]	@ 0x38
5ac:	ldrd	r2, r3, [r0, #48]	@ 0x30
5b0:	vstr	d7, [sp, #64]	@ 0x40
5b4:	vldr	d7, [r0, #80]	@ 0x50
5b8:	strd	r2, r3, [sp, #72]	@ 0x48
5bc:	ldrd	r2, r3, [r0, #112]	@ 0x70
5c0:	vstr	d7, [sp, #80]	@ 0x50
5c4:	vldr	d7, [r0, #24]
5c8:	strd	r2, r3, [sp, #88]	@ 0x58
5cc:	ldrd	r2, r3, [r0, #56]	@ 0x38
5d0:	vstr	d7, [sp, #96]	@ 0x60
5d4:	vldr	d7, [r0, #88]	@ 0x58
5d8:	strd	r2, r3, [sp, #104]	@ 0x68
5dc:	ldrd	r2, r3, [r0, #120]	@ 0x78
5e0:	mov	r0, sp
5e2:	vstr	d7, [sp, #112]	@ 0x70
5e6:	strd	r2, r3, [sp, #120]	@ 0x78
5ea:	bl	740 <__indirect_glLoadMatrixd>
5ee:	add	sp, #132	@ 0x84
5f0:	ldr.w	pc, [sp], #4
5f4:	bx	lr
5f6:	nop
"""
ARM_CLANG_F = """\
578:	cmp	r0, #0
57c:	bxeq	lr
580:	push	{r4, r5, r6, r7, r8, r9, sl, fp, lr}
584:	sub	sp, sp, #76	@ 0x4c
588:	ldr	r1, [r0, #8]
58c:	add	fp, r0, #16
590:	str	r1, [sp, #4]
594:	ldr	r1, [r0, #12]
598:	str	r1, [sp, #8]
59c:	ldr	r1, [r0, #52]	@ 0x34
5a0:	ldm	fp, {r3, r4, fp}
5a4:	str	r1, [sp, #40]	@ 0x28
5a8:	ldr	r1, [sp, #4]
5ac:	ldr	ip, [r0]
5b0:	ldr	r9, [r0, #4]
5b4:	ldr	r7, [r0, #32]
5b8:	ldr	r6, [r0, #36]	@ 0x24
5bc:	ldr	r5, [r0, #48]	@ 0x30
5c0:	ldr	r2, [r0, #56]	@ 0x38
5c4:	str	r3, [sp, #16]
5c8:	add	r3, sp, #44	@ 0x2c
5cc:	ldr	lr, [r0, #40]	@ 0x28
5d0:	ldr	r8, [r0, #28]
5d4:	ldr	sl, [r0, #44]	@ 0x2c
5d8:	ldr	r0, [r0, #60]	@ 0x3c
5dc:	stm	r3, {r1, fp, lr}
5e0:	str	r0, [sp, #72]	@ 0x48
5e4:	add	r0, sp, #12
5e8:	ldr	r1, [sp, #8]
5ec:	str	r2, [sp, #56]	@ 0x38
5f0:	add	r2, sp, #60	@ 0x3c
5f4:	str	ip, [sp, #12]
5f8:	str	r7, [sp, #20]
5fc:	str	r5, [sp, #24]
600:	str	r9, [sp, #28]
604:	str	r4, [sp, #32]
608:	str	r6, [sp, #36]	@ 0x24
60c:	stm	r2, {r1, r8, sl}
610:	bl	8e0 <__indirect_glLoadMatrixf>
614:	add	sp, sp, #76	@ 0x4c
618:	pop	{r4, r5, r6, r7, r8, r9, sl, fp, lr}
61c:	bx	lr
"""
ARM_CLANG_SSP_F = """\
5e0:	push	{r4, r5, r6, r7, r8, r9, sl, fp, lr}
5e4:	sub	sp, sp, #76	@ 0x4c
5e8:	ldr	r1, [pc, #196]	@ 6b4 <__indirect_glLoadTransposeMatrixfARB+0xd4>
5ec:	cmp	r0, #0
5f0:	add	r1, pc, r1
5f4:	ldr	r1, [r1]
5f8:	ldr	r1, [r1]
5fc:	str	r1, [sp, #72]	@ 0x48
600:	beq	690 <__indirect_glLoadTransposeMatrixfARB+0xb0>
604:	ldr	r1, [r0, #8]
608:	add	fp, r0, #16
60c:	str	r1, [sp]
610:	ldr	r1, [r0, #12]
614:	str	r1, [sp, #4]
618:	ldr	r1, [r0, #52]	@ 0x34
61c:	ldm	fp, {r3, r4, fp}
620:	str	r1, [sp, #36]	@ 0x24
624:	ldr	r1, [sp]
628:	ldr	ip, [r0]
62c:	ldr	r9, [r0, #4]
630:	ldr	r7, [r0, #32]
634:	ldr	r6, [r0, #36]	@ 0x24
638:	ldr	r5, [r0, #48]	@ 0x30
63c:	ldr	r2, [r0, #56]	@ 0x38
640:	str	r3, [sp, #12]
644:	add	r3, sp, #40	@ 0x28
648:	ldr	lr, [r0, #40]	@ 0x28
64c:	ldr	r8, [r0, #28]
650:	ldr	sl, [r0, #44]	@ 0x2c
654:	ldr	r0, [r0, #60]	@ 0x3c
658:	stm	r3, {r1, fp, lr}
65c:	str	r0, [sp, #68]	@ 0x44
660:	add	r0, sp, #8
664:	ldr	r1, [sp, #4]
668:	str	r2, [sp, #52]	@ 0x34
66c:	add	r2, sp, #56	@ 0x38
670:	str	ip, [sp, #8]
674:	str	r7, [sp, #16]
678:	str	r5, [sp, #20]
67c:	str	r9, [sp, #24]
680:	str	r4, [sp, #28]
684:	str	r6, [sp, #32]
688:	stm	r2, {r1, r8, sl}
68c:	bl	a18 <__indirect_glLoadMatrixf>
690:	ldr	r0, [sp, #72]	@ 0x48
694:	ldr	r1, [pc, #28]	@ 6b8 <__indirect_glLoadTransposeMatrixfARB+0xd8>
698:	add	r1, pc, r1
69c:	ldr	r1, [r1]
6a0:	ldr	r1, [r1]
6a4:	cmp	r1, r0
6a8:	addeq	sp, sp, #76	@ 0x4c
6ac:	popeq	{r4, r5, r6, r7, r8, r9, sl, fp, pc}
6b0:	bl	4c4 <__stack_chk_fail@plt>
6b4:	.word	0x00002a40
6b8:	.word	0x00002998
"""
ARM_SSP_F = """\
574:	ldr	r2, [pc, #120]	@ (5f0 <__indirect_glLoadTransposeMatrixfARB+0x7c>)
576:	ldr	r3, [pc, #124]	@ (5f4 <__indirect_glLoadTransposeMatrixfARB+0x80>)
578:	add	r2, pc
57a:	push	{r4, lr}
57c:	sub	sp, #72	@ 0x48
57e:	ldr	r3, [r2, r3]
580:	ldr	r3, [r3, #0]
582:	str	r3, [sp, #68]	@ 0x44
584:	mov.w	r3, #0
588:	cmp	r0, #0
58a:	beq.n	5d2 <__indirect_glLoadTransposeMatrixfARB+0x5e>
58c:	ldr	r3, [r0, #4]
58e:	str	r3, [sp, #20]
590:	ldr	r3, [r0, #8]
592:	str	r3, [sp, #36]	@ 0x24
594:	ldr	r3, [r0, #12]
596:	str	r3, [sp, #52]	@ 0x34
598:	ldr	r3, [r0, #16]
59a:	str	r3, [sp, #8]
59c:	ldr	r3, [r0, #20]
59e:	str	r3, [sp, #24]
5a0:	ldr	r3, [r0, #24]
5a2:	str	r3, [sp, #40]	@ 0x28
5a4:	ldr	r3, [r0, #28]
5a6:	str	r3, [sp, #56]	@ 0x38
5a8:	ldr	r3, [r0, #32]
5aa:	str	r3, [sp, #12]
5ac:	ldr	r3, [r0, #36]	@ 0x24
5ae:	str	r3, [sp, #28]
5b0:	ldr	r3, [r0, #40]	@ 0x28
5b2:	str	r3, [sp, #44]	@ 0x2c
5b4:	ldr	r3, [r0, #44]	@ 0x2c
5b6:	str	r3, [sp, #60]	@ 0x3c
5b8:	ldr	r3, [r0, #48]	@ 0x30
5ba:	ldrd	r4, r2, [r0, #52]	@ 0x34
5be:	str	r3, [sp, #16]
5c0:	ldr	r1, [r0, #0]
5c2:	ldr	r3, [r0, #60]	@ 0x3c
5c4:	add	r0, sp, #4
5c6:	str	r4, [sp, #32]
5c8:	str	r1, [sp, #4]
5ca:	str	r2, [sp, #48]	@ 0x30
5cc:	str	r3, [sp, #64]	@ 0x40
5ce:	bl	818 <__indirect_glLoadMatrixf>
5d2:	ldr	r2, [pc, #36]	@ (5f8 <__indirect_glLoadTransposeMatrixfARB+0x84>)
5d4:	ldr	r3, [pc, #28]	@ (5f4 <__indirect_glLoadTransposeMatrixfARB+0x80>)
5d6:	add	r2, pc
5d8:	ldr	r3, [r2, r3]
5da:	ldr	r2, [r3, #0]
5dc:	ldr	r3, [sp, #68]	@ 0x44
5de:	eors	r2, r3
5e0:	mov.w	r3, #0
5e4:	bne.n	5ea <__indirect_glLoadTransposeMatrixfARB+0x76>
5e6:	add	sp, #72	@ 0x48
5e8:	pop	{r4, pc}
5ea:	blx	470 <__stack_chk_fail@plt>
5ee:	nop
5f0:	.word	0x00001a84
5f4:	.word	0x00000038
5f8:	.word	0x00001a26
"""


def edited(listing, *edits):
    """LISTING with each (old, new) edit made: the one line that holds OLD
    becomes NEW's lines (none where NEW is empty), at its address."""
    lines = listing.splitlines()
    for old, new in edits:
        at = [n for n, line in enumerate(lines) if old in line]
        if len(at) != 1:
            raise ValueError(f"{old!r} is in {len(at)} lines")
        address = lines[at[0]].split(":")[0]
        lines[at[0]:at[0] + 1] = [f"{address}:\t{text}" for text in new.split("\n") if text]
    return "\n".join(lines) + "\n"


# (what, key, lines as objdump prints them, what is said of them:
# library_fixture.check_cases). Inserted lines share the address of the line
# they replace, so no branch here targets a line with others before it.
CASES = [
    # The shapes the compilers emit.
    ("GCC's zips of d registers", "aarch64", A64_F, None),
    ("GCC's zips of q registers", "aarch64", A64_D, None),
    ("GCC's bti c, paciasp and autiasp", "aarch64", A64_PAC_F, None),
    ("ARMv8.3's pacia x30, sp and retaa", "aarch64",
     edited(A64_PAC_F, ("paciasp", "pacia\tx30, sp"), ("autiasp", ""), ("76c:\tret", "retaa")), None),
    ("Clang's ldp and stp of w registers", "aarch64", A64_CLANG_F, None),
    ("GCC's canary through the GOT, checked by subs", "aarch64 canary", A64_SSP_F, None),
    ("Clang's canary at x29-8, checked by cmp", "aarch64 canary", A64_CLANG_SSP_D, None),
    ("Thumb-2's ldrd and pop {r4, pc}", "arm", ARM_F, None),
    ("Thumb-2's vldr, strd and ldr.w pc", "arm", ARM_D, None),
    ("ARM mode's bxeq lr, ldm and stm", "arm", ARM_CLANG_F, None),
    ("ARM mode's add r1, pc, r1 and addeq, popeq", "arm canary", ARM_CLANG_SSP_F, None),
    ("Thumb-2's add r2, pc, ldr [r2, r3] and eors", "arm canary", ARM_SSP_F, None),
    # Where the byte order shows: a word's low half stored alone.
    ("an element stored as halves, the low one from its word", "arm",
     edited(ARM_F, ("str\tr3, [sp, #16]", "strh\tr3, [sp, #16]\nldrh\tr12, [r0, #6]\nstrh\tr12, [sp, #18]")), None),
    ("a callee-saved register saved and restored", "aarch64",
     edited(A64_F, ("mov\tx1, x0", "str\tx19, [sp, #-16]!\nmov\tx19, x0\nmov\tx1, x0"),
            ("ldp\tx29, x30, [sp], #80", "ldp\tx29, x30, [sp], #80\nldr\tx19, [sp], #16")), None),
    ("d8 saved and restored, its upper half clobbered", "aarch64",
     edited(A64_F, ("mov\tx1, x0", "str\td8, [sp, #-16]!\nfmov\td8, d0\nmov\tx1, x0"),
            ("ldp\tx29, x30, [sp], #80", "ldp\tx29, x30, [sp], #80\nldr\td8, [sp], #16")), None),

    # An alignment hint holds only where the address is known to be such a
    # multiple: the matrix is aligned to its element, the frame to the stack
    # pointer's 8 bytes at a call; a word for ldrd, ldm and the VFP's loads.
    ("a GLdouble loaded by vld1 with the hint of its alignment", "arm",
     edited(ARM_D, ("vldr\td7, [r0]", "vld1.64\t{d7}, [r0 :64]")), None),
    ("a GLdouble loaded by vld1 with a hint of 16 bytes", "arm",
     edited(ARM_D, ("vldr\td7, [r0]", "vld1.64\t{d7}, [r0:128]")),
     "reads m+0x0 by an instruction that faults unless the address is a multiple of 16 bytes, and it is known"
     " to be a multiple of 8 only"),
    ("a GLfloat pair loaded by vld1 with a hint of 8 bytes", "arm",
     edited(ARM_F, ("ldr\tr1, [r0, #0]", "vld1.32\t{d16}, [r0 :64]\nldr\tr1, [r0, #0]")),
     "reads m+0x0 by an instruction that faults unless the address is a multiple of 8 bytes, and it is known"
     " to be a multiple of 4 only"),
    ("a GLdouble stored by vst1 with a hint of 16 bytes", "arm",
     edited(ARM_D, ("vstr\td7, [sp]", "vst1.64\t{d7}, [sp :128]")),
     "stores sp-0x88 by an instruction that faults unless the address is a multiple of 16 bytes, and it is known"
     " to be a multiple of 8 only"),
    ("a GLfloat pair loaded by ldrd off a word", "arm",
     edited(ARM_F, ("ldr\tr1, [r0, #0]", "add\tr12, r0, #2\nldrd\tr2, r3, [r12]\nldr\tr1, [r0, #0]")),
     "reads m+0x2 by an instruction that faults unless the address is a multiple of 4 bytes, and it is known"
     " to be a multiple of 2 only"),

    # An element from the wrong place, a zeroed lane, a constant.
    ("zip1's sources swapped", "aarch64", edited(A64_F, ("zip1\tv16.2s", "zip1\tv16.2s, v4.2s, v3.2s")),
     "element 0 holds bytes 16 to 19 of the matrix, not m[0]"),
    ("zip2 where zip1 goes", "aarch64", edited(A64_D, ("zip1\tv16.2d", "zip2\tv16.2d, v3.2d, v7.2d")),
     "element 0 holds bytes 8 to 15 of the matrix, not m[0]"),
    ("a lane zeroed", "aarch64", edited(A64_F, ("zip1\tv16.2s", "zip1\tv16.2s, v3.2s, v4.2s\nmov\tv16.s[1], wzr")),
     "element 1 holds bytes of c, not m[4]"),
    ("a d load where a q load goes: the upper half zeroed", "aarch64",
     edited(A64_D, ("ldp\tq3, q1, [x1]", "ldp\td3, d1, [x1]")), "element 4 holds bytes of c, not m[1]"),
    ("a w register's upper half zeroed", "aarch64",
     edited(A64_CLANG_SSP_D, ("ldp\tx10, x12, [x0]", "ldp\tw10, w12, [x0]")), "element 0 holds bytes"),
    ("an element from the wrong word", "arm", edited(ARM_F, ("ldr\tr3, [r0, #4]", "ldr\tr3, [r0, #8]")),
     "element 4 holds bytes 8 to 11 of the matrix, not m[1]"),
    ("a constant for an element", "arm", edited(ARM_F, ("ldr\tr3, [r0, #4]", "movs\tr3, #0")),
     "element 4 holds bytes of c, not m[1]"),
    ("ldrd's registers swapped", "arm", edited(ARM_F, ("ldrd\tr4, r2", "ldrd\tr2, r4, [r0, #52]\t@ 0x34")),
     "element 7 holds bytes 56 to 59 of the matrix, not m[13]"),
    ("the wrong half of q3", "arm", edited(ARM_D, ("vstr\td7, [sp]", "vstr\td6, [sp]")),
     "element 0 holds bytes of in, not m[0]"),

    # A byte of the frame as an element.
    ("the canary slot as an element", "aarch64", edited(A64_SSP_F, ("ldr\td5, [x1, #48]", "ldr\td5, [sp, #88]")),
     "holds bytes of canary"),
    ("the canary slot as an element", "arm", edited(ARM_SSP_F, ("ldr\tr3, [r0, #4]", "ldr\tr3, [sp, #68]")),
     "element 4 holds bytes of canary, not m[1]"),
    ("a slot never written as an element", "arm", edited(ARM_F, ("ldr\tr3, [r0, #4]", "ldr\tr3, [sp, #-4]")),
     "element 4 holds bytes of stale, not m[1]"),

    # Stores outside its frame.
    ("str d0 at the entry stack pointer", "aarch64", edited(A64_D, ("str\tq0, [sp, #128]", "str\td0, [sp, #144]")),
     "a store at sp+0x0 in its caller's frame"),
    ("a store at the entry stack pointer", "arm", edited(ARM_F, ("str\tr3, [sp, #60]", "str\tr3, [sp, #72]")),
     "a store at sp+0x0 in its caller's frame"),
    ("a store below the stack pointer", "aarch64", edited(A64_F, ("stp\td1, d0, [sp, #64]", "stp\td1, d0, [sp, #-16]")),
     "below the stack pointer"),
    ("a store just below the stack pointer", "aarch64",
     edited(A64_F, ("mov\tx29, sp", "mov\tx29, sp\nstr\tx0, [sp, #-8]")), "below the stack pointer"),
    ("a store just below the stack pointer", "arm", edited(ARM_F, ("mov\tr0, sp", "str\tr0, [sp, #-4]\nmov\tr0, sp")),
     "below the stack pointer"),
    ("x18 written", "aarch64", edited(A64_F, ("mov\tx29, sp", "mov\tx29, sp\nmov\tx18, x0")),
     "writes x18, which the ABI reserves"),
    ("a store into the matrix", "arm", edited(ARM_F, ("str\tr3, [sp, #16]", "str\tr3, [r0, #16]")),
     "a store into the matrix"),

    # Returns.
    ("the stack pointer 16 bytes off", "aarch64",
     edited(A64_F, ("ldp\tx29, x30, [sp], #80", "ldp\tx29, x30, [sp], #64")),
     "returns with the stack pointer at sp-0x10"),
    ("the stack pointer 16 bytes off on the null path", "arm",
     edited(ARM_CLANG_F, ("57c:\tbxeq\tlr", "subeq\tsp, sp, #16\nbxeq\tlr")),
     "returns with the stack pointer at sp-0x10"),
    ("the frame freed 16 bytes short: lr popped from the array", "arm",
     edited(ARM_CLANG_F, ("add\tsp, sp, #76\t@ 0x4c", "add\tsp, sp, #60")), "returns elsewhere than to its caller"),
    ("x19 not restored", "aarch64", edited(A64_F, ("mov\tx1, x0", "mov\tx19, x0\nmov\tx1, x0")),
     "returns with x19 not as it came in"),
    ("x29 not restored", "aarch64", edited(A64_CLANG_F, ("ldp\tx29, x30, [sp, #64]", "ldr\tx30, [sp, #72]")),
     "returns with x29 not as it came in"),
    ("d8 not restored", "aarch64", edited(A64_F, ("zip1\tv16.2s", "zip1\tv16.2s, v3.2s, v4.2s\nfmov\td8, d16")),
     "returns with 8 bytes of v8 not as it came in"),
    ("r4 not restored", "arm", edited(ARM_F, ("pop\t{r4, pc}", "pop\t{r5, pc}")), "returns with r4 not as it came in"),
    ("d8 not restored", "arm", edited(ARM_D, ("vldr\td7, [r0]", "vldr\td8, [r0]\nvldr\td7, [r0]")),
     "returns with q4 not as it came in"),
    ("x30 not restored", "aarch64", edited(A64_F, ("ldp\tx29, x30, [sp], #80", "ldr\tx29, [sp], #80")),
     "returns elsewhere than to its caller"),
    ("lr popped into a register but pc", "arm", edited(ARM_CLANG_F, ("bx\tlr", "bx\tr8")),
     "returns elsewhere than to its caller"),

    # Branches, the null test and the canary.
    ("a branch on a matrix byte", "arm",
     edited(ARM_F, ("ldr\tr3, [r0, #4]", "ldr\tr3, [r0, #4]\ncmp\tr3, #0\nbeq.n\t55e <__indirect_glLoadTransposeMatrixfARB+0x52>")),
     "decides on something other than the matrix's address"),
    ("a branch on a matrix byte", "aarch64",
     edited(A64_F, ("ldr\td5, [x1, #48]", "ldr\td5, [x1, #48]\nldr\tx2, [x1]\ncbz\tx2, 764 <__indirect_glLoadTransposeMatrixfARB+0x64>")),
     "decides on something other than the matrix's address"),
    ("cbz w0: 32 bits of the pointer", "aarch64",
     edited(A64_F, ("cbz\tx0", "cbz\tw0, 764 <__indirect_glLoadTransposeMatrixfARB+0x64>")),
     "decides on something other than the matrix's address"),
    ("cmp w0: 32 bits of the pointer", "aarch64",
     edited(A64_F, ("cbz\tx0", "cmp\tw0, #0x0\nb.eq\t764 <__indirect_glLoadTransposeMatrixfARB+0x64>")),
     "decides on something other than the matrix's address"),
    ("the pointer's low half, zero-extended", "aarch64",
     edited(A64_F, ("cbz\tx0", "mov\tw2, w0\ncbz\tx2, 764 <__indirect_glLoadTransposeMatrixfARB+0x64>")),
     "decides on something other than the matrix's address"),
    # vmov.i32 writes its immediate into every lane: the compare is with
    # 0x10000000, no null test.
    ("an address compared with a lane of vmov.i32's immediate", "arm",
     edited(ARM_F, ("cmp\tr0, #0", "vmov.i32\td0, #0x10000000\nvmov\tr1, r2, d0\ncmp\tr0, r2")),
     "decides on something other than the matrix's address"),
    ("a condition that tests no equality", "arm",
     edited(ARM_F, ("beq.n", "bls.n\t55e <__indirect_glLoadTransposeMatrixfARB+0x52>")), "a condition 'ls'"),
    ("the canary check's outcome reversed", "arm",
     edited(ARM_CLANG_SSP_F, ("addeq\tsp", "addne\tsp, sp, #76\t@ 0x4c")),
     "calls __stack_chk_fail with the stack pointer at sp-0x24, not aligned to 8 bytes"),
    ("the canary compared with zero", "aarch64",
     edited(A64_SSP_F, ("88c:\tldr\tx1, [x0]", "mov\tx1, #0x0")),
     "decides on something other than the matrix's address"),
    ("the canary's failure call where the check passes", "aarch64",
     edited(A64_SSP_F, ("b.ne\t8a4", "b.eq\t8a4 <__indirect_glLoadTransposeMatrixfARB+0x94>")),
     "calls __stack_chk_fail where no failed canary check leads"),
    ("the guard through the wrong GOT slot", "arm", edited(ARM_SSP_F, ("5f4:\t.word", ".word\t0x0000003c")),
     "which is neither the matrix nor its own frame"),
    ("adr: Thumb's pc or ARM's", "arm", edited(ARM_F, ("mov\tr0, sp", "add\tr0, pc, #8")),
     "reads pc in an operand shape that says neither"),

    # Reads outside the matrix, and addresses from data.
    ("a read past m[15]", "aarch64", edited(A64_F, ("ldr\td4, [x1, #56]", "ldr\td4, [x1, #60]")),
     "reads bytes 60 to 67 of the matrix, outside its 16 elements"),
    ("a read past m[15]", "arm", edited(ARM_F, ("ldr\tr3, [r0, #60]", "ldr\tr3, [r0, #64]")),
     "reads bytes 64 to 67 of the matrix, outside its 16 elements"),
    ("a read before m[0]", "arm", edited(ARM_F, ("ldr\tr1, [r0, #0]", "ldr\tr1, [r0, #-4]")),
     "reads bytes -4 to -1 of the matrix, outside its 16 elements"),
    ("an address formed from data", "aarch64",
     edited(A64_F, ("ldp\td3, d1, [x1]", "ldr\tx2, [x1]\nldp\td3, d1, [x2]")),
     "an address through x2, which holds data"),
    ("an address formed from data", "arm",
     edited(ARM_F, ("ldr\tr1, [r0, #0]", "ldr\tr1, [r0, #0]\nldr\tr1, [r1, #0]")),
     "an address through r1, which holds data"),
    # The state at the call, as the ABI gives it.
    ("aarch64: the frame 8 bytes off the ABI's alignment", "aarch64",
     edited(A64_F, ("stp\tx29, x30, [sp, #-80]!", "stp\tx29, x30, [sp, #-88]!"),
            ("ldp\tx29, x30, [sp], #80", "ldp\tx29, x30, [sp], #88")),
     "calls __indirect_glLoadMatrixf with the stack pointer at sp-0x58, not aligned to 16 bytes"),
    ("armhf: the frame 4 bytes short of the ABI's alignment", "arm",
     edited(ARM_F, ("sub\tsp, #64", "sub\tsp, #68\t@ 0x44"), ("add\tsp, #64", "add\tsp, #68\t@ 0x44")),
     "calls __indirect_glLoadMatrixf with the stack pointer at sp-0x4c, not aligned to 8 bytes"),
]


# The old check's cases (check_linkage_test's CASES for aarch64 and arm),
# each fault put into a whole entry point, as CASES: what the decoder
# refuses, what proof.py says of the records whatever the machine does, or
# what the machine says. The old check's passing shapes are the builds' shapes
# above: its aarch64 reference (cbz, stp, ldp d, zip1, bl, ldp, ret) is GCC's
# zips of d registers, its canary through the GOT is GCC's canary, its arm
# reference (cmp, beq.n, push, ldr, str, bl, pop {r4, pc}, bx lr) Thumb-2's
# ldrd, and its literal pool Thumb-2's add r2, pc with the canary.
T = "__indirect_glLoadTransposeMatrixfARB"
OLD_CHECK = [
    # The null test under the canary, however the compiler writes it: GCC
    # has emitted cbz r0 here as well as cmp r0, #0 and beq.n.
    ("the null test as cbz r0, under the canary", "arm canary",
     edited(ARM_SSP_F, ("cmp\tr0, #0", f"cbz\tr0, 5d2 <{T}+0x5e>"), ("beq.n\t5d2", "")), None),
    ("the null test as cmp r0, #0 and beq.n, under the canary", "arm canary", ARM_SSP_F, None),

    # What no decoder reads.
    ("a breakpoint", "aarch64", edited(A64_F, ("75c:", "brk\t#0x3e8\nldp\tx29, x30, [sp], #80")),
     (records.Unknown, "75c: brk #0x3e8: no aarch64 operation 'brk'")),

    # Branches and calls through a register, and loads into pc.
    ("a return through another register than x30", "aarch64", edited(A64_F, ("764:\tret", "ret\tx16")),
     "returns elsewhere than to its caller (764: ret x16)"),
    ("an indirect call", "aarch64", edited(A64_F, ("mov\tx29, sp", "mov\tx29, sp\nblr\tx16")),
     "an indirect call through x16 (70c: blr x16)"),
    ("a branch through another register than lr", "arm", edited(ARM_F, ("55e:\tbx", "bx\tr3")),
     "returns elsewhere than to its caller (55e: bx r3)"),
    ("a load into pc that is no return", "arm", edited(ARM_F, ("pop\t{r4, pc}", "pop\t{r4, lr}\nldr\tpc, [r3]")),
     "an address through r3, which holds data, not an address (55c: ldr pc, [r3])"),
    ("pc loaded from the array, not from the saved lr", "arm",
     edited(ARM_D, ("ldr.w\tpc, [sp], #4", "ldr.w\tpc, [sp, #-4]")),
     "returns elsewhere than to its caller (5f0: ldr.w pc, [sp, #-4])"),

    # The library's data: the canary's GOT slot and no other.
    ("another GOT slot on the same page", "aarch64",
     edited(A64_SSP_F, ("ldr\tx2, [x2, #4048]", "ldr\tx2, [x2, #4056]")),
     "reads 8 bytes at lib+0x1ffd8, which is neither the matrix nor its own frame (814: ldr x2, [x2, #4056])"),
    ("the page's address copied, then read through", "aarch64",
     edited(A64_SSP_F, ("ldr\tx2, [x2, #4048]", "mov\tx3, x2\nldr\tx2, [x3, #8]")),
     "reads 8 bytes at lib+0x1f008, which is neither the matrix nor its own frame (814: ldr x2, [x3, #8])"),

    # Addresses: a w register's, and a post-indexed base past the matrix.
    ("arm64's w register as an address", "aarch64", edited(A64_F, ("mov\tx1, x0", "mov\tw1, w0")),
     "an address through x1, which holds data, not an address (710: ldp d3, d1, [x1])"),
    ("a load past the matrix through a post-indexed pair", "aarch64",
     edited(A64_CLANG_F, ("ldp\tw10, w12, [x0]", "ldp\tw10, w12, [x0], #64\nldr\tw3, [x0]")),
     "reads bytes 64 to 67 of the matrix, outside its 16 elements (7bc: ldr w3, [x0])"),

    # The callee known by its address: a function of another name, or of
    # the core command's name where the library defines two.
    ("a local function __indirect_glLoadMatrixf$x called", "aarch64",
     edited(A64_F, ("bl\t8c0 <__indirect_glLoadMatrixf>", "bl\t700 <__indirect_glLoadMatrixf$x>")),
     "calls __indirect_glLoadMatrixf$x at 0x700, not its core command"),
    ("a second function of the core command's name called", "aarch64",
     edited(A64_F, ("bl\t8c0 <__indirect_glLoadMatrixf>", "bl\t700 <__indirect_glLoadMatrixf>"),
            ("768:\tnop",
     "bl\t8c0 <__indirect_glLoadMatrixf>")),
     "calls __indirect_glLoadMatrixf at 0x700, a name the library defines at 2 addresses"),

    # The return address signed: authenticated again before the return, by
    # the same key at the same stack pointer.
    ("the return address signed and returned through unauthenticated", "aarch64",
     edited(A64_PAC_F, ("autiasp", "")), "returns elsewhere than to its caller (76c: ret)"),
    ("the return address stripped of its signature, never authenticated", "aarch64",
     edited(A64_PAC_F, ("autiasp", "xpaclri")),
     "returns through its return address stripped of its signature (xpaclri), never authenticated (76c: ret)"),
    ("a stripped copy of the return address returned through", "aarch64",
     edited(A64_PAC_F, ("autiasp", "xpaclri\nmov\tx16, x30"), ("76c:\tret", "ret\tx16")),
     "returns through its return address stripped of its signature (xpaclri), never authenticated"),
    ("the return address authenticated by the other key", "aarch64",
     edited(A64_PAC_F, ("autiasp", "autibsp")), "authenticates x30 (key b)"),
    ("the return address returned through by the other key", "aarch64",
     edited(A64_PAC_F, ("autiasp", ""), ("76c:\tret", "retab")), "authenticates x30 (key b)"),
    ("another register signed in the return address's place", "aarch64",
     edited(A64_PAC_F, ("paciasp", "pacia\tx29, sp")), "pacia of x29 by sp"),
    ("the return address authenticated before it is loaded back", "aarch64",
     edited(A64_PAC_F, ("autiasp", ""), ("ldp\tx29, x30, [sp], #80", "autiasp\nldp\tx29, x30, [sp], #80")),
     "authenticates x30 (key a), which no pac of that key signed at this stack pointer"),
    ("the return address signed at another stack pointer", "aarch64",
     edited(A64_PAC_F, ("paciasp", ""), ("mov\tx29, sp", "paciasp\nmov\tx29, sp")),
     "authenticates x30 (key a), which no pac of that key signed at this stack pointer"),

    # A reserved register, which the machine would follow as any other.
    ("an element held in x18, the platform register", "aarch64",
     edited(A64_F, ("ldr\td5, [x1, #48]", "ldr\tx18, [x1, #48]\nfmov\td5, x18")),
     (proof, "writes x18, which the ABI reserves (720: ldr x18, [x1, #48])")),
]


def decode(key, lines):
    processor = key.split()[0]
    instructions = check_linkage.read_disassembly(lines, check_linkage.PROCESSORS[processor])
    return [check_linkage.DECODERS[processor].decode(ins, processor) for ins in instructions]


def run(key, lines, chains=None, collect=False):
    """LINES run on the machine under KEY's semantics; a key with "canary"
    after the processor's runs them as the entry point of a reference that
    checks a canary."""
    processor, *flags = key.split()
    core = re.search(r"<(__indirect_gl\w+Matrix[fd])[>$]", lines)[1]
    return library_fixture.run(check_linkage.DECODERS[processor].SEMANTICS[processor], processor, decode(key, lines),
                               core, 8 if core.endswith("d") else 4,
                               machine.Run(machine.Library(slots=SLOTS[processor]), collect=collect,
                                           needs_canary=("canary" in flags) or None,
                                           chains=[] if chains is None else chains))


# vmov of an immediate writes it into every element of its data type's
# width, and leaves the rest of the q register: (the line, the register,
# its bytes after).
VECTOR_IMMEDIATES = [
    ("vmov.i32\td0, #0x10000000", "q0", c(0, 0, 0, 0x10) * 2 + came_in("q0", 8, 16)),
    ("vmov.i16\td1, #4608\t@ 0x1200", "q0", came_in("q0", 0, 8) + c(0, 0x12) * 4),
    ("vmov.i8\tq1, #0xff", "q1", c(0xFF) * 16),
    ("vmov.i64\td4, #0xff00000000ff00ff", "q2", c(0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF) + came_in("q2", 8, 16)),
    ("vmov.i32\tq8, #0", "q8", c(0) * 16),
]


class MachineTest(unittest.TestCase):
    def test_the_frame_record_where_the_reference_keeps_one(self):
        """GCC's aarch64 code keeps a frame record at x29 across the call,
        as its reference does; without it a backtrace from the core command
        stops, or follows what x29 held."""
        for what, lines, expected in (
                ("as built", A64_F, None),
                ("x29 left as it came in", edited(A64_F, ("mov\tx29, sp", "nop")),
     "with x29 not the address of a frame"),
                ("x29 at the record's second word", edited(A64_F, ("mov\tx29, sp", "add\tx29, sp, #0x8")),
                 "with x29 not the address of a frame")):
            with self.subTest(what):
                if expected is None:
                    self.assertTrue(any("core call" in end for end, _ in run("aarch64", lines, chains=[(None, True, None)])))
                else:
                    with self.assertRaises(machine.Failed) as failed:
                        run("aarch64", lines, chains=[(None, True, None)])
                    self.assertIn(expected, str(failed.exception))
                    run("aarch64", lines, chains=[(None, False, None)])  # where the reference keeps none, neither need it

    def test_the_return_address_signed_where_the_reference_signs_it(self):
        """Where the reference keeps its return address signed during its
        calls (-mbranch-protection's paciasp), so must the entry point: one
        that drops paciasp and autiasp, or authenticates before the call,
        leaves an overflow free to replace the saved x30."""
        for reference, lines, expected in (
                (A64_PAC_F, A64_PAC_F, None),
                (A64_PAC_F, edited(A64_PAC_F, ("paciasp", ""), ("autiasp", "")), "return address not kept signed"),
                (A64_PAC_F, edited(A64_PAC_F, ("paciasp", "paciasp\nautiasp"), ("768:\tautiasp", "")),
                 "return address not kept signed"),
                (A64_PAC_F, edited(A64_PAC_F, ("mov\tx29, sp", "mov\tx29, sp\nxpaclri\nmov\tx16, x30")),
                 "return address not kept signed"),  # a stripped copy is one unsigned
                (A64_F, A64_F, None), (A64_F, A64_PAC_F, None)):  # a reference that signs nothing asks nothing
            with self.subTest(reference=reference is A64_PAC_F, expected=expected):
                chains = []
                run("aarch64", reference, chains=chains, collect=True)
                if expected is None:
                    self.assertTrue(any("core call" in end for end, _ in run("aarch64", lines, chains=chains)))
                else:
                    with self.assertRaises(machine.Failed) as failed:
                        run("aarch64", lines, chains=chains)
                    self.assertIn(expected, str(failed.exception))

    def test_a_vector_immediate_fills_every_element(self):
        for line, name, expected in VECTOR_IMMEDIATES:
            with self.subTest(line):
                instructions = check_linkage.read_disassembly(f"1000:\t{line}\n", check_linkage.PROCESSORS["arm"])
                decoded = [check_linkage.DECODERS["arm"].decode(ins, "arm") for ins in instructions]
                regs, _ = machine_x86_test.state_after("arm", decoded)
                self.assertEqual(regs[name], expected)

    def test_cases(self):
        library_fixture.check_cases(self, CASES, run, decode)

    def test_the_old_checks_cases(self):
        library_fixture.check_cases(self, OLD_CHECK, run, decode)

    # A word the code runs into (a literal pool's, or what objdump prints as
    # .inst where it names no instruction) fails; a word no path reaches,
    # after the last return, is as harmless as the literal pools after it.
    def test_a_data_word_the_code_runs_into(self):
        for key, lines in (("arm", edited(ARM_F, ("mov\tr0, sp", ".word\t0x00001a68\nmov\tr0, sp"))),
                           ("aarch64", edited(A64_F, ("mov\tx29, sp", ".inst\t0x00000000\nmov\tx29, sp")))):
            with self.subTest(key=key):
                with self.assertRaises(machine.Failed):
                    run(key, lines)


if __name__ == "__main__":
    unittest.main()
