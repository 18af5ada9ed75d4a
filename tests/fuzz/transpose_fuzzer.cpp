// SPDX-License-Identifier: MIT
// transpose_fuzzer.cpp: every input, of any length, goes through both f
// entry points as 64 bytes and through both d entry points as 128 bytes,
// repeated to fill them (an empty input is all zero); the delivered array
// must be the transposition, bit for bit, in an array of the entry point's
// own, and the input untouched.

#include "../capture_core.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T> void check(const std::uint8_t *data, std::size_t size)
{
    std::array<std::uint8_t, sizeof(Words<T>)> bytes{};
    for (std::size_t i = 0; size != 0 && i < bytes.size(); ++i) {
        bytes[i] = data[i % size];
    }
    Words<T> words;
    std::memcpy(words.data(), bytes.data(), sizeof words);
    if (!both_deliver_transposed(words)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check<GLfloat>(data, size);
    check<GLdouble>(data, size);
    return 0;
}
