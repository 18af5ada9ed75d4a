// indirect_transpose_matrix.cpp: the ARB_transpose_matrix commands on the
// indirect path, each a core matrix command given the transposed matrix.

#include "indirect.h"

#include <cstddef> // std::ptrdiff_t
#include <cstdint> // std::uint32_t, std::uint64_t

#if defined(__SSE2__)
#include <emmintrin.h> // SSE2 loads, stores and shuffles
#endif

namespace {

// Elements are moved, never computed, and must not pass through anything
// that could change them: some FPUs alter a value on a plain load (the x87
// quiets a signalling NaN). How they move is the one thing in this file that
// depends on the processor. Every helper is always inlined, and the moves
// unroll themselves as templates, so that each entry point is straight-line
// code that writes the array in ascending order and then makes one direct
// call, at any optimisation level.

// Destination element k = 4i + j receives source element 4j + i. Only ever
// evaluated into a constexpr variable, so that it costs nothing even at -O0.
constexpr std::ptrdiff_t source_of(std::ptrdiff_t k)
{
    return 4 * (k % 4) + k / 4;
}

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

// Moves destination elements K and K + 1, two loads into one register, then
// the pairs after them.
template <std::ptrdiff_t K = 0>
[[gnu::always_inline]] inline void move_pairs(const GLdouble *src, GLdouble *dst)
{
    constexpr std::ptrdiff_t first = source_of(K);
    constexpr std::ptrdiff_t second = source_of(K + 1);
    _mm_storeu_pd(dst + K, _mm_loadh_pd(_mm_load_sd(src + first), src + second));
    if constexpr (K + 2 < 16) {
        move_pairs<K + 2>(src, dst);
    }
}

[[gnu::always_inline]] inline void transpose_4x4d(const GLdouble *src, GLdouble *dst)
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
[[gnu::always_inline]] inline void move_words(const Word *src, Word *dst)
{
    constexpr std::ptrdiff_t from = source_of(K);
    dst[K] = src[from];
    if constexpr (K + 1 < 16) {
        move_words<K + 1>(src, dst);
    }
}

[[gnu::always_inline]] inline void transpose_4x4f(const GLfloat *src, GLfloat *dst)
{
    move_words(reinterpret_cast<const word32 *>(src), reinterpret_cast<word32 *>(dst));
}

[[gnu::always_inline]] inline void transpose_4x4d(const GLdouble *src, GLdouble *dst)
{
    move_words(reinterpret_cast<const word64 *>(src), reinterpret_cast<word64 *>(dst));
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
