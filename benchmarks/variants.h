// SPDX-License-Identifier: MIT
// variants.h: every measured function by its symbol name, grouped with the
// entry point it is compared with.
#ifndef BENCHMARKS_VARIANTS_H
#define BENCHMARKS_VARIANTS_H

#include "indirect.h"
#include "peers.h"

#include <array>

// Tables pairing each measured function with its symbol name, so that a benchmark can look one up
// by text or walk them all. Position carries meaning: index 1 of a group is the floor by which the
// ratio report divides, and index 0 labels its row. GLfloat and GLdouble functions differ in
// pointer type, so they sit in separate tables and a user has to go through both.
template <typename T> struct Named {
    const char *name;
    void (*call)(const T *) noexcept;
};

// The entry point, the floor, GLM and the plain loop.
template <typename T> using Group = std::array<Named<T>, 4>;

// Stringizing takes the argument unexpanded, so the name is the identifier as written and cannot
// drift from the pointer beside it.
#define INDIRECT_NAMED(function)                                                                   \
    {                                                                                              \
#function, function                                                                        \
    }

inline constexpr std::array<Group<GLfloat>, 2> kFloatGroups = {{
    {{INDIRECT_NAMED(__indirect_glLoadTransposeMatrixfARB), INDIRECT_NAMED(copy_LoadMatrixf),
      INDIRECT_NAMED(glm_LoadTransposeMatrixf), INDIRECT_NAMED(loop_LoadTransposeMatrixf)}},
    {{INDIRECT_NAMED(__indirect_glMultTransposeMatrixfARB), INDIRECT_NAMED(copy_MultMatrixf),
      INDIRECT_NAMED(glm_MultTransposeMatrixf), INDIRECT_NAMED(loop_MultTransposeMatrixf)}},
}};

inline constexpr std::array<Group<GLdouble>, 2> kDoubleGroups = {{
    {{INDIRECT_NAMED(__indirect_glLoadTransposeMatrixdARB), INDIRECT_NAMED(copy_LoadMatrixd),
      INDIRECT_NAMED(glm_LoadTransposeMatrixd), INDIRECT_NAMED(loop_LoadTransposeMatrixd)}},
    {{INDIRECT_NAMED(__indirect_glMultTransposeMatrixdARB), INDIRECT_NAMED(copy_MultMatrixd),
      INDIRECT_NAMED(glm_MultTransposeMatrixd), INDIRECT_NAMED(loop_MultTransposeMatrixd)}},
}};

#undef INDIRECT_NAMED

#endif // BENCHMARKS_VARIANTS_H
