#pragma once
// Hot kernels are compiled three times on x86-64 with GCC: for x86-64-v4 (AVX-512), for
// x86-64-v3 (AVX2 with FMA) and for the baseline instruction set. Dispatch<F>(args) runs the
// widest build the processor can run; each build inlines all of F, so F's loops are
// vectorised for its instruction set and every build gives the same bytes. The build is
// looked up at each call (a load and a test), not through an ifunc or target_clones, whose
// resolver runs too early for ThreadSanitizer. Elsewhere (other processors, clang, which the
// sanitizer builds use) F is the baseline build and is called plainly.
//
// VEK_SIMD=baseline|avx2|avx512 in the environment picks a narrower build, to compare them;
// UseBuild() does the same from a test. A build the processor cannot run is never chosen.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

// Pixels the vectorised kernels work on side by side: eight 32-bit values, one AVX2 register.
// The AVX-512 build keeps these groups and 256-bit vectors, and gains by its instructions
// (native 64-bit multiplies, 32 registers): ResDouble's lanes are written for 256-bit
// registers, and the compiler's 512-bit code for the other kernels mixed widths over a
// group's sums and stalled on store forwarding. Deblock's rows, whose lanes never meet and whose
// square roots and divisions bound them, take 512-bit vectors there (DispatchWide).
inline constexpr int kLanes = 8;

enum class SimdBuild { kBaseline, kAvx2, kAvx512 };
inline constexpr SimdBuild kSimdBuilds[] = {SimdBuild::kBaseline, SimdBuild::kAvx2, SimdBuild::kAvx512};

// The build's name, as VEK_SIMD spells it.
inline const char* SimdBuildName(SimdBuild build) {
    switch (build) {
        case SimdBuild::kAvx2:
            return "avx2";
        case SimdBuild::kAvx512:
            return "avx512";
        default:
            return "baseline";
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)

// Code written for the wide builds directly (intrinsics) is compiled only where this is 1.
#define VEK_SIMD_BUILDS 1
// The whole level of each build (AVX2, FMA, BMI1/2, LZCNT, MOVBE, F16C; then AVX-512 F, BW,
// CD, DQ and VL), as a build may use any of it.
#define VEK_AVX2_TARGET __attribute__((target("arch=x86-64-v3")))
#define VEK_AVX512_TARGET __attribute__((target("arch=x86-64-v4,prefer-vector-width=256")))
// The same level with 512-bit vectors (DispatchWide).
#define VEK_AVX512_WIDE_TARGET __attribute__((target("arch=x86-64-v4")))

inline bool CanRunBuild(SimdBuild build) {
    switch (build) {
        case SimdBuild::kAvx2:
            return __builtin_cpu_supports("x86-64-v3");
        case SimdBuild::kAvx512:
            return __builtin_cpu_supports("x86-64-v4");
        default:
            return true;
    }
}

#else

#define VEK_SIMD_BUILDS 0

inline bool CanRunBuild(SimdBuild build) { return build == SimdBuild::kBaseline; }

#endif

// The widest build the processor can run.
inline SimdBuild WidestBuild() {
    for (SimdBuild build : {SimdBuild::kAvx512, SimdBuild::kAvx2})
        if (CanRunBuild(build)) return build;
    return SimdBuild::kBaseline;
}

// The build a VEK_SIMD value names, when the processor can run it; else the widest it can
// (for no value, an unknown one, or a build this processor lacks).
inline SimdBuild SimdBuildFromName(const char* name) {
    if (name != nullptr)
        for (SimdBuild build : kSimdBuilds)
            if (std::strcmp(name, SimdBuildName(build)) == 0 && CanRunBuild(build)) return build;
    return WidestBuild();
}

// The build the kernels run now; first the one VEK_SIMD asks for.
inline std::atomic<SimdBuild>& ChosenBuild() {
    static std::atomic<SimdBuild> chosen{SimdBuildFromName(std::getenv("VEK_SIMD"))};
    return chosen;
}

inline SimdBuild ActiveBuild() { return ChosenBuild().load(std::memory_order_relaxed); }

// Makes the kernels run `build` from now on; false, and nothing changes, where the processor
// cannot run it.
inline bool UseBuild(SimdBuild build) {
    if (!CanRunBuild(build)) return false;
    ChosenBuild().store(build, std::memory_order_relaxed);
    return true;
}

#if VEK_SIMD_BUILDS

template <auto F, typename... A>
VEK_AVX512_TARGET __attribute__((flatten)) auto RunAvx512(A&&... args) {
    return F(std::forward<A>(args)...);
}

template <auto F, typename... A>
VEK_AVX512_WIDE_TARGET __attribute__((flatten)) auto RunAvx512Wide(A&&... args) {
    return F(std::forward<A>(args)...);
}

template <auto F, typename... A>
VEK_AVX2_TARGET __attribute__((flatten)) auto RunAvx2(A&&... args) {
    return F(std::forward<A>(args)...);
}

template <auto F, typename... A>
__attribute__((flatten)) auto RunBaseline(A&&... args) {
    return F(std::forward<A>(args)...);
}

// Baseline, Avx2 and Avx512 are the builds of one kernel, each given the whole level of its
// build; a kernel written in AVX2 intrinsics gives the same function for both wide builds.
template <auto Baseline, auto Avx2, auto Avx512, typename... A>
auto DispatchEach(A&&... args) {
    switch (ActiveBuild()) {
        case SimdBuild::kAvx512:
            return RunAvx512<Avx512>(std::forward<A>(args)...);
        case SimdBuild::kAvx2:
            return RunAvx2<Avx2>(std::forward<A>(args)...);
        default:
            return RunBaseline<Baseline>(std::forward<A>(args)...);
    }
}

// Dispatch<F> whose AVX-512 build uses 512-bit vectors: for loops whose lanes never meet (no
// sums across them), so that every width gives the same bytes.
template <auto F, typename... A>
auto DispatchWide(A&&... args) {
    switch (ActiveBuild()) {
        case SimdBuild::kAvx512:
            return RunAvx512Wide<F>(std::forward<A>(args)...);
        case SimdBuild::kAvx2:
            return RunAvx2<F>(std::forward<A>(args)...);
        default:
            return RunBaseline<F>(std::forward<A>(args)...);
    }
}

#else

template <auto Baseline, auto Avx2, auto Avx512, typename... A>
auto DispatchEach(A&&... args) {
    return Baseline(std::forward<A>(args)...);
}

template <auto F, typename... A>
auto DispatchWide(A&&... args) {
    return F(std::forward<A>(args)...);
}

#endif

// A kernel written once in plain C++, vectorised by the compiler for each build.
template <auto F, typename... A>
auto Dispatch(A&&... args) {
    return DispatchEach<F, F, F>(std::forward<A>(args)...);
}
