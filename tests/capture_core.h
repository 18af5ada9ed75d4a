// capture_core.h: link-time doubles of the core matrix commands that keep
// the bytes of the latest call, for tests that make too many calls for a
// mock.
#ifndef TESTS_CAPTURE_CORE_H
#define TESTS_CAPTURE_CORE_H

#include "indirect.h"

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

#endif // TESTS_CAPTURE_CORE_H
