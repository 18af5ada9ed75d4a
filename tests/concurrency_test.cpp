// SPDX-License-Identifier: MIT
// concurrency_test.cpp: many threads issuing all four commands at once
// through the minimal core commands, each checking its own current matrix
// after every call.

#include "indirect.h"
#include "minimal_core.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 100000;

template <typename T> std::array<T, 16> row_major_translation(int x, int y, int z)
{
    return {1, 0, 0, T(x), 0, 1, 0, T(y), 0, 0, 1, T(z), 0, 0, 0, 1};
}

// Loads and multiplies translations by whole numbers, whose sums are exact
// in both element types, and returns how many calls left a wrong matrix.
int issue_and_check(int thread)
{
    int wrong = 0;
    int x = 0;
    int y = 0;
    int z = 0;
    const auto step_f = row_major_translation<GLfloat>(1, 2, 3);
    const auto step_d = row_major_translation<GLdouble>(3, 2, 1);
    for (int i = 0; i < kCallsPerThread; ++i) {
        switch (i % 4) {
        case 0:
            x = thread;
            y = i % 1000;
            z = -thread;
            __indirect_glLoadTransposeMatrixfARB(row_major_translation<GLfloat>(x, y, z).data());
            break;
        case 1:
            __indirect_glMultTransposeMatrixdARB(step_d.data());
            x += 3, y += 2, z += 1;
            break;
        case 2:
            __indirect_glMultTransposeMatrixfARB(step_f.data());
            x += 1, y += 2, z += 3;
            break;
        default:
            x = -thread;
            y = thread * 7;
            z = i % 977;
            __indirect_glLoadTransposeMatrixdARB(row_major_translation<GLdouble>(x, y, z).data());
            break;
        }
        std::array<GLdouble, 16> current;
        minimal_core_current_matrix(current.data());
        const std::array<GLdouble, 16> expected = {
            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, GLdouble(x), GLdouble(y), GLdouble(z), 1};
        wrong += current != expected ? 1 : 0;
    }
    return wrong;
}

TEST(Concurrency, ThreadsKeepTheirOwnCurrentMatrices)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] { wrong += issue_and_check(t); });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0) << "of " << kThreads * kCallsPerThread << " calls";
}

} // namespace
