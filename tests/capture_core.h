// SPDX-License-Identifier: MIT
// capture_core.h: link-time doubles of the core matrix commands that keep
// the bytes of the latest call, for tests that make too many calls for a
// mock, and the check those tests make with them.
#ifndef TESTS_CAPTURE_CORE_H
#define TESTS_CAPTURE_CORE_H

#include "indirect.h"
#include "words.h"

#include <array>
#include <cstddef>

struct CoreCall {
    enum Command { none, load_f, load_d, mult_f, mult_d } command = none;
    const void *matrix = nullptr;
    std::size_t calls = 0;
    std::array<unsigned char, 16 * sizeof(GLdouble)> bytes{};
};

// The latest core call on this thread.
extern thread_local CoreCall last_core_call;

// Issues the Load and the Mult entry point of the element type on a source
// holding `words`. Each must make one call, of its own core command, with an
// array of its own that holds the transposition, and leave the source as it
// was. On the first difference says so on stderr and returns false.
bool both_deliver_transposed(const Words<GLfloat> &words);
bool both_deliver_transposed(const Words<GLdouble> &words);

#endif // TESTS_CAPTURE_CORE_H
