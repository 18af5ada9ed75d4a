// SPDX-License-Identifier: MIT
// words.h: matrix elements as the words that hold their bits, for tests.
#ifndef TESTS_WORDS_H
#define TESTS_WORDS_H

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Tests build and compare
// matrices only through these, never through floating-point values, so that
// the test's own code cannot alter a pattern on an FPU that would.
template <typename T> using Word = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
template <typename T> using Words = std::array<Word<T>, 16>;
template <typename T> using Elements = std::array<T, 16>;

template <typename T> Words<T> words_of(const T *m)
{
    Words<T> words;
    std::memcpy(words.data(), m, sizeof words);
    return words;
}

template <typename T> void set_words(Elements<T> &m, const Words<T> &words)
{
    std::memcpy(m.data(), words.data(), sizeof words);
}

// Destination element k of a transposition holds source element
// kFromSource[k].
constexpr std::array<int, 16> kFromSource = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

template <typename T> Words<T> transposed(const Words<T> &source)
{
    Words<T> out;
    for (int k = 0; k < 16; ++k) {
        out[k] = source[kFromSource[k]];
    }
    return out;
}

#endif // TESTS_WORDS_H
