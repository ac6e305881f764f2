#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. Breaking it aborts, which the fuzzer
// records as a crash together with the input.
#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (false)
