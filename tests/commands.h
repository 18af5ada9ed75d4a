// SPDX-License-Identifier: MIT
// commands.h: the four transpose-matrix entry points as types, so that one
// typed test covers every command.
#ifndef TESTS_COMMANDS_H
#define TESTS_COMMANDS_H

#include "indirect.h"
#include "words.h"

#include <gtest/gtest.h>

#include <type_traits>

enum class Core { load, mult };

template <typename T, void (*Issue)(const T *) noexcept, Core C> struct Command {
    using Element = T;
    static constexpr Core core = C;
    static void issue(const T *m) { Issue(m); }
};

// Named types, so that test names read as the commands they cover. Hidden,
// like the entry points they name.
struct INDIRECT_HIDDEN LoadTransposeMatrixfARB
    : Command<GLfloat, __indirect_glLoadTransposeMatrixfARB, Core::load> {};
struct INDIRECT_HIDDEN LoadTransposeMatrixdARB
    : Command<GLdouble, __indirect_glLoadTransposeMatrixdARB, Core::load> {};
struct INDIRECT_HIDDEN MultTransposeMatrixfARB
    : Command<GLfloat, __indirect_glMultTransposeMatrixfARB, Core::mult> {};
struct INDIRECT_HIDDEN MultTransposeMatrixdARB
    : Command<GLdouble, __indirect_glMultTransposeMatrixdARB, Core::mult> {};
using ElementTypes = testing::Types<GLfloat, GLdouble>;
using AllCommands = testing::Types<LoadTransposeMatrixfARB, LoadTransposeMatrixdARB,
                                   MultTransposeMatrixfARB, MultTransposeMatrixdARB>;

// The Load and the Mult command of element type T.
template <typename T>
using LoadCommand = std::conditional_t<std::is_same_v<T, GLfloat>, LoadTransposeMatrixfARB,
                                       LoadTransposeMatrixdARB>;
template <typename T>
using MultCommand = std::conditional_t<std::is_same_v<T, GLfloat>, MultTransposeMatrixfARB,
                                       MultTransposeMatrixdARB>;

#endif // TESTS_COMMANDS_H
