// transpose_demo.cpp: what the four transpose-matrix commands do with one
// row-major matrix, shown through the minimal core commands.

#include "indirect.h"
#include "minimal_core.h"

#include <algorithm> // std::max
#include <array>
#include <charconv> // std::to_chars
#include <cstdio>
#include <cstdlib> // std::strtod, std::strtof
#include <string>

namespace {

constexpr const char *kUsage =
    "usage: transpose_demo [m0 m1 ... m15]\n"
    "  m0..m15: a row-major 4x4 matrix, each a decimal or hex-float number, inf or nan\n"
    "  (default: a translation by 10, 20, 30)";

template <typename T> using Matrix = std::array<T, 16>;

// The shortest text that reads back as the same value.
template <typename T> std::string text(T value)
{
    std::array<char, 32> buf{};
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
    return std::string(buf.data(), end);
}

template <typename T> bool parse(const char *arg, T &out)
{
    char *end = nullptr;
    if constexpr (sizeof(T) == sizeof(float)) {
        out = std::strtof(arg, &end);
    } else {
        out = std::strtod(arg, &end);
    }
    return end != arg && *end == '\0';
}

// Three 4x4 grids side by side; grid g shows cell(g, line, column).
template <typename F> void print_grids(const std::array<const char *, 3> &titles, F cell)
{
    std::array<std::array<std::string, 16>, 3> cells;
    std::size_t width = 0;
    for (int g = 0; g < 3; ++g) {
        for (int k = 0; k < 16; ++k) {
            cells[g][k] = cell(g, k / 4, k % 4);
            width = std::max(width, cells[g][k].size());
        }
    }
    const int grid_width = static_cast<int>(std::max<std::size_t>(4 * (width + 1), 44));
    for (const char *title : titles) {
        std::printf("  %-*s", grid_width, title);
    }
    std::printf("\n");
    for (int line = 0; line < 4; ++line) {
        for (const auto &grid : cells) {
            std::string row;
            for (int column = 0; column < 4; ++column) {
                row += std::string(width + 1 - grid[4 * line + column].size(), ' ') +
                       grid[4 * line + column];
            }
            std::printf("  %-*s", grid_width, row.c_str());
        }
        std::printf("\n");
    }
}

// Issues command on row_major from the identity and shows what it did.
template <typename T>
void show(const char *name, void (*command)(const T *) noexcept, const Matrix<T> &row_major)
{
    static constexpr Matrix<GLdouble> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    __indirect_glLoadMatrixd(identity.data());
    command(row_major.data());
    Matrix<GLdouble> given{};
    minimal_core_last_argument(given.data());
    Matrix<GLdouble> current{};
    minimal_core_current_matrix(current.data());

    std::printf("%s\n", name);
    print_grids({"input, row-major (a row per line)", "array at the core command (4 a line)",
                 "current matrix afterwards (a row per line)"},
                [&](int grid, int line, int column) {
                    switch (grid) {
                    case 0:
                        return text(row_major[4 * line + column]);
                    case 1:
                        return text(static_cast<T>(given[4 * line + column]));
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
        moved += (r == 0 ? "" : ", ") + text(sum);
    }
    std::printf("  point (1, 2, 3, 1) becomes (%s)\n\n", moved.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    Matrix<GLfloat> f = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    Matrix<GLdouble> d = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    if (argc != 1 && argc != 17) {
        std::fprintf(stderr, "transpose_demo: expected 16 numbers, got %d\n%s\n", argc - 1, kUsage);
        return 2;
    }
    for (int k = 0; k < argc - 1; ++k) {
        if (!parse(argv[k + 1], f[k]) || !parse(argv[k + 1], d[k])) {
            std::fprintf(stderr, "transpose_demo: argument %d is not a number: '%s'\n%s\n", k + 1,
                         argv[k + 1], kUsage);
            return 2;
        }
    }
    show("glLoadTransposeMatrixfARB", __indirect_glLoadTransposeMatrixfARB, f);
    show("glMultTransposeMatrixfARB", __indirect_glMultTransposeMatrixfARB, f);
    show("glLoadTransposeMatrixdARB", __indirect_glLoadTransposeMatrixdARB, d);
    show("glMultTransposeMatrixdARB", __indirect_glMultTransposeMatrixdARB, d);
    return 0;
}
