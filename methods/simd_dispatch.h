#pragma once
// Hot kernels are compiled twice on x86-64, for x86-64-v3 (AVX2 with FMA) and for the baseline instruction set;
// the loader picks the wider build once, at start, on processors that have it (GCC function
// multi-versioning through an ifunc). Elsewhere they are compiled once, plainly.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define VEK_MULTI_TARGET __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VEK_MULTI_TARGET
#endif
