// transpose_fuzzer.cpp: 64 bytes go through both f entry points, 128 bytes
// through both d entry points; the delivered array must be the
// transposition, byte for byte, in an array of the entry point's own, and
// the input untouched.

#include "../capture_core.h"
#include "indirect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
void check(void (*entry)(const T *) noexcept, CoreCall::Command command, const std::uint8_t *data)
{
    std::array<T, 16> source;
    std::memcpy(source.data(), data, sizeof source);
    const std::size_t before = last_core_call.calls;
    entry(source.data());
    std::array<std::uint8_t, sizeof source> after;
    std::memcpy(after.data(), source.data(), sizeof after);
    if (last_core_call.calls != before + 1 || last_core_call.command != command ||
        last_core_call.matrix == source.data() ||
        std::memcmp(after.data(), data, sizeof after) != 0) {
        std::abort();
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (std::memcmp(&last_core_call.bytes[(4 * i + j) * sizeof(T)],
                            data + (4 * j + i) * sizeof(T), sizeof(T)) != 0) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 16 * sizeof(GLfloat)) {
        check<GLfloat>(__indirect_glLoadTransposeMatrixfARB, CoreCall::load_f, data);
        check<GLfloat>(__indirect_glMultTransposeMatrixfARB, CoreCall::mult_f, data);
    } else if (size == 16 * sizeof(GLdouble)) {
        check<GLdouble>(__indirect_glLoadTransposeMatrixdARB, CoreCall::load_d, data);
        check<GLdouble>(__indirect_glMultTransposeMatrixdARB, CoreCall::mult_d, data);
    }
    return 0;
}
