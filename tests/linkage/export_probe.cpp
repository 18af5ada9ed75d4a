// SPDX-License-Identifier: MIT
// export_probe.cpp: the one exported function of the test-only shared
// library, reaching an entry point from inside it. This file and the core
// commands it is linked with are compiled without LTO, whatever the flags
// ask, so that LTO can neither inline an entry point into its caller nor a
// core command into an entry point: the library keeps the four entry points
// as functions of their own, each calling its core command, for
// check_linkage to read.

#include "indirect.h"
#include "minimal_core.h"

extern "C" __attribute__((visibility("default"))) void
indirect_probe_load_transpose(const GLdouble *row_major, GLdouble *current)
{
    __indirect_glLoadTransposeMatrixdARB(row_major);
    minimal_core_current_matrix(current);
}

extern "C" {
INDIRECT_HIDDEN void reference_glLoadTransposeMatrixfARB(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void reference_glLoadTransposeMatrixdARB(const GLdouble *m) noexcept;
INDIRECT_HIDDEN void reference_glMultTransposeMatrixfARB(const GLfloat *m) noexcept;
INDIRECT_HIDDEN void reference_glMultTransposeMatrixdARB(const GLdouble *m) noexcept;
}

namespace {
// Referred to from code that LTO does not see, every entry point and every
// reference stays in the library as a function, called or not.
[[gnu::used]] void (*const kept_f[])(const GLfloat *) noexcept = {
    __indirect_glLoadTransposeMatrixfARB, __indirect_glMultTransposeMatrixfARB,
    reference_glLoadTransposeMatrixfARB, reference_glMultTransposeMatrixfARB};
[[gnu::used]] void (*const kept_d[])(const GLdouble *) noexcept = {
    __indirect_glLoadTransposeMatrixdARB, __indirect_glMultTransposeMatrixdARB,
    reference_glLoadTransposeMatrixdARB, reference_glMultTransposeMatrixdARB};
} // namespace

// A local symbol that check_linkage looks for: whether the compiler
// optimised this library (-O1 and above), whatever flags or build type
// asked for it. Only optimised code must have the entry points' final shape.
#ifdef __OPTIMIZE__
[[gnu::used]] static const char indirect_probe_optimised = 1;
#endif
