#pragma once
// The x86 vector intrinsics for the kernels that pick their path at run time.

#if defined(__x86_64__)
// GCC 12's AVX-512 header trips its own -Wmaybe-uninitialized (the
// self-initialised placeholder of _mm512_undefined_epi32).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
