// SPDX-License-Identifier: MIT
// indirect_transpose_matrix.cpp: the ARB_transpose_matrix commands on the
// indirect path, each a core matrix command given the transposed matrix.

#include "indirect.h"

#include <cstddef> // std::ptrdiff_t
#include <cstdint> // std::uint32_t, std::uint64_t

namespace {

// Elements are moved, never computed, and must not pass through anything
// that could change them: some FPUs alter a value on a plain load (the x87
// quiets a signalling NaN). How they move is the one thing in this file that
// depends on the processor. Every helper is always inlined, and the moves
// unroll themselves as templates, so that each entry point is straight-line
// code that fills the array and then makes one direct call, at any
// optimisation level. The source writes the array in ascending order; an
// optimising compiler may schedule the stores otherwise (GCC for PowerPC
// does), which the core command cannot see, as it reads the array only after
// the last store. Every helper is noexcept, as nothing here can throw: a call
// of a function that might would need a terminate handler, and with it the
// C++ runtime.

// Destination element k = 4i + j receives source element 4j + i. Only ever
// evaluated into a constexpr variable, so that it costs nothing even at -O0.
constexpr std::ptrdiff_t source_of(std::ptrdiff_t k)
{
    return 4 * (k % 4) + k / 4;
}

// SSE registers carry whatever bits they load, and shuffling whole rows in
// them takes about half the instructions of 16 separate moves. Each GLdouble
// lane below is filled from a scalar, though, and the compiler keeps a scalar
// where it does its floating point: only where that is SSE alone
// (__SSE2_MATH__ with an evaluation method of 0; -mfpmath=both makes it -1)
// can no element pass through the x87. On 32-bit x86 with SSE2 and GCC's
// default -mfpmath=387, an unoptimised build loads that scalar with fldl,
// which quiets a signalling NaN; there, as without SSE2, elements move as
// words.
#if defined(__SSE2__) && defined(__SSE2_MATH__) && __FLT_EVAL_METHOD__ == 0

#if !defined(__clang__) && __GNUC__ < 12
#error "the x86 moves need __builtin_shufflevector: GCC 12 or later, or Clang"
#endif

// The vectors are the compilers' own rather than <emmintrin.h>'s: its
// intrinsics are functions not declared as non-throwing, and calling one from
// a noexcept function would give that function a terminate handler and make
// the object need the C++ runtime, under any flags but -fno-exceptions.
typedef GLfloat floats4 __attribute__((vector_size(16), aligned(alignof(GLfloat)), may_alias));
typedef GLdouble doubles2 __attribute__((vector_size(16), aligned(alignof(GLdouble)), may_alias));

[[gnu::always_inline]] inline void transpose_4x4f(const GLfloat *src, GLfloat *dst) noexcept
{
    const floats4 row0 = *reinterpret_cast<const floats4 *>(src);
    const floats4 row1 = *reinterpret_cast<const floats4 *>(src + 4);
    const floats4 row2 = *reinterpret_cast<const floats4 *>(src + 8);
    const floats4 row3 = *reinterpret_cast<const floats4 *>(src + 12);
    const floats4 low01 = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);  // 0 4 1 5
    const floats4 low23 = __builtin_shufflevector(row2, row3, 0, 4, 1, 5);  // 8 12 9 13
    const floats4 high01 = __builtin_shufflevector(row0, row1, 2, 6, 3, 7); // 2 6 3 7
    const floats4 high23 = __builtin_shufflevector(row2, row3, 2, 6, 3, 7); // 10 14 11 15
    *reinterpret_cast<floats4 *>(dst) = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    *reinterpret_cast<floats4 *>(dst + 4) = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    *reinterpret_cast<floats4 *>(dst + 8) = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    *reinterpret_cast<floats4 *>(dst + 12) = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
}

// Moves destination elements K and K + 1, two loads into one register, then
// the pairs after them. The register is filled lane by lane: from a pair of
// elements at once, GCC would merge neighbouring pairs into wider loads and
// shuffles, which take more instructions.
template <std::ptrdiff_t K = 0>
[[gnu::always_inline]] inline void move_pairs(const GLdouble *src, GLdouble *dst) noexcept
{
    constexpr std::ptrdiff_t first = source_of(K);
    constexpr std::ptrdiff_t second = source_of(K + 1);
    doubles2 pair = {src[first], 0};
    pair[1] = src[second];
    *reinterpret_cast<doubles2 *>(dst + K) = pair;
    if constexpr (K + 2 < 16) {
        move_pairs<K + 2>(src, dst);
    }
}

[[gnu::always_inline]] inline void transpose_4x4d(const GLdouble *src, GLdouble *dst) noexcept
{
    move_pairs(src, dst);
}

#else

// Elsewhere an element travels as a word of its own width, so it is never
// loaded as a number. may_alias lets a word read and write the elements.
using word32 [[gnu::may_alias]] = std::uint32_t;

#if defined(__powerpc__) && !defined(__powerpc64__) && !defined(_SOFT_FLOAT)
// 32-bit PowerPC has no 64-bit integer register, so a word would take two
// loads and two stores; its lfd and stfd copy all 64 bits untouched (they
// neither round nor quiet a NaN), so here an element moves as itself.
using word64 = GLdouble;
#else
using word64 [[gnu::may_alias]] = std::uint64_t;
#endif

static_assert(sizeof(word32) == sizeof(GLfloat) && sizeof(word64) == sizeof(GLdouble));

// Moves destination element K, then the elements after it.
template <std::ptrdiff_t K = 0, typename Word>
[[gnu::always_inline]] inline void move_words(const Word *src, Word *dst) noexcept
{
    constexpr std::ptrdiff_t from = source_of(K);
    dst[K] = src[from];
    if constexpr (K + 1 < 16) {
        move_words<K + 1>(src, dst);
    }
}

[[gnu::always_inline]] inline void transpose_4x4f(const GLfloat *src, GLfloat *dst) noexcept
{
    move_words(reinterpret_cast<const word32 *>(src), reinterpret_cast<word32 *>(dst));
}

[[gnu::always_inline]] inline void transpose_4x4d(const GLdouble *src, GLdouble *dst) noexcept
{
    move_words(reinterpret_cast<const word64 *>(src), reinterpret_cast<word64 *>(dst));
}

#endif

// The core command is a template argument so that its call is direct even
// when this is not inlined.
template <typename T, void (*transpose)(const T *, T *) noexcept, void (*core)(const T *) noexcept>
[[gnu::always_inline]] inline void issue_transposed(const T *m) noexcept
{
    if (m == nullptr) {
        return;
    }
    T column_major[16];
    transpose(m, column_major);
    core(column_major);
}

} // namespace

extern "C" {

void __indirect_glLoadTransposeMatrixfARB(const GLfloat *m) noexcept
{
    issue_transposed<GLfloat, transpose_4x4f, __indirect_glLoadMatrixf>(m);
}

void __indirect_glLoadTransposeMatrixdARB(const GLdouble *m) noexcept
{
    issue_transposed<GLdouble, transpose_4x4d, __indirect_glLoadMatrixd>(m);
}

void __indirect_glMultTransposeMatrixfARB(const GLfloat *m) noexcept
{
    issue_transposed<GLfloat, transpose_4x4f, __indirect_glMultMatrixf>(m);
}

void __indirect_glMultTransposeMatrixdARB(const GLdouble *m) noexcept
{
    issue_transposed<GLdouble, transpose_4x4d, __indirect_glMultMatrixd>(m);
}

} // extern "C"
