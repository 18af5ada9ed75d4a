/* SPDX-License-Identifier: MIT */
/* c_header_test.c: indirect.h compiled as C, and all four entry points
 * called from C through the minimal core commands. */

#include "indirect.h"
#include "minimal_core.h"

#include <stdio.h>

/* Issues the four entry points in turn on one thread and checks the current matrix after each. A
   Mult adds its offsets to those the preceding Load left, so the order of calls fixes the expected
   numbers. Each mismatch counts 1 towards a nonzero exit status. */
static int expect_offsets(const char *command, GLdouble x, GLdouble y, GLdouble z)
{
    GLdouble current[16];
    minimal_core_current_matrix(current);
    /* Column-major offsets sit at 12 to 14; an untransposed matrix would have x at 3. */
    if (current[12] != x || current[13] != y || current[14] != z || current[3] != 0) {
        fprintf(stderr, "%s: offsets %g %g %g, expected %g %g %g\n", command, current[12],
                current[13], current[14], x, y, z);
        return 1;
    }
    return 0;
}

int main(void)
{
    static const GLfloat translate_f[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    static const GLdouble translate_d[16] = {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    int failures = 0;

    __indirect_glLoadTransposeMatrixfARB(translate_f);
    failures += expect_offsets("LoadTransposeMatrixfARB", 1, 2, 3);
    __indirect_glMultTransposeMatrixdARB(translate_d);
    /* Added to the loaded 1, 2, 3: 1+4, 2+5, 3+6. */
    failures += expect_offsets("MultTransposeMatrixdARB", 5, 7, 9);
    __indirect_glLoadTransposeMatrixdARB(translate_d);
    failures += expect_offsets("LoadTransposeMatrixdARB", 4, 5, 6);
    __indirect_glMultTransposeMatrixfARB(translate_f);
    failures += expect_offsets("MultTransposeMatrixfARB", 5, 7, 9);

    printf("%d passed, %d failed\n", 4 - failures, failures);
    return failures == 0 ? 0 : 1;
}
