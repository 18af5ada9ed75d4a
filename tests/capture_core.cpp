// capture_core.cpp: core commands that record what they were given.

#include "capture_core.h"

#include <cstring>

thread_local CoreCall last_core_call;

namespace {
template <typename T> void capture(CoreCall::Command command, const T *m)
{
    last_core_call.command = command;
    last_core_call.matrix = m;
    ++last_core_call.calls;
    std::memcpy(last_core_call.bytes.data(), m, 16 * sizeof(T));
}
} // namespace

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
