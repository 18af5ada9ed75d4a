// SPDX-License-Identifier: MIT
// transpose_demo.cpp: what the four transpose-matrix commands do with one
// row-major matrix, shown through the minimal core commands.

#include "indirect.h"
#include "minimal_core.h"

#include <algorithm> // std::max, std::min
#include <array>
#include <cerrno>   // errno, ERANGE
#include <charconv> // std::to_chars
#include <cmath>    // std::isinf
#include <cstdint>  // std::uint32_t, std::uint64_t
#include <cstdio>
#include <cstdlib> // std::strtod, std::strtof
#include <cstring> // std::memcpy, std::strcmp, std::strerror
#include <string>
#include <type_traits>

namespace {

constexpr const char *kUsage =
    "usage: transpose_demo [--bits] [m0 m1 ... m15]\n"
    "       transpose_demo --help | -h\n"
    "  m0..m15: a row-major 4x4 matrix (default: a translation by 10, 20, 30), each a\n"
    "           decimal or hex-float number within GLfloat's range, inf, nan or snan\n"
    "           (a signalling NaN)\n"
    "  --bits:  show every element as its bit pattern, in hex\n"
    "  --help, -h: show this and exit";

// With --bits, the last two grids of a command can differ in a NaN's bits;
// the note says which of them shows what reached the core command.
constexpr const char *kBitsNote =
    "The middle grids hold each array as its core command was given it, bit for bit.\n"
    "The right-hand grids hold the stand-in core's own current matrix, kept in GLdouble:\n"
    "the stand-in widens a GLfloat into it and multiplies for a Mult, so a signalling NaN\n"
    "there may show quieted by the stand-in, not on the way to it (x86 quiets one as it\n"
    "widens a GLfloat, the x87 even as it copies a GLdouble; 32-bit PowerPC keeps it).";

template <typename T> using Matrix = std::array<T, 16>;
template <typename T> using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// Elements are read and written through memcpy only, so that a signalling
// NaN keeps its bits even where the FPU would quiet it on a load.
template <typename T> Bits<T> bits_of(const T &element)
{
    Bits<T> bits;
    std::memcpy(&bits, &element, sizeof bits);
    return bits;
}

bool show_bits = false;

// The shortest text that reads back as the same value.
template <typename T> std::string decimal(T value)
{
    std::array<char, 32> buf{};
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
    return std::string(buf.data(), end);
}

// An element as decimal(), or with --bits as its bit pattern.
template <typename T> std::string text(const T &element)
{
    if (!show_bits) {
        return decimal(element);
    }
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "0x%0*llx", static_cast<int>(2 * sizeof(T)),
                  static_cast<unsigned long long>(bits_of(element)));
    return buf.data();
}

enum class Parsed { ok, not_a_number, out_of_range };

template <typename T> Parsed parse(const char *arg, T &out)
{
    const bool negative = arg[0] == '-';
    if (std::strcmp(arg + (negative ? 1 : 0), "snan") == 0) {
        // The quiet bit clear and the next one set, so that the payload is
        // not zero (which would make it an infinity).
        const int payload_bits = std::is_same_v<T, GLfloat> ? 23 : 52;
        const Bits<T> exponent = std::is_same_v<T, GLfloat> ? 0xff : 0x7ff;
        const Bits<T> bits = (Bits<T>{negative} << (8 * sizeof(T) - 1)) |
                             (exponent << payload_bits) | (Bits<T>{1} << (payload_bits - 2));
        std::memcpy(&out, &bits, sizeof out);
        return Parsed::ok;
    }
    char *end = nullptr;
    errno = 0;
    if constexpr (std::is_same_v<T, GLfloat>) {
        out = std::strtof(arg, &end);
    } else {
        out = std::strtod(arg, &end);
    }
    if (end == arg || *end != '\0') {
        return Parsed::not_a_number;
    }
    // A finite number too large for T comes back as an infinity with
    // ERANGE; one too small rounds to zero or a subnormal, which is in range.
    return errno == ERANGE && std::isinf(out) ? Parsed::out_of_range : Parsed::ok;
}

// Three 4x4 grids side by side; grid g shows cell(g, line, column).
template <typename F> void print_grids(const std::array<const char *, 3> &titles, F cell)
{
    std::array<std::array<std::string, 16>, 3> cells;
    std::array<std::size_t, 3> width{};
    for (int g = 0; g < 3; ++g) {
        for (int k = 0; k < 16; ++k) {
            cells[g][k] = cell(g, k / 4, k % 4);
            width[g] = std::max(width[g], cells[g][k].size());
        }
    }
    const auto grid_width = [&](int g) { return std::max<std::size_t>(4 * (width[g] + 1), 44); };
    // Each column padded to its grid's width, and the line printed without
    // the padding at its end.
    const auto print_line = [&](const auto &column_of) {
        std::string line;
        for (int g = 0; g < 3; ++g) {
            const std::string column = column_of(g);
            line += "  " + column +
                    std::string(grid_width(g) - std::min(grid_width(g), column.size()), ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    };
    print_line([&](int g) { return std::string(titles[g]); });
    for (int line = 0; line < 4; ++line) {
        print_line([&](int g) {
            std::string row;
            for (int column = 0; column < 4; ++column) {
                const std::string &element = cells[g][4 * line + column];
                row += std::string(width[g] + 1 - element.size(), ' ') + element;
            }
            return row;
        });
    }
}

// Issues command on row_major, on top of whatever the current matrix is,
// and shows what it did.
template <typename T>
void show(const char *heading, void (*command)(const T *) noexcept, const Matrix<T> &row_major)
{
    command(row_major.data());
    Matrix<T> given{};
    if constexpr (std::is_same_v<T, GLfloat>) {
        minimal_core_last_argumentf(given.data());
    } else {
        minimal_core_last_argumentd(given.data());
    }
    Matrix<GLdouble> current{};
    minimal_core_current_matrix(current.data());

    std::printf("%s\n", heading);
    print_grids({"input, row-major (a row per line)", "array at the core command (4 a line)",
                 "stand-in core's GLdouble matrix afterwards (a row per line)"},
                [&](int grid, int line, int column) {
                    switch (grid) {
                    case 0:
                        return text(row_major[4 * line + column]);
                    case 1:
                        return text(given[4 * line + column]);
                    default:
                        return text(current[4 * column + line]);
                    }
                });
    const GLdouble point[4] = {1, 2, 3, 1};
    std::string moved;
    for (int r = 0; r < 4; ++r) {
        GLdouble sum = 0;
        for (int k = 0; k < 4; ++k) {
            sum += current[4 * k + r] * point[k];
        }
        moved += (r == 0 ? "" : ", ") + decimal(sum);
    }
    std::printf("  point (1, 2, 3, 1) becomes (%s)\n\n", moved.c_str());
}

// A digit or a point after a sign begins a number, well formed or not
// ("-1abc" is a malformed number, as "1abc" is, not an option).
bool starts_a_number(const char *text)
{
    return (*text >= '0' && *text <= '9') || *text == '.';
}

// What was printed reached standard output, or the demo says why not.
int finish(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "transpose_demo: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

int usage_error(const char *what, int argument, const char *arg)
{
    std::fprintf(stderr, "transpose_demo: argument %d %s: '%s'\n%s\n", argument, what, arg, kUsage);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Matrix<GLfloat> f = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    Matrix<GLdouble> d = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    // The numbers' places among the arguments: an option may stand anywhere,
    // and a negative number ("-1", "-inf") is no option.
    std::array<int, 16> numbers{};
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        GLdouble unused = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("%s\n", kUsage);
            return finish(0);
        }
        if (std::strcmp(arg, "--bits") == 0) {
            show_bits = true;
        } else if (arg[0] == '-' && !starts_a_number(arg + 1) &&
                   parse(arg, unused) == Parsed::not_a_number) {
            std::fprintf(stderr, "transpose_demo: unknown option '%s'\n%s\n", arg, kUsage);
            return 2;
        } else if (count < 16) {
            numbers[count++] = i;
        } else {
            ++count;
        }
    }
    if (count != 0 && count != 16) {
        std::fprintf(stderr, "transpose_demo: expected 16 numbers, got %d\n%s\n", count, kUsage);
        return 2;
    }
    for (int k = 0; k < count; ++k) {
        const int at = numbers[k];
        const char *arg = argv[at];
        const Parsed as_d = parse(arg, d[k]);
        const Parsed as_f = parse(arg, f[k]);
        if (as_d == Parsed::not_a_number) {
            return usage_error("is not a number", at, arg);
        }
        if (as_d == Parsed::out_of_range) {
            return usage_error("is out of range for GLdouble", at, arg);
        }
        if (as_f == Parsed::out_of_range) {
            return usage_error("is out of range for GLfloat", at, arg);
        }
    }
    show("glLoadTransposeMatrixfARB: replaces the current matrix, whatever it was",
         __indirect_glLoadTransposeMatrixfARB, f);
    show("glMultTransposeMatrixfARB: starts from the matrix glLoadTransposeMatrixfARB left above",
         __indirect_glMultTransposeMatrixfARB, f);
    show("glLoadTransposeMatrixdARB: replaces the current matrix, whatever it was",
         __indirect_glLoadTransposeMatrixdARB, d);
    show("glMultTransposeMatrixdARB: starts from the matrix glLoadTransposeMatrixdARB left above",
         __indirect_glMultTransposeMatrixdARB, d);
    if (show_bits) {
        std::printf("%s\n", kBitsNote);
    }
    return finish(0);
}
