/* own_core.c: core matrix commands of the consumer's own, as the library
 * that takes the unit in brings them. Each counts its calls and keeps the
 * matrix it was given, in the program's own record (own_core.h): nothing
 * else here is defined, so that only the core commands can pull this object
 * out of its archive. */

#include "own_core.h"

static void keep(int command, const GLfloat *f, const GLdouble *d)
{
    int k;
    ++own_core_calls[command];
    for (k = 0; k < 16; ++k) {
        own_core_last[k] = f != NULL ? (GLdouble)f[k] : d[k];
    }
}

void __indirect_glLoadMatrixf(const GLfloat *m)
{
    keep(own_load_f, m, NULL);
}

void __indirect_glLoadMatrixd(const GLdouble *m)
{
    keep(own_load_d, NULL, m);
}

void __indirect_glMultMatrixf(const GLfloat *m)
{
    keep(own_mult_f, m, NULL);
}

void __indirect_glMultMatrixd(const GLdouble *m)
{
    keep(own_mult_d, NULL, m);
}
