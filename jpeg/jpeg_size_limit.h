#pragma once
// The largest picture a JPEG file can hold: 65500 pixels wide and high (JPEG_MAX_DIMENSION).
// A run whose result would be larger is refused before any work, with the library's own
// message, as the encoder would refuse it at its start.
#include <cstdint>
#include <optional>

#include "base/run_failure.h"

// The library's failure for a width x height picture, nothing when it fits.
std::optional<RunFailure> EncodableSize(std::int64_t width, std::int64_t height);
