// SPDX-License-Identifier: MIT
// preserved_probe.cpp: what this build's compiler itself saves and restores,
// for check_linkage to hold each processor's table of preserved registers
// against. The first probe tells the compiler that it changes every general,
// floating-point and vector register that code may name, but the stack
// pointer, the frame pointer and the registers the ABI reserves; the
// compiler then saves and restores exactly those a caller keeps. The frame
// pointer, which no build lets code clobber under every flag, is the
// second's: taking its own frame's address, it sets one up (the file is
// compiled with a frame pointer), saving its caller's. Compiled without PIC
// too, so that the registers a PIC build keeps for the GOT (s390x's r12) may
// be clobbered; neither probe refers to anything, so the library needs no
// relocation for them.

// Eight registers of one prefix: "x0", "x1", ...
#define EIGHT(p, a, b, c, d, e, f, g, h) #p #a, #p #b, #p #c, #p #d, #p #e, #p #f, #p #g, #p #h

#if defined(__x86_64__)
#define CLOBBERS                                                                                   \
    "rax", "rbx", "rcx", "rdx", "rsi", "rdi", EIGHT(r, 8, 9, 10, 11, 12, 13, 14, 15),              \
        EIGHT(xmm, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(xmm, 8, 9, 10, 11, 12, 13, 14, 15)
#elif defined(__i386__)
#if defined(__SSE__)
#define CLOBBERS "eax", "ebx", "ecx", "edx", "esi", "edi", EIGHT(xmm, 0, 1, 2, 3, 4, 5, 6, 7)
#else
#define CLOBBERS "eax", "ebx", "ecx", "edx", "esi", "edi"
#endif
#elif defined(__aarch64__)
// x18 is the platform's; x29 the frame pointer.
#define CLOBBERS                                                                                   \
    EIGHT(x, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(x, 8, 9, 10, 11, 12, 13, 14, 15),                      \
        EIGHT(x, 16, 17, 19, 20, 21, 22, 23, 24), "x25", "x26", "x27", "x28", "x30",               \
        EIGHT(v, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(v, 8, 9, 10, 11, 12, 13, 14, 15),                  \
        EIGHT(v, 16, 17, 18, 19, 20, 21, 22, 23), EIGHT(v, 24, 25, 26, 27, 28, 29, 30, 31)
#elif defined(__arm__)
// The frame pointer is r7 in Thumb code, r11 in ARM code; the other one is
// clobbered. Only d0-d15 are there on every armhf processor.
#if defined(__thumb__)
#define OTHER_FRAME "r11"
#else
#define OTHER_FRAME "r7"
#endif
#define CLOBBERS                                                                                   \
    EIGHT(r, 0, 1, 2, 3, 4, 5, 6, 8), "r9", "r10", "r12", "lr", OTHER_FRAME,                       \
        EIGHT(d, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(d, 8, 9, 10, 11, 12, 13, 14, 15)
#elif defined(__powerpc__)
// r1 is the stack pointer, r2 and r13 reserved, r31 the frame pointer.
#if defined(__ALTIVEC__)
#define VECTORS                                                                                    \
    , EIGHT(v, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(v, 8, 9, 10, 11, 12, 13, 14, 15),                    \
        EIGHT(v, 16, 17, 18, 19, 20, 21, 22, 23), EIGHT(v, 24, 25, 26, 27, 28, 29, 30, 31)
#else
#define VECTORS
#endif
#define CLOBBERS                                                                                   \
    "r0", "r3", EIGHT(r, 4, 5, 6, 7, 8, 9, 10, 11), "r12",                                         \
        EIGHT(r, 14, 15, 16, 17, 18, 19, 20, 21), EIGHT(r, 22, 23, 24, 25, 26, 27, 28, 29), "r30", \
        EIGHT(fr, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(fr, 8, 9, 10, 11, 12, 13, 14, 15),                \
        EIGHT(fr, 16, 17, 18, 19, 20, 21, 22, 23), EIGHT(fr, 24, 25, 26, 27, 28, 29, 30, 31),      \
        "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7" VECTORS
#elif defined(__riscv)
// gp and tp are reserved, s0 the frame pointer.
#define CLOBBERS                                                                                   \
    "ra", "t0", "t1", "t2", "s1", EIGHT(a, 0, 1, 2, 3, 4, 5, 6, 7),                                \
        EIGHT(s, 2, 3, 4, 5, 6, 7, 8, 9), "s10", "s11", "t3", "t4", "t5", "t6",                    \
        EIGHT(ft, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(fs, 0, 1, 2, 3, 4, 5, 6, 7), "fs8", "fs9",        \
        "fs10", "fs11", EIGHT(fa, 0, 1, 2, 3, 4, 5, 6, 7), "ft8", "ft9", "ft10", "ft11"
#elif defined(__s390x__)
// r11 is the frame pointer, r15 the stack pointer.
#define CLOBBERS                                                                                   \
    EIGHT(r, 0, 1, 2, 3, 4, 5, 6, 7), "r8", "r9", "r10", "r12", "r13", "r14",                      \
        EIGHT(f, 0, 1, 2, 3, 4, 5, 6, 7), EIGHT(f, 8, 9, 10, 11, 12, 13, 14, 15)
#elif defined(__mips__)
// k0 and k1 are the kernel's, $28 (gp) the one GCC never lets code
// clobber, $29 the stack pointer, $30 the frame pointer.
#define CLOBBERS                                                                                   \
    EIGHT($, 1, 2, 3, 4, 5, 6, 7, 8), EIGHT($, 9, 10, 11, 12, 13, 14, 15, 16),                     \
        EIGHT($, 17, 18, 19, 20, 21, 22, 23, 24), "$25", "$31", EIGHT($f, 0, 1, 2, 3, 4, 5, 6, 7), \
        EIGHT($f, 8, 9, 10, 11, 12, 13, 14, 15), EIGHT($f, 16, 17, 18, 19, 20, 21, 22, 23),        \
        EIGHT($f, 24, 25, 26, 27, 28, 29, 30, 31)
#else
#error "no registers to clobber for this processor: add its list"
#endif

extern "C" {

[[gnu::used, gnu::noinline, gnu::visibility("hidden")]] void indirect_preserved_probe() noexcept
{
    asm volatile("" : : : CLOBBERS);
}

[[gnu::used, gnu::noinline, gnu::visibility("hidden")]] void indirect_frame_probe() noexcept
{
    asm volatile("" : : "r"(__builtin_frame_address(0)));
}

} // extern "C"
