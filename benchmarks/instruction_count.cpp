// SPDX-License-Identifier: MIT
// instruction_count.cpp: calls one measured function many times, for
// scripts/instructions to count its instructions under callgrind.
//
//   instruction_count NAME CALLS

#include "variants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Finds a measured function by exact name, first among the GLfloat groups and then the GLdouble
// ones, and calls it in a bare loop on one fixed matrix. The exit status is 0 once a name has
// matched and 2 otherwise.
template <typename T, typename Groups> bool run(const Groups &groups, const char *name, long calls)
{
    const T m[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    for (const auto &group : groups) {
        for (const auto &variant : group) {
            if (std::strcmp(variant.name, name) == 0) {
                for (long i = 0; i < calls; ++i) {
                    variant.call(m);
                }
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: instruction_count NAME CALLS\n");
        return 2;
    }
    // A count of 0 makes no call yet still succeeds for a known name, which leaves just the cost
    // of start-up and lookup.
    const long calls = std::strtol(argv[2], nullptr, 10);
    if (run<GLfloat>(kFloatGroups, argv[1], calls) ||
        run<GLdouble>(kDoubleGroups, argv[1], calls)) {
        return 0;
    }
    std::fprintf(stderr, "instruction_count: no function %s\n", argv[1]);
    return 2;
}
