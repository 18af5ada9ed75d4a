// linkage_reference.cpp: what an entry point's code would be with nothing of
// the unit's own, for check_linkage to measure the entry points against. It
// is compiled into the same test library with the same flags, so that what
// those flags add (a stack protector's canary and its call, a GOT pointer,
// padding, probes) shows in it too.

#include "indirect.h"

// The transposition as 16 plain element copies, in the order the unit writes
// them, a null test and one call of the core command.
#define INDIRECT_REFERENCE(name, T, core)                                                        \
    extern "C" INDIRECT_HIDDEN void name(const T *m) noexcept                                   \
    {                                                                                            \
        if (m == nullptr) {                                                                      \
            return;                                                                              \
        }                                                                                        \
        T a[16];                                                                                 \
        a[0] = m[0], a[1] = m[4], a[2] = m[8], a[3] = m[12];                                     \
        a[4] = m[1], a[5] = m[5], a[6] = m[9], a[7] = m[13];                                     \
        a[8] = m[2], a[9] = m[6], a[10] = m[10], a[11] = m[14];                                  \
        a[12] = m[3], a[13] = m[7], a[14] = m[11], a[15] = m[15];                                \
        core(a);                                                                                 \
    }

INDIRECT_REFERENCE(reference_glLoadTransposeMatrixfARB, GLfloat, __indirect_glLoadMatrixf)
INDIRECT_REFERENCE(reference_glLoadTransposeMatrixdARB, GLdouble, __indirect_glLoadMatrixd)
INDIRECT_REFERENCE(reference_glMultTransposeMatrixfARB, GLfloat, __indirect_glMultMatrixf)
INDIRECT_REFERENCE(reference_glMultTransposeMatrixdARB, GLdouble, __indirect_glMultMatrixd)
