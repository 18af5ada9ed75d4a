/* SPDX-License-Identifier: MIT */
/* consumer.c: a C11 program using the library: it issues one entry point
 * and reads the current matrix back. Exit status 0 when the row-major
 * translation arrived as one. */

#include "indirect.h"
#include "minimal_core.h"

#include <stdio.h>

int main(void)
{
    static const GLfloat row_major[16] = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    GLdouble current[16];
    __indirect_glLoadTransposeMatrixfARB(row_major);
    minimal_core_current_matrix(current);
    printf("translation through the C consumer: %g %g %g\n", current[12], current[13], current[14]);
    return current[12] == 7 && current[13] == 8 && current[14] == 9 ? 0 : 1;
}
