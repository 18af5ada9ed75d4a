/* SPDX-License-Identifier: MIT */
/*
 * minimal_core.h: the library's minimal core matrix commands.
 *
 * A small, real implementation of __indirect_glLoadMatrix{f,d} and
 * __indirect_glMultMatrix{f,d} (declared in indirect.h) for builds that do
 * not link the full core: each thread has its own current matrix, the
 * identity when the thread starts, kept in GLdouble, and the matrix that its
 * latest command of each element type was given. Linking the real core
 * commands instead needs no change to any caller.
 */
#ifndef MINIMAL_CORE_MINIMAL_CORE_H
#define MINIMAL_CORE_MINIMAL_CORE_H

#include "indirect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the calling thread's current matrix, column-major, into the 16
 * elements at out. Changes nothing. */
INDIRECT_HIDDEN void minimal_core_current_matrix(GLdouble *out) INDIRECT_NOEXCEPT;

/* Copies, bit for bit, the matrix that the calling thread's latest
 * __indirect_glLoadMatrixf or __indirect_glMultMatrixf was given into the 16
 * elements at out; zeros before the first. Changes nothing. */
INDIRECT_HIDDEN void minimal_core_last_argumentf(GLfloat *out) INDIRECT_NOEXCEPT;

/* Copies, bit for bit, the matrix that the calling thread's latest
 * __indirect_glLoadMatrixd or __indirect_glMultMatrixd was given into the 16
 * elements at out; zeros before the first. Changes nothing. */
INDIRECT_HIDDEN void minimal_core_last_argumentd(GLdouble *out) INDIRECT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* MINIMAL_CORE_MINIMAL_CORE_H */
