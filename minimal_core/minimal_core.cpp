// SPDX-License-Identifier: MIT
// minimal_core.cpp: the core matrix commands, carried out on a per-thread
// current matrix.

#include "minimal_core.h"

#include <array>   // std::array
#include <cstring> // std::memcpy

// No algorithm templates from the standard library here: Clang's
// -fvisibility-inlines-hidden hides inline member functions only, so a free
// function template such as std::copy_n, instantiated in an unoptimised
// build, would be exported from any shared library this is linked into.

namespace {

using matrix = std::array<GLdouble, 16>; // column-major

// OpenGL state belongs to the context current on a thread, so each thread
// has its own matrix and needs no lock.
thread_local matrix current = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The latest argument of each element type, kept as its bytes: a GLfloat
// widened to GLdouble would lose a signalling NaN's state.
template <typename T> thread_local std::array<T, 16> last_argument{};

template <typename T> void keep_argument(const T *m) noexcept
{
    std::memcpy(last_argument<T>.data(), m, sizeof(last_argument<T>));
}

template <typename T> void load(const T *m) noexcept
{
    keep_argument(m);
    for (int k = 0; k < 16; ++k) {
        current[k] = static_cast<GLdouble>(m[k]);
    }
}

// current = current x m, column-major: element 4c + r is row r, column c.
template <typename T> void multiply(const T *m) noexcept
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
    std::memcpy(out, current.data(), sizeof(current));
}

void minimal_core_last_argumentf(GLfloat *out) noexcept
{
    std::memcpy(out, last_argument<GLfloat>.data(), sizeof(last_argument<GLfloat>));
}

void minimal_core_last_argumentd(GLdouble *out) noexcept
{
    std::memcpy(out, last_argument<GLdouble>.data(), sizeof(last_argument<GLdouble>));
}

} // extern "C"
