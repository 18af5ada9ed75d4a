// SPDX-License-Identifier: MIT
// linkage_reference.cpp: what an entry point's code would be with nothing of
// the unit's own, for check_linkage to measure the entry points against. It
// is compiled into the same test library with the same flags, so that what
// those flags add (a stack protector's canary and its call, a GOT pointer,
// a frame pointer, padding, probes) shows in it too.

#include "indirect.h"

#include <cstdint> // std::uint32_t, std::uint64_t

// What check_linkage takes the address of an element to be a multiple of
// (the matrix's, and the core command's array's): its size, 4 and 8, but on
// i686, whose ABI aligns a double to 4 (scalar_align in x86.py's
// semantics). A processor whose ABI aligns a scalar to less than its size
// stops here.
static_assert(alignof(GLfloat) == 4, "a GLfloat aligned to less than its size");
#if defined(__i386__)
static_assert(alignof(GLdouble) == 4, "i686's GLdouble aligned otherwise than to 4");
#else
static_assert(alignof(GLdouble) == 8, "a GLdouble aligned to less than its size");
#endif

namespace {
// A GLfloat moves as a 32-bit word, as the unit moves it on every processor
// but x86: copied as a number, it would travel through floating-point
// registers and leave free the integer registers that the unit needs.
using word32 [[gnu::may_alias]] = std::uint32_t;

// A GLdouble moves as itself, but where the compiler keeps a double on the
// x87 (32-bit x86 without SSE2's arithmetic), which loads it with fldl and
// quiets a signalling NaN on the way: there it moves as a 64-bit word, so
// that the reference, like the unit, hands the core command the bits it read.
#if defined(__i386__) && !defined(__SSE2_MATH__)
using word64 [[gnu::may_alias]] = std::uint64_t;
#else
using word64 = GLdouble;
#endif

// The transposition as 16 plain element copies, in the order the unit writes
// them, a null test and one call of the core command; inlined into each
// reference as the unit's routines are into each entry point.
template <typename T, typename Word, void (*core)(const T *) noexcept>
[[gnu::always_inline]] inline void issue_copied(const T *m) noexcept
{
    if (m == nullptr) {
        return;
    }
    const auto *w = reinterpret_cast<const Word *>(m);
    Word a[16];
    a[0] = w[0], a[1] = w[4], a[2] = w[8], a[3] = w[12];
    a[4] = w[1], a[5] = w[5], a[6] = w[9], a[7] = w[13];
    a[8] = w[2], a[9] = w[6], a[10] = w[10], a[11] = w[14];
    a[12] = w[3], a[13] = w[7], a[14] = w[11], a[15] = w[15];
    core(reinterpret_cast<const T *>(a));
}
} // namespace

extern "C" {

INDIRECT_HIDDEN void reference_glLoadTransposeMatrixfARB(const GLfloat *m) noexcept
{
    issue_copied<GLfloat, word32, __indirect_glLoadMatrixf>(m);
}

INDIRECT_HIDDEN void reference_glLoadTransposeMatrixdARB(const GLdouble *m) noexcept
{
    issue_copied<GLdouble, word64, __indirect_glLoadMatrixd>(m);
}

INDIRECT_HIDDEN void reference_glMultTransposeMatrixfARB(const GLfloat *m) noexcept
{
    issue_copied<GLfloat, word32, __indirect_glMultMatrixf>(m);
}

INDIRECT_HIDDEN void reference_glMultTransposeMatrixdARB(const GLdouble *m) noexcept
{
    issue_copied<GLdouble, word64, __indirect_glMultMatrixd>(m);
}

} // extern "C"
