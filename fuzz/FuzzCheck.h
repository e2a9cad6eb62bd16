// Shared by the fuzz targets: a property that must hold for every input.
#pragma once

#include <cstdio>
#include <cstdlib>

// Reports the broken property and aborts, which the fuzzer records as a
// finding together with the input that caused it.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
