// SPDX-License-Identifier: MIT
// peers.cpp: the forwarders of peers.h, built with the library's flags.

#include "peers.h"

#include <glm/glm.hpp>          // glm::mat4, glm::dmat4, glm::transpose
#include <glm/gtc/type_ptr.hpp> // glm::make_mat4, glm::value_ptr

#include <array>
#include <cstring>

namespace {

// Builds a 16-element stack matrix from m in one of three ways and hands it to a core command; the
// extern "C" functions below only pick the way, the element type and the command. The command is a
// template argument, so each instantiation names its callee directly. m must point to 16 readable
// elements, and the matrix is gone once the forwarder returns, so the command may use it only
// during the call.
template <typename T, void (*core)(const T *) noexcept> void copy(const T *m)
{
    std::array<T, 16> a;
    // All 16 elements in their source order: 64 bytes for GLfloat, 128 for GLdouble.
    std::memcpy(a.data(), m, sizeof a);
    core(a.data());
}

template <typename T, void (*core)(const T *) noexcept> void glm_transpose(const T *m)
{
    // make_mat4 takes the elements in memory order as columns, so the transpose moves m[3] to
    // index 12.
    const auto t = glm::transpose(glm::make_mat4(m));
    // value_ptr points into t, which therefore has to be a named local that outlives the call.
    core(glm::value_ptr(t));
}

template <typename T, void (*core)(const T *) noexcept> void loop(const T *m)
{
    std::array<T, 16> a;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // For i = 3, j = 0 this is a[12] = m[3].
            a[4 * i + j] = m[4 * j + i];
        }
    }
    core(a.data());
}

} // namespace

extern "C" {

void copy_LoadMatrixf(const GLfloat *m) noexcept
{
    copy<GLfloat, __indirect_glLoadMatrixf>(m);
}
void copy_LoadMatrixd(const GLdouble *m) noexcept
{
    copy<GLdouble, __indirect_glLoadMatrixd>(m);
}
void copy_MultMatrixf(const GLfloat *m) noexcept
{
    copy<GLfloat, __indirect_glMultMatrixf>(m);
}
void copy_MultMatrixd(const GLdouble *m) noexcept
{
    copy<GLdouble, __indirect_glMultMatrixd>(m);
}

void glm_LoadTransposeMatrixf(const GLfloat *m) noexcept
{
    glm_transpose<GLfloat, __indirect_glLoadMatrixf>(m);
}
void glm_LoadTransposeMatrixd(const GLdouble *m) noexcept
{
    glm_transpose<GLdouble, __indirect_glLoadMatrixd>(m);
}
void glm_MultTransposeMatrixf(const GLfloat *m) noexcept
{
    glm_transpose<GLfloat, __indirect_glMultMatrixf>(m);
}
void glm_MultTransposeMatrixd(const GLdouble *m) noexcept
{
    glm_transpose<GLdouble, __indirect_glMultMatrixd>(m);
}

void loop_LoadTransposeMatrixf(const GLfloat *m) noexcept
{
    loop<GLfloat, __indirect_glLoadMatrixf>(m);
}
void loop_LoadTransposeMatrixd(const GLdouble *m) noexcept
{
    loop<GLdouble, __indirect_glLoadMatrixd>(m);
}
void loop_MultTransposeMatrixf(const GLfloat *m) noexcept
{
    loop<GLfloat, __indirect_glMultMatrixf>(m);
}
void loop_MultTransposeMatrixd(const GLdouble *m) noexcept
{
    loop<GLdouble, __indirect_glMultMatrixd>(m);
}

} // extern "C"
