// SPDX-License-Identifier: MIT
// transpose_test.cpp: each entry point against a mock of the core commands.

#include "commands.h"
#include "core_mock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h> // mmap, mprotect, munmap
#include <unistd.h>   // sysconf

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using testing::Matcher;
using testing::StrictMock;

template <typename T> std::string hex(const Words<T> &words)
{
    std::string out;
    for (Word<T> w : words) {
        char buf[20];
        std::snprintf(buf, sizeof buf, " %0*llx", int(2 * sizeof(T)),
                      static_cast<unsigned long long>(w));
        out += buf;
    }
    return out;
}

// Checked while the core command runs: by then the array must hold all 16
// expected elements, and it must be the entry point's own, not the caller's.
MATCHER_P2(Delivers, expected, caller, "")
{
    using T = std::remove_const_t<std::remove_pointer_t<arg_type>>;
    if (arg == nullptr) {
        *result_listener << "is null";
        return false;
    }
    const auto *first = reinterpret_cast<const unsigned char *>(arg);
    const auto *theirs = reinterpret_cast<const unsigned char *>(caller);
    if (first + 16 * sizeof(T) > theirs && first < theirs + 16 * sizeof(T)) {
        *result_listener << "overlaps the caller's matrix";
        return false;
    }
    const Words<T> got = words_of(arg);
    if (got != expected) {
        *result_listener << "holds" << hex<T>(got) << "\n  expected" << hex<T>(expected);
        return false;
    }
    return true;
}

// Expects exactly one call of C's own core command, with an argument that
// `matcher` accepts. On a StrictMock, any other core call fails.
template <typename C>
auto &expect_core(CoreMock &core, Matcher<const typename C::Element *> matcher)
{
    if constexpr (C::core == Core::load) {
        return EXPECT_CALL(core, load(matcher));
    } else {
        return EXPECT_CALL(core, mult(matcher));
    }
}

// The words that C delivers to its core command when issued on m.
template <typename C>
Words<typename C::Element> delivered_by(CoreMock &core, const typename C::Element *m)
{
    using T = typename C::Element;
    Words<T> got{};
    expect_core<C>(core, testing::_).WillOnce([&got](const T *arg) { got = words_of(arg); });
    C::issue(m);
    testing::Mock::VerifyAndClearExpectations(&core);
    return got;
}

template <typename C> class EntryPoint : public testing::Test {
  protected:
    using T = typename C::Element;

    void expect_delivers(const T *m, const Words<T> &expected)
    {
        expect_core<C>(core, Delivers(expected, m));
        C::issue(m);
        testing::Mock::VerifyAndClearExpectations(&core);
    }

    Words<T> delivered(const T *m) { return delivered_by<C>(core, m); }

    StrictMock<CoreMock> core;
};
TYPED_TEST_SUITE(EntryPoint, AllCommands);

template <typename T> Elements<T> from_values(const std::array<int, 16> &values)
{
    Elements<T> m;
    for (int k = 0; k < 16; ++k) {
        m[k] = static_cast<T>(values[k]);
    }
    return m;
}

// A matrix need only be aligned as its elements are (inside a struct, say),
// so the source is placed at every such offset from a 16-byte boundary: an
// aligned vector load faults on all but the first.
TYPED_TEST(EntryPoint, DeliversEachElementFromItsTransposedPlaceAtAnyAlignment)
{
    using T = typename TypeParam::Element;
    const auto source = from_values<T>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const auto expected = from_values<T>({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});
    alignas(16) unsigned char buffer[16 + sizeof source];
    for (std::size_t offset = 0; offset < 16; offset += alignof(T)) {
        SCOPED_TRACE(testing::Message() << "source at offset " << offset << " from 16 bytes");
        std::memcpy(buffer + offset, source.data(), sizeof source);
        this->expect_delivers(reinterpret_cast<const T *>(buffer + offset),
                              words_of(expected.data()));
    }
}

// An entry point that check_linkage passes only moves bytes, never computes
// them, so it sends each byte of any matrix to one place: with every byte of
// this matrix distinct, it shows that place for all of them. The values 0 to
// 15 above do not (as GLdouble their low words are all zero).
TYPED_TEST(EntryPoint, DeliversEveryByteFromItsTransposedPlace)
{
    using T = typename TypeParam::Element;
    std::array<unsigned char, 16 * sizeof(T)> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    Elements<T> source;
    std::memcpy(source.data(), bytes.data(), bytes.size());
    this->expect_delivers(source.data(), transposed<T>(words_of(source.data())));
}

TYPED_TEST(EntryPoint, MovesTranslationOffsetsIntoTheLastColumn)
{
    using T = typename TypeParam::Element;
    const auto row_major = from_values<T>({1, 0, 0, 7, 0, 1, 0, -8, 0, 0, 1, 9, 0, 0, 0, 1});
    const auto column_major = from_values<T>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, -8, 9, 1});
    this->expect_delivers(row_major.data(), words_of(column_major.data()));
}

TYPED_TEST(EntryPoint, DeliversSymmetricMatricesUnchanged)
{
    using T = typename TypeParam::Element;
    const std::array<int, 16> symmetric[] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, // identity
        {1, 2, 3, 4, 2, 5, 6, 7, 3, 6, 8, 9, 4, 7, 9, 10},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &values : symmetric) {
        const auto m = from_values<T>(values);
        this->expect_delivers(m.data(), words_of(m.data()));
    }
}

TYPED_TEST(EntryPoint, TransposingTheDeliveredArrayGivesTheSourceBack)
{
    using T = typename TypeParam::Element;
    Elements<T> source;
    Words<T> bits;
    for (int k = 0; k < 16; ++k) {
        bits[k] = static_cast<Word<T>>(0x9e3779b97f4a7c15ULL * (k + 1));
    }
    set_words(source, bits);
    Elements<T> once;
    set_words(once, this->delivered(source.data()));
    EXPECT_EQ(this->delivered(once.data()), bits);
}

// Patterns that a move through an FPU could change: signs of zero,
// infinities, subnormals, and NaNs of both kinds with payloads at either end
// of the mantissa.
template <typename T> std::vector<Word<T>> special_patterns();
template <> std::vector<std::uint32_t> special_patterns<GLfloat>()
{
    return {
        0x00000000, 0x80000000,             // +0, -0
        0x7f800000, 0xff800000,             // +inf, -inf
        0x00000001, 0x007fffff, 0x80400000, // subnormals
        0x7fc00000, 0x7fc12345, 0xffffffff, // quiet NaNs
        0x7f800001, 0x7fbfffff, 0xff812345, // signalling NaNs
    };
}
template <> std::vector<std::uint64_t> special_patterns<GLdouble>()
{
    return {
        0x0000000000000000, 0x8000000000000000,                     // +0, -0
        0x7ff0000000000000, 0xfff0000000000000,                     // +inf, -inf
        0x0000000000000001, 0x000fffffffffffff, 0x8008000000000000, // subnormals
        0x7ff8000000000000, 0x7ff8000012345678, 0xffffffffffffffff, // quiet NaNs
        0x7ff0000000000001, 0x7ff7ffffffffffff, 0xfff0123456789abc, // signalling NaNs
    };
}

TYPED_TEST(EntryPoint, MovesSpecialPatternsBitForBitAtEveryPosition)
{
    using T = typename TypeParam::Element;
    for (Word<T> pattern : special_patterns<T>()) {
        for (int position = 0; position < 16; ++position) {
            Words<T> bits;
            for (int k = 0; k < 16; ++k) {
                bits[k] = static_cast<Word<T>>(0x0101010101010101ULL * (k + 1));
            }
            bits[position] = pattern;
            Elements<T> source;
            set_words(source, bits);
            SCOPED_TRACE(testing::Message()
                         << "pattern " << std::hex << pattern << " at " << std::dec << position);
            this->expect_delivers(source.data(), transposed<T>(bits));
            EXPECT_EQ(words_of(source.data()), bits) << "the source was written";
        }
    }
}

// Which side of a guarded source lies against an inaccessible page.
enum class Guarded { before_first, after_last };

// 16 elements in a read-only page between two inaccessible ones, at its start
// or at its end: writing the source, or reading past it on the guarded side,
// faults, and the fault ends the test program.
template <typename T> class GuardedSource {
  public:
    GuardedSource(const Words<T> &words, Guarded side)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          base_(static_cast<unsigned char *>(
              mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
        if (static_cast<void *>(base_) == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            base_ = nullptr;
            return;
        }
        first_ = base_ + (side == Guarded::before_first ? page_ : 2 * page_ - sizeof words);
        std::memcpy(first_, words.data(), sizeof words);
        EXPECT_EQ(mprotect(base_, page_, PROT_NONE), 0);
        EXPECT_EQ(mprotect(base_ + page_, page_, PROT_READ), 0);
        EXPECT_EQ(mprotect(base_ + 2 * page_, page_, PROT_NONE), 0);
    }
    ~GuardedSource()
    {
        if (base_ != nullptr) {
            munmap(base_, 3 * page_);
        }
    }
    GuardedSource(const GuardedSource &) = delete;
    GuardedSource &operator=(const GuardedSource &) = delete;

    [[nodiscard]] const T *data() const { return reinterpret_cast<const T *>(first_); }

  private:
    std::size_t page_;
    unsigned char *base_;
    unsigned char *first_ = nullptr;
};

TYPED_TEST(EntryPoint, OnlyReadsTheSixteenSourceElements)
{
    using T = typename TypeParam::Element;
    Words<T> bits;
    for (int k = 0; k < 16; ++k) {
        bits[k] = static_cast<Word<T>>(0xa5a5a5a5a5a5a5a5ULL ^ k);
    }
    for (Guarded side : {Guarded::before_first, Guarded::after_last}) {
        SCOPED_TRACE(side == Guarded::before_first ? "the page before the first element guarded"
                                                   : "the page after the last element guarded");
        const GuardedSource<T> source(bits, side);
        ASSERT_NE(source.data(), nullptr);
        this->expect_delivers(source.data(), transposed<T>(bits));
        EXPECT_EQ(words_of(source.data()), bits);
    }
}

TYPED_TEST(EntryPoint, IgnoresANullMatrix)
{
    // StrictMock: any core call fails the test.
    TypeParam::issue(nullptr);
}

// The Load and the Mult entry point of one element type differ only in the
// core command they call.
template <typename T> class LoadAndMult : public testing::Test {
};
TYPED_TEST_SUITE(LoadAndMult, ElementTypes);

TYPED_TEST(LoadAndMult, DeliverIdenticalArrays)
{
    using T = TypeParam;
    using Load = LoadCommand<T>;
    using Mult = MultCommand<T>;
    Words<T> bits;
    for (int k = 0; k < 16; ++k) {
        bits[k] = static_cast<Word<T>>(0xfedcba9876543210ULL >> k);
    }
    Elements<T> source;
    set_words(source, bits);
    StrictMock<CoreMock> core;
    EXPECT_EQ(delivered_by<Load>(core, source.data()), delivered_by<Mult>(core, source.data()));
}

} // namespace
