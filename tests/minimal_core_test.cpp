// SPDX-License-Identifier: MIT
// minimal_core_test.cpp: the entry points with the minimal core commands,
// checked on the current matrix they leave behind.

#include "commands.h"
#include "minimal_core.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

using Matrix = std::array<GLdouble, 16>;

Matrix current_matrix()
{
    Matrix m;
    minimal_core_current_matrix(m.data());
    return m;
}

// The matrix the latest core command of element type T was given, as words.
template <typename T> Words<T> last_argument()
{
    Elements<T> m;
    if constexpr (std::is_same_v<T, GLfloat>) {
        minimal_core_last_argumentf(m.data());
    } else {
        minimal_core_last_argumentd(m.data());
    }
    return words_of(m.data());
}

// Every thread starts with the identity as its current matrix, so each test
// body runs on a thread of its own.
template <typename F> void on_new_thread(F body)
{
    std::thread(body).join();
}

template <typename T> Elements<T> row_major(const Matrix &m)
{
    Elements<T> out;
    for (int k = 0; k < 16; ++k) {
        out[k] = static_cast<T>(m[k]);
    }
    return out;
}

// Row r, column c of a column-major matrix times the column (x, y, z, 1).
std::array<GLdouble, 4> transform(const Matrix &column_major, GLdouble x, GLdouble y, GLdouble z)
{
    std::array<GLdouble, 4> out{};
    for (int r = 0; r < 4; ++r) {
        out[r] = column_major[r] * x + column_major[4 + r] * y + column_major[8 + r] * z +
                 column_major[12 + r];
    }
    return out;
}

template <typename C> class WithMinimalCore : public testing::Test {
};
TYPED_TEST_SUITE(WithMinimalCore, AllCommands);

TYPED_TEST(WithMinimalCore, FromTheIdentityLeavesTheTransposeAsTheCurrentMatrix)
{
    using T = typename TypeParam::Element;
    on_new_thread([] {
        ASSERT_EQ(current_matrix(), (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        const auto m = row_major<T>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        TypeParam::issue(m.data());
        const Matrix transpose = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
        EXPECT_EQ(current_matrix(), transpose);
        EXPECT_EQ(last_argument<T>(), words_of(row_major<T>(transpose).data()));
    });
}

// The record of the last argument is what the demo shows with --bits, so it
// must keep a signalling NaN signalling, and any other pattern as it came.
TYPED_TEST(WithMinimalCore, RecordsTheArgumentBitForBit)
{
    using T = typename TypeParam::Element;
    constexpr bool f = std::is_same_v<T, GLfloat>;
    const Words<T> patterns = {
        f ? 0x7fa00000 : 0x7ff4000000000000, // signalling NaN
        f ? 0xff812345 : 0xfff0123456789abc, // signalling NaN, negative, payload
        f ? 0x7fc12345 : 0x7ff8000012345678, // quiet NaN with payload
        f ? 0x80000000 : 0x8000000000000000, // -0
        1,                                   // smallest subnormal, either width
        f ? 0xff800000 : 0xfff0000000000000, // -inf
        f ? 0x3f800000 : 0x3ff0000000000000, // 1
        f ? 0x7f7fffff : 0x7fefffffffffffff, // largest finite
    };
    on_new_thread([&] {
        Elements<T> m;
        set_words(m, patterns);
        TypeParam::issue(m.data());
        EXPECT_EQ(last_argument<T>(), transposed<T>(patterns));
    });
}

TYPED_TEST(WithMinimalCore, RowMajorTranslationMovesAPointByItsOffsets)
{
    using T = typename TypeParam::Element;
    on_new_thread([] {
        const auto m = row_major<T>({1, 0, 0, 10, 0, 1, 0, -20, 0, 0, 1, 30, 0, 0, 0, 1});
        TypeParam::issue(m.data());
        EXPECT_EQ(transform(current_matrix(), 1, 2, 3), (std::array<GLdouble, 4>{11, -18, 33, 1}));
    });
}

// Load A then Mult B leaves A x B, which applies B first: the scale, then
// the translation.
template <typename T> class MultAfterLoad : public testing::Test {
};
TYPED_TEST_SUITE(MultAfterLoad, ElementTypes);

TYPED_TEST(MultAfterLoad, ComposesInOpenGLOrder)
{
    using T = TypeParam;
    using Load = LoadCommand<T>;
    using Mult = MultCommand<T>;
    on_new_thread([] {
        const auto translate = row_major<T>({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
        const auto scale = row_major<T>({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
        Load::issue(translate.data());
        Mult::issue(scale.data());
        EXPECT_EQ(current_matrix(), (Matrix{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}));
        EXPECT_EQ(transform(current_matrix(), 1, 1, 1), (std::array<GLdouble, 4>{3, 5, 7, 1}));
    });
}

TEST(MinimalCore, KeepsOneCurrentMatrixPerThread)
{
    const GLdouble doubled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    __indirect_glLoadMatrixd(doubled);
    on_new_thread([] {
        EXPECT_EQ(current_matrix(), (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    });
    EXPECT_EQ(current_matrix()[0], 2);
}

} // namespace
