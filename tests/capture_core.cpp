// SPDX-License-Identifier: MIT
// capture_core.cpp: core commands that record what they were given.

#include "capture_core.h"

#include <cstdio>
#include <cstring>

// The core commands defined here pass their matrix to capture, which overwrites this one record.
// delivers_transposed issues an entry point and then reads the record back, which works because
// the entry point calls its core command on the same thread. both_deliver_transposed runs that
// check for the Load and then the Mult of one element type.
thread_local CoreCall last_core_call;

namespace {
template <typename T> void capture(CoreCall::Command command, const T *m)
{
    last_core_call.command = command;
    // Kept for comparing addresses; the contents are read from bytes, since the array need not
    // outlive the call.
    last_core_call.matrix = m;
    ++last_core_call.calls;
    // A GLfloat matrix fills only the first 64 bytes; the rest keep what an earlier call left.
    std::memcpy(last_core_call.bytes.data(), m, 16 * sizeof(T));
}

template <typename T>
bool delivers_transposed(void (*entry)(const T *) noexcept, CoreCall::Command command,
                         const Words<T> &words)
{
    Elements<T> source;
    set_words(source, words);
    // The count is never reset, so exactly one call shows as before + 1.
    const std::size_t before = last_core_call.calls;
    entry(source.data());
    Words<T> got;
    std::memcpy(got.data(), last_core_call.bytes.data(), sizeof got);
    // Compares words, not numbers: a NaN would differ from itself and -0 would equal 0.
    const bool same = last_core_call.calls == before + 1 && last_core_call.command == command &&
                      last_core_call.matrix != source.data() && got == transposed<T>(words) &&
                      words_of(source.data()) == words;
    if (!same) {
        std::fprintf(stderr, "mismatch: first source word %llx\n",
                     static_cast<unsigned long long>(words[0]));
    }
    return same;
}
} // namespace

bool both_deliver_transposed(const Words<GLfloat> &words)
{
    return delivers_transposed<GLfloat>(__indirect_glLoadTransposeMatrixfARB, CoreCall::load_f,
                                        words) &&
           delivers_transposed<GLfloat>(__indirect_glMultTransposeMatrixfARB, CoreCall::mult_f,
                                        words);
}

bool both_deliver_transposed(const Words<GLdouble> &words)
{
    return delivers_transposed<GLdouble>(__indirect_glLoadTransposeMatrixdARB, CoreCall::load_d,
                                         words) &&
           delivers_transposed<GLdouble>(__indirect_glMultTransposeMatrixdARB, CoreCall::mult_d,
                                         words);
}

extern "C" {

void __indirect_glLoadMatrixf(const GLfloat *m) noexcept
{
    capture(CoreCall::load_f, m);
}

void __indirect_glLoadMatrixd(const GLdouble *m) noexcept
{
    capture(CoreCall::load_d, m);
}

void __indirect_glMultMatrixf(const GLfloat *m) noexcept
{
    capture(CoreCall::mult_f, m);
}

void __indirect_glMultMatrixd(const GLdouble *m) noexcept
{
    capture(CoreCall::mult_d, m);
}

} // extern "C"
