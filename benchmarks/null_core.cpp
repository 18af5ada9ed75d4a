// SPDX-License-Identifier: MIT
// null_core.cpp: core matrix commands that do nothing, in a translation
// unit of their own so that every caller really makes the call.

#include "indirect.h"

extern "C" {

// The empty asm tells the compiler the array is read, so the caller's
// stores stay.
void __indirect_glLoadMatrixf(const GLfloat *m) noexcept
{
    asm volatile("" : : "r"(m) : "memory");
}
void __indirect_glLoadMatrixd(const GLdouble *m) noexcept
{
    asm volatile("" : : "r"(m) : "memory");
}
void __indirect_glMultMatrixf(const GLfloat *m) noexcept
{
    asm volatile("" : : "r"(m) : "memory");
}
void __indirect_glMultMatrixd(const GLdouble *m) noexcept
{
    asm volatile("" : : "r"(m) : "memory");
}

} // extern "C"
