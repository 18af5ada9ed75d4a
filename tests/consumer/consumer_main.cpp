// SPDX-License-Identifier: MIT
// consumer_main.cpp: calls the consumer library; exit status 0 when the
// entry point inside it worked.

#include <cstdio>

extern "C" double consumer_translated_x(double x);

int main()
{
    const double x = consumer_translated_x(42);
    std::printf("translation x through the consumer library: %g\n", x);
    return x == 42 ? 0 : 1;
}
