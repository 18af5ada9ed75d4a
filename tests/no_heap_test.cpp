// SPDX-License-Identifier: MIT
// no_heap_test.cpp: a million entry-point calls allocate nothing. The test
// binary replaces malloc and operator new to count every allocation.

#include "indirect.h"
#include "minimal_core.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" void *__libc_malloc(std::size_t size);

namespace {
std::atomic<long> allocations{0};
} // namespace

extern "C" void *malloc(std::size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

void *operator new(std::size_t size)
{
    ++allocations;
    if (void *p = __libc_malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t /*size*/) noexcept
{
    std::free(p);
}

int main()
{
    const std::array<GLfloat, 16> f = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    const std::array<GLdouble, 16> d = {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    __indirect_glLoadTransposeMatrixfARB(f.data()); // first touch of the thread's state

    const long probe = allocations;
    void *volatile seen = ::operator new(16); // the counter must see this one
    ::operator delete(seen);
    if (allocations == probe) {
        std::printf("0 passed, 1 failed: allocations are not counted\n");
        return 1;
    }

    const long before = allocations;
    constexpr int kRounds = 250000;
    for (int i = 0; i < kRounds; ++i) {
        __indirect_glLoadTransposeMatrixfARB(f.data());
        __indirect_glMultTransposeMatrixfARB(f.data());
        __indirect_glLoadTransposeMatrixdARB(d.data());
        __indirect_glMultTransposeMatrixdARB(d.data());
    }
    const long made = allocations - before;

    std::printf("%d calls, %ld allocations\n", 4 * kRounds, made);
    std::printf("%d passed, %d failed\n", made == 0 ? 1 : 0, made == 0 ? 0 : 1);
    return made == 0 ? 0 : 1;
}
