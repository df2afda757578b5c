#pragma once
// Hot kernels are compiled twice on x86-64: for x86-64-v3 (AVX2 with FMA) and for the
// baseline instruction set. Dispatch<F>(args) runs the wider build on processors that have
// it and the baseline build elsewhere; each build inlines all of F, so F's loops are
// vectorised for its instruction set. The processor is asked at each call (a load and a
// test), not through an ifunc, whose resolver runs too early for ThreadSanitizer. Off
// x86-64 with GCC, and in the test build of the baseline code (VEK_BASELINE_ONLY), F is
// called plainly.
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VEK_BASELINE_ONLY)

// Code written for the wider build directly (intrinsics) is compiled only where this is 1, and
// run only where HasWideVectors() says so.
#define VEK_WIDE_VECTORS 1

template <auto F, typename... A>
__attribute__((target("arch=x86-64-v3"), flatten)) auto RunWide(A&&... args) {
    return F(std::forward<A>(args)...);
}

template <auto F, typename... A>
__attribute__((flatten)) auto RunBaseline(A&&... args) {
    return F(std::forward<A>(args)...);
}

// The whole level (AVX2, FMA, BMI1/2, LZCNT, MOVBE, F16C), as the wide build may use any of it.
inline bool HasWideVectors() { return __builtin_cpu_supports("x86-64-v3"); }

template <auto F, typename... A>
auto Dispatch(A&&... args) {
    return HasWideVectors() ? RunWide<F>(std::forward<A>(args)...) : RunBaseline<F>(std::forward<A>(args)...);
}

#else

#define VEK_WIDE_VECTORS 0

template <auto F, typename... A>
auto Dispatch(A&&... args) {
    return F(std::forward<A>(args)...);
}

#endif
