// indirect_transpose_matrix.cpp: the ARB_transpose_matrix commands on the
// indirect path, each a core matrix command given the transposed matrix.

#include "indirect.h"

#include <array>   // std::array
#include <cstdint> // std::uint32_t, std::uint64_t

#if defined(__SSE2__)
#include <emmintrin.h> // SSE2 loads, stores and shuffles
#endif

namespace {

// Elements are moved, never computed, and must not pass through anything
// that could change them: some FPUs alter a value on a plain load (the x87
// quiets a signalling NaN). How they move is the one thing in this file that
// depends on the processor. Every helper is always inlined, so that each
// entry point is straight-line code that writes the array in ascending order
// and then makes one direct call.

#if defined(__SSE2__)

// SSE registers carry whatever bits they load, and shuffling whole rows in
// them takes about half the instructions of 16 separate moves.
[[gnu::always_inline]] inline void transpose_4x4f(const GLfloat *src, GLfloat *dst)
{
    const __m128 row0 = _mm_loadu_ps(src);
    const __m128 row1 = _mm_loadu_ps(src + 4);
    const __m128 row2 = _mm_loadu_ps(src + 8);
    const __m128 row3 = _mm_loadu_ps(src + 12);
    const __m128 low01 = _mm_unpacklo_ps(row0, row1);  // 0 4 1 5
    const __m128 low23 = _mm_unpacklo_ps(row2, row3);  // 8 12 9 13
    const __m128 high01 = _mm_unpackhi_ps(row0, row1); // 2 6 3 7
    const __m128 high23 = _mm_unpackhi_ps(row2, row3); // 10 14 11 15
    _mm_storeu_ps(dst, _mm_movelh_ps(low01, low23));
    _mm_storeu_ps(dst + 4, _mm_movehl_ps(low23, low01));
    _mm_storeu_ps(dst + 8, _mm_movelh_ps(high01, high23));
    _mm_storeu_ps(dst + 12, _mm_movehl_ps(high23, high01));
}

// Each pair of destination elements is two loads into one register.
[[gnu::always_inline]] inline void transpose_4x4d(const GLdouble *src, GLdouble *dst)
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 2
        for (int j = 0; j < 4; j += 2) {
            const __m128d pair =
                _mm_loadh_pd(_mm_load_sd(src + (4 * j + i)), src + (4 * j + 4 + i));
            _mm_storeu_pd(dst + (4 * i + j), pair);
        }
    }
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

template <typename Word>
[[gnu::always_inline]] inline void transpose_4x4(const Word *src, Word *dst)
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            dst[4 * i + j] = src[4 * j + i];
        }
    }
}

[[gnu::always_inline]] inline void transpose_4x4f(const GLfloat *src, GLfloat *dst)
{
    transpose_4x4(reinterpret_cast<const word32 *>(src), reinterpret_cast<word32 *>(dst));
}

[[gnu::always_inline]] inline void transpose_4x4d(const GLdouble *src, GLdouble *dst)
{
    transpose_4x4(reinterpret_cast<const word64 *>(src), reinterpret_cast<word64 *>(dst));
}

#endif

// The core command is a template argument so that its call is direct even
// when this is not inlined.
template <typename T, void (*transpose)(const T *, T *), void (*core)(const T *) noexcept>
[[gnu::always_inline]] inline void issue_transposed(const T *m) noexcept
{
    if (m == nullptr) {
        return;
    }
    std::array<T, 16> column_major;
    transpose(m, column_major.data());
    core(column_major.data());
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
