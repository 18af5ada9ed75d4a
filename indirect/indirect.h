/* SPDX-License-Identifier: MIT */
/*
 * indirect.h: the library's indirect-rendering commands, as its own units
 * see them.
 *
 * Every function declared here is library-internal. Each carries hidden
 * visibility on its declaration, so calls between them bind directly when
 * the library is linked, whatever flags a unit is compiled with, and the
 * library never exports them. The header is plain C and usable from C++.
 *
 * Matrices are 16 contiguous elements. Row-major: element 4r + c holds row
 * r, column c. Column-major, the form OpenGL's core commands take: element
 * 4c + r holds row r, column c.
 */
#ifndef INDIRECT_INDIRECT_H
#define INDIRECT_INDIRECT_H

#include <float.h> /* FLT_RADIX, FLT_MANT_DIG, DBL_MANT_DIG, ... */

typedef float GLfloat;   /* IEEE 754 binary32 */
typedef double GLdouble; /* IEEE 754 binary64 */

/* A compile-time check in every language the header serves. C99 has no
 * static assertion: there a false condition makes an array type of size -1,
 * which ISO C forbids, named after the line so that each check has a
 * typedef of its own (through one more macro, so that __LINE__ is expanded
 * before it is pasted). */
#ifdef __cplusplus
#define INDIRECT_STATIC_ASSERT(condition, message) static_assert(condition, message)
#define INDIRECT_NOEXCEPT noexcept
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define INDIRECT_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#define INDIRECT_NOEXCEPT
#else
#define INDIRECT_STATIC_ASSERT(condition, message) INDIRECT_STATIC_ASSERT_AT(__LINE__, condition)
#define INDIRECT_STATIC_ASSERT_AT(line, condition) INDIRECT_STATIC_ASSERT_TYPEDEF(line, condition)
#define INDIRECT_STATIC_ASSERT_TYPEDEF(line, condition)                                            \
    typedef char indirect_static_assert_##line[(condition) ? 1 : -1]
#define INDIRECT_NOEXCEPT
#endif

/* Radix, width, precision and exponent range together pin down the IEEE 754
 * binary formats. */
INDIRECT_STATIC_ASSERT(FLT_RADIX == 2, "GLfloat and GLdouble must be binary");
INDIRECT_STATIC_ASSERT(sizeof(GLfloat) == 4 && FLT_MANT_DIG == 24 && FLT_MAX_EXP == 128 &&
                           FLT_MIN_EXP == -125,
                       "GLfloat must be IEEE 754 binary32");
INDIRECT_STATIC_ASSERT(sizeof(GLdouble) == 8 && DBL_MANT_DIG == 53 && DBL_MAX_EXP == 1024 &&
                           DBL_MIN_EXP == -1021,
                       "GLdouble must be IEEE 754 binary64");

#if defined(__GNUC__) || defined(__clang__)
#define INDIRECT_HIDDEN __attribute__((visibility("hidden")))
#else
#error "indirect.h needs a compiler that can give a declaration hidden visibility"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Core matrix commands, defined by another unit of the library. Each takes a
 * column-major matrix, reads its 16 elements during the call only, and keeps
 * no pointer to them. */

/* glLoadMatrixf: replaces the current matrix with m. */
INDIRECT_HIDDEN void __indirect_glLoadMatrixf(const GLfloat *m) INDIRECT_NOEXCEPT;
/* glLoadMatrixd: replaces the current matrix with m. */
INDIRECT_HIDDEN void __indirect_glLoadMatrixd(const GLdouble *m) INDIRECT_NOEXCEPT;
/* glMultMatrixf: multiplies the current matrix by m on the right. */
INDIRECT_HIDDEN void __indirect_glMultMatrixf(const GLfloat *m) INDIRECT_NOEXCEPT;
/* glMultMatrixd: multiplies the current matrix by m on the right. */
INDIRECT_HIDDEN void __indirect_glMultMatrixd(const GLdouble *m) INDIRECT_NOEXCEPT;

/* ARB_transpose_matrix commands (indirect_transpose_matrix).
 *
 * Each takes m, 16 row-major elements, copies them bit for bit into a
 * column-major array on its own stack and calls its core command once, with
 * that array only. It never converts, rounds or writes an element, never
 * allocates, keeps nothing after it returns and never throws. A null m is an
 * erroneous command and is ignored: nothing is read and no core command is
 * called. */

/* Calls __indirect_glLoadMatrixf with the transpose of m. */
INDIRECT_HIDDEN void __indirect_glLoadTransposeMatrixfARB(const GLfloat *m) INDIRECT_NOEXCEPT;
/* Calls __indirect_glLoadMatrixd with the transpose of m. */
INDIRECT_HIDDEN void __indirect_glLoadTransposeMatrixdARB(const GLdouble *m) INDIRECT_NOEXCEPT;
/* Calls __indirect_glMultMatrixf with the transpose of m. */
INDIRECT_HIDDEN void __indirect_glMultTransposeMatrixfARB(const GLfloat *m) INDIRECT_NOEXCEPT;
/* Calls __indirect_glMultMatrixd with the transpose of m. */
INDIRECT_HIDDEN void __indirect_glMultTransposeMatrixdARB(const GLdouble *m) INDIRECT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* INDIRECT_INDIRECT_H */
