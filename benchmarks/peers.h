// SPDX-License-Identifier: MIT
// peers.h: what the entry points are measured against, each calling the
// same core command with a 16-element stack array:
//   copy_*: copies the elements untransposed (the floor: the same bytes
//           moved, the same call);
//   glm_*:  glm::transpose of a matrix made from the array;
//   loop_*: the transposition as a plain nested loop with `=`.
#ifndef BENCHMARKS_PEERS_H
#define BENCHMARKS_PEERS_H

#include "indirect.h"

extern "C" {
INDIRECT_HIDDEN void copy_LoadMatrixf(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void copy_LoadMatrixd(const GLdouble *m) noexcept;
INDIRECT_HIDDEN void copy_MultMatrixf(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void copy_MultMatrixd(const GLdouble *m) noexcept;
INDIRECT_HIDDEN void glm_LoadTransposeMatrixf(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void glm_LoadTransposeMatrixd(const GLdouble *m) noexcept;
INDIRECT_HIDDEN void glm_MultTransposeMatrixf(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void glm_MultTransposeMatrixd(const GLdouble *m) noexcept;
INDIRECT_HIDDEN void loop_LoadTransposeMatrixf(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void loop_LoadTransposeMatrixd(const GLdouble *m) noexcept;
INDIRECT_HIDDEN void loop_MultTransposeMatrixf(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void loop_MultTransposeMatrixd(const GLdouble *m) noexcept;
}

#endif // BENCHMARKS_PEERS_H
