// minimal_core.cpp: the core matrix commands, carried out on a per-thread
// current matrix.

#include "minimal_core.h"

#include <algorithm> // std::copy_n
#include <array>     // std::array

namespace {

using matrix = std::array<GLdouble, 16>; // column-major

// OpenGL state belongs to the context current on a thread, so each thread
// has its own matrix and needs no lock.
thread_local matrix current = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
thread_local matrix last_argument = {};

template <typename T> void keep_argument(const T *m)
{
    std::copy_n(m, 16, last_argument.begin());
}

template <typename T> void load(const T *m)
{
    keep_argument(m);
    std::copy_n(m, 16, current.begin());
}

// current = current x m, column-major: element 4c + r is row r, column c.
template <typename T> void multiply(const T *m)
{
    keep_argument(m);
    const matrix left = current;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            GLdouble sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += left[4 * k + r] * static_cast<GLdouble>(m[4 * c + k]);
            }
            current[4 * c + r] = sum;
        }
    }
}

} // namespace

extern "C" {

void __indirect_glLoadMatrixf(const GLfloat *m) noexcept
{
    load(m);
}

void __indirect_glLoadMatrixd(const GLdouble *m) noexcept
{
    load(m);
}

void __indirect_glMultMatrixf(const GLfloat *m) noexcept
{
    multiply(m);
}

void __indirect_glMultMatrixd(const GLdouble *m) noexcept
{
    multiply(m);
}

void minimal_core_current_matrix(GLdouble *out) noexcept
{
    std::copy_n(current.begin(), 16, out);
}

void minimal_core_last_argument(GLdouble *out) noexcept
{
    std::copy_n(last_argument.begin(), 16, out);
}

} // extern "C"
