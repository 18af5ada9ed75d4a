/* SPDX-License-Identifier: MIT */
/* own_core_main.c: the unit linked with the consumer's own core commands
 * from an archive. Exit status 0 when each entry point reached its own core
 * command, once, with the transposed matrix. */

#include "own_core.h"

#include <stdio.h>

int own_core_calls[4];
GLdouble own_core_last[16];

int main(void)
{
    static const GLfloat f[16] = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    static const GLdouble d[16] = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    static const char *const names[4] = {"glLoadMatrixf", "glLoadMatrixd", "glMultMatrixf",
                                         "glMultMatrixd"};
    int failures = 0;
    int command;
    for (command = 0; command < 4; ++command) {
        switch (command) {
        case own_load_f:
            __indirect_glLoadTransposeMatrixfARB(f);
            break;
        case own_load_d:
            __indirect_glLoadTransposeMatrixdARB(d);
            break;
        case own_mult_f:
            __indirect_glMultTransposeMatrixfARB(f);
            break;
        default:
            __indirect_glMultTransposeMatrixdARB(d);
            break;
        }
        if (own_core_calls[command] != 1 || own_core_last[12] != 7 || own_core_last[13] != 8 ||
            own_core_last[14] != 9 || own_core_last[3] != 0) {
            printf("%s: called %d times, offsets %g %g %g\n", names[command],
                   own_core_calls[command], own_core_last[12], own_core_last[13],
                   own_core_last[14]);
            ++failures;
        }
    }
    if (failures == 0) {
        printf("each entry point called the consumer's own core command once\n");
    }
    return failures == 0 ? 0 : 1;
}
