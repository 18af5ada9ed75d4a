// SPDX-License-Identifier: MIT
// consumer.cpp: a shared library that uses an entry point internally and
// exports only its own function.

#include "indirect.h"
#include "minimal_core.h"

extern "C" __attribute__((visibility("default"))) double consumer_translated_x(double x)
{
    const GLdouble row_major[16] = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    __indirect_glLoadTransposeMatrixdARB(row_major);
    GLdouble current[16];
    minimal_core_current_matrix(current);
    return current[12];
}
