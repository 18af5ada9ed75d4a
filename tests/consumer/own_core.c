/* SPDX-License-Identifier: MIT */
/* own_core.c: core matrix commands of the consumer's own, as the library
 * that takes the unit in brings them. Each counts its calls and keeps the
 * matrix it was given, in the program's own record (own_core.h): nothing
 * else here is defined, so that only the core commands can pull this object
 * out of its archive. */

#include "own_core.h"

static void keep_f(int command, const GLfloat *m)
{
    int k;
    ++own_core_calls[command];
    for (k = 0; k < 16; ++k) {
        own_core_last[k] = m[k];
    }
}

static void keep_d(int command, const GLdouble *m)
{
    int k;
    ++own_core_calls[command];
    for (k = 0; k < 16; ++k) {
        own_core_last[k] = m[k];
    }
}

void __indirect_glLoadMatrixf(const GLfloat *m)
{
    keep_f(own_load_f, m);
}

void __indirect_glLoadMatrixd(const GLdouble *m)
{
    keep_d(own_load_d, m);
}

void __indirect_glMultMatrixf(const GLfloat *m)
{
    keep_f(own_mult_f, m);
}

void __indirect_glMultMatrixd(const GLdouble *m)
{
    keep_d(own_mult_d, m);
}
