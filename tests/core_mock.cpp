// SPDX-License-Identifier: MIT
// core_mock.cpp: link-time doubles of the core matrix commands.

#include "core_mock.h"

namespace {
// The core commands take no object argument, so they find the mock through this pointer.
CoreMock *installed = nullptr;

CoreMock *alive()
{
    if (installed == nullptr) {
        // Records a failure without ending the test, so callers must still check for null.
        ADD_FAILURE() << "a core command was called with no CoreMock alive";
    }
    return installed;
}
} // namespace

CoreMock::CoreMock()
{
    installed = this;
}

CoreMock::~CoreMock()
{
    // A later core call then reports a failure instead of reaching a destroyed mock.
    installed = nullptr;
}

extern "C" {

void __indirect_glLoadMatrixf(const GLfloat *m) noexcept
{
    if (CoreMock *mock = alive()) {
        // The type of m selects the GLfloat overload.
        mock->load(m);
    }
}

void __indirect_glLoadMatrixd(const GLdouble *m) noexcept
{
    if (CoreMock *mock = alive()) {
        mock->load(m);
    }
}

void __indirect_glMultMatrixf(const GLfloat *m) noexcept
{
    if (CoreMock *mock = alive()) {
        mock->mult(m);
    }
}

void __indirect_glMultMatrixd(const GLdouble *m) noexcept
{
    if (CoreMock *mock = alive()) {
        mock->mult(m);
    }
}

} // extern "C"
