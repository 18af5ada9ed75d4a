// transpose_fuzzer.cpp: 64 bytes go through both f entry points, 128 bytes
// through both d entry points; the delivered array must be the
// transposition, bit for bit, in an array of the entry point's own, and
// the input untouched.

#include "../capture_core.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T> void check(const std::uint8_t *data)
{
    Words<T> words;
    std::memcpy(words.data(), data, sizeof words);
    if (!both_deliver_transposed(words)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 16 * sizeof(GLfloat)) {
        check<GLfloat>(data);
    } else if (size == 16 * sizeof(GLdouble)) {
        check<GLdouble>(data);
    }
    return 0;
}
