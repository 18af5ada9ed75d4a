// SPDX-License-Identifier: MIT
// core_mock.h: the core matrix commands as a gMock object. The test binary
// defines the four core commands itself and forwards each call to the mock
// that is alive.
#ifndef TESTS_CORE_MOCK_H
#define TESTS_CORE_MOCK_H

#include "indirect.h"

#include <gmock/gmock.h>

class CoreMock {
  public:
    CoreMock();
    ~CoreMock();
    CoreMock(const CoreMock &) = delete;
    CoreMock &operator=(const CoreMock &) = delete;

    MOCK_METHOD(void, load, (const GLfloat *m));
    MOCK_METHOD(void, load, (const GLdouble *m));
    MOCK_METHOD(void, mult, (const GLfloat *m));
    MOCK_METHOD(void, mult, (const GLdouble *m));
};

#endif // TESTS_CORE_MOCK_H
