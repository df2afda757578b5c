#pragma once
// HCleanup and VCleanup as kernels: each computes a range of output rows from a read-only
// source and prints nothing. The drivers (drivers.h, and methods.h for a whole image in memory)
// own progress and scheduling.
#include <array>
#include <cstdint>

#include "methods/image.h"
#include "methods/param_values.h"

// The step weights w[0..23]: w[k] = floor(255 * ((a + 0.05) / (k + a + 0.05))^e) with
// a = offset / 12 and e = speed / 127, for k up to 22; w[23] = 0 ends every run.
std::array<std::uint8_t, 24> StepWeights(std::uint8_t speed, std::uint8_t offset);

// What a run of HCleanup or VCleanup uses: its parameters in slot order (SettingsFrom makes them
// from the values in use), and the step weights built from them once.
struct CleanupParams {
    std::int32_t threshold;
    std::int32_t speed;
    std::int32_t offset;
};
struct CleanupSettings : CleanupParams {
    using Params = CleanupParams;
    std::array<std::uint8_t, 24> weights =
        StepWeights(static_cast<std::uint8_t>(speed), static_cast<std::uint8_t>(offset));
};

// Source rows an HCleanup output row reads on either side of its own (VCleanup reads only
// its own row): step 23 weighs 0, so no run takes a pixel beyond step 22.
inline constexpr std::int32_t kHCleanupReach = 22;

// Output rows [first, last) of the whole-image result, written to dst[0 .. last - first - 1].
// src is the whole input image; dst must not alias it.
void HCleanupRows(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                  RowPointers dst);
void VCleanupRows(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                  RowPointers dst);
