#pragma once
// Hot kernels are compiled twice on x86-64: for x86-64-v3 (AVX2 with FMA) and for the
// baseline instruction set. The loader picks the wider build once, at start, on processors
// that have it (GCC function multi-versioning through an ifunc). Elsewhere, and in the test
// build of the baseline code (VEK_BASELINE_ONLY), they are compiled once, plainly.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) && \
    !defined(VEK_BASELINE_ONLY)
#define VEK_MULTI_TARGET __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VEK_MULTI_TARGET
#endif
