// SPDX-License-Identifier: MIT
// exhaustive_test.cpp: every GLfloat bit pattern through both f entry
// points, and many GLdouble ones through both d entry points, each checked
// bit for bit against the transposition.
//
//   exhaustive_test f SHARD SHARDS   patterns of shard SHARD of SHARDS
//   exhaustive_test d COUNT          every special class at every position,
//                                    then COUNT pseudo-random patterns

#include "capture_core.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Block b holds the patterns 16b to 16b + 15, rotated by b so that each
// pattern's position varies from block to block.
bool every_float(std::uint64_t shard, std::uint64_t shards)
{
    const std::uint64_t blocks = (std::uint64_t{1} << 32) / 16;
    for (std::uint64_t b = shard * blocks / shards; b < (shard + 1) * blocks / shards; ++b) {
        Words<GLfloat> words;
        for (std::uint64_t k = 0; k < 16; ++k) {
            words[(k + b) % 16] = static_cast<std::uint32_t>(16 * b + k);
        }
        if (!both_deliver_transposed(words)) {
            return false;
        }
    }
    std::printf(
        "f: %llu blocks of 16 patterns, both entry points\n",
        static_cast<unsigned long long>((shard + 1) * blocks / shards - shard * blocks / shards));
    return true;
}

bool doubles(std::uint64_t count)
{
    const std::uint64_t specials[] = {
        0x0000000000000000, 0x8000000000000000, // zeros
        0x7ff0000000000000, 0xfff0000000000000, // infinities
        0x0000000000000001, 0x000fffffffffffff, 0x8000000000000001, 0x800fffffffffffff,
        0x7ff8000000000000, 0x7ff8000000000001, 0x7fffffffffffffff, 0xfff8000000000001,
        0x7ff0000000000001, 0x7ff7ffffffffffff, 0xfff0000000000001, 0xfff7ffffffffffff,
    };
    std::uint64_t checked = 0;
    for (std::uint64_t special : specials) {
        for (int position = 0; position < 16; ++position) {
            Words<GLdouble> words;
            for (int k = 0; k < 16; ++k) {
                words[k] = specials[(k + 3) % 16] ^ static_cast<std::uint64_t>(k);
            }
            words[position] = special;
            if (!both_deliver_transposed(words)) {
                return false;
            }
            checked += 16;
        }
    }
    std::uint64_t state = 0x2545f4914f6cdd1d; // xorshift64*, fixed seed
    for (std::uint64_t n = 0; n < count; n += 16) {
        Words<GLdouble> words;
        for (auto &w : words) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            w = state * 0x2545f4914f6cdd1dULL;
        }
        if (!both_deliver_transposed(words)) {
            return false;
        }
        checked += 16;
    }
    std::printf("d: %llu patterns, both entry points\n", static_cast<unsigned long long>(checked));
    return true;
}

// A whole decimal number, or false.
bool parse_count(const char *text, std::uint64_t &out)
{
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    out = value;
    return *end == '\0' && errno == 0;
}

int usage(const char *problem)
{
    std::fprintf(stderr,
                 "exhaustive_test: %s\nusage: exhaustive_test f SHARD SHARDS | d COUNT\n"
                 "  SHARDS at least 1, SHARD below SHARDS, COUNT a whole number\n",
                 problem);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    bool ok = false;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    if (mode == "f" && argc == 4) {
        if (!parse_count(argv[2], first) || !parse_count(argv[3], second)) {
            return usage("SHARD and SHARDS must be whole numbers");
        }
        if (second == 0 || first >= second) {
            return usage("SHARDS must be at least 1 and SHARD below it");
        }
        ok = every_float(first, second);
    } else if (mode == "d" && argc == 3) {
        if (!parse_count(argv[2], first)) {
            return usage("COUNT must be a whole number");
        }
        ok = doubles(first);
    } else {
        return usage("expected f SHARD SHARDS or d COUNT");
    }
    std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
    return ok ? 0 : 1;
}
