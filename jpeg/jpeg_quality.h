#pragma once
// The JPEG quality vekcli writes at: its default and the range -q takes.
inline constexpr int kDefaultQuality = 90;
inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 100;
