// export_probe.cpp: the one exported function of the test-only shared
// library, reaching an entry point from inside it.

#include "indirect.h"
#include "minimal_core.h"

extern "C" __attribute__((visibility("default"))) void
indirect_probe_load_transpose(const GLdouble *row_major, GLdouble *current)
{
    __indirect_glLoadTransposeMatrixdARB(row_major);
    minimal_core_current_matrix(current);
}

// A local symbol that check_linkage looks for: whether the compiler
// optimised this library (-O1 and above), whatever flags or build type
// asked for it. Only optimised code must have the entry points' final shape.
#ifdef __OPTIMIZE__
[[gnu::used]] static const char indirect_probe_optimised = 1;
#endif
