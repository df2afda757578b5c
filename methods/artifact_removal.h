#pragma once
// Pieces of the horizontal and vertical artifact removal that tests look at directly.
#include <array>
#include <cstdint>

// The step weights w[0..23]: w[k] = floor(255 * ((a + 0.05) / (k + a + 0.05))^e) with
// a = offset / 12 and e = speed / 127, for k up to 22; w[23] = 0 ends every run.
std::array<std::uint8_t, 24> StepWeights(std::uint8_t speed, std::uint8_t offset);
