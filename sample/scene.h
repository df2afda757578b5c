#pragma once
// A photograph-like test scene made by the program itself, for the demo and the benchmarks.
#include <cstdint>
#include <vector>

// A width x height RGB raster: sky gradient, sun, hills, a striped wall, a chequered flag,
// fine grass texture and a little sensor-like noise. The same size always gives the same bytes.
std::vector<std::uint8_t> MakeScene(int width, int height);
