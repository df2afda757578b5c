/*
 * Paints an RGB raster from formulas alone. Each pixel goes through the layers from back to front,
 * a later one replacing or tinting the colour so far, then gets noise and is clamped to bytes.
 * Shapes are placed by fractions of the width and height and so scale with the picture, while
 * grass and noise follow pixel positions.
 */
#include "sample/scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Clamped before the cast, since converting an out-of-range double to a byte is undefined.
std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Small deterministic noise from a pixel position.
double Noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // From -0.5 to 0.499, in steps of 0.001.
    return static_cast<double>(h % 1000) / 1000.0 - 0.5;
}

}  // namespace

std::vector<std::uint8_t> MakeScene(int width, int height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
    const double w = width, h = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x / w, v = y / h;
            double r, g, b;
            // Sky: deep blue at the top to a warm haze at the horizon.
            r = 40 + 180 * v;
            g = 90 + 120 * v;
            b = 200 + 40 * v;
            // Sun with a soft halo.
            const double ds = std::hypot(u - 0.78, (v - 0.2) * h / w);
            if (ds < 0.06) {
                r = 255, g = 230, b = 120;
            } else if (ds < 0.12) {
                // Falls from 1 at the disc's edge to 0 at 0.12, so the halo fades into the sky
                // without a rim.
                const double t = (0.12 - ds) / 0.06;
                r += (255 - r) * t * 0.6, g += (230 - g) * t * 0.6, b += (120 - b) * t * 0.3;
            }
            // Two rolling hills with fine grass texture.
            const double hill1 = 0.62 + 0.06 * std::sin(u * 7.0);
            const double hill2 = 0.72 + 0.05 * std::cos(u * 11.0 + 1.0);
            if (v > hill1) {
                const double grass = 18 * std::sin(x * 1.7 + std::sin(y * 0.9) * 3) + 22 * Noise(x, y);
                r = 60 + 40 * (v - hill1) + grass, g = 140 - 40 * (v - hill1) + grass, b = 50 + grass * 0.5;
            }
            if (v > hill2) {
                r = 110 + 60 * (v - hill2), g = 85 + 40 * (v - hill2), b = 40;
                r += 25 * Noise(x + 7, y + 3);
            }
            // A striped wall on the left: sharp vertical edges and thin lines.
            if (u > 0.06 && u < 0.30 && v > 0.35 && v < 0.85) {
                // At width 800 a stripe is 800 / 120, about 6.7 pixels wide; u > 0.06 keeps the
                // index from going negative.
                const int stripe = static_cast<int>((u - 0.06) * w / std::max(2.0, w / 120)) % 4;
                const double base[4][3] = {{200, 40, 40}, {240, 240, 230}, {30, 60, 170}, {250, 200, 30}};
                r = base[stripe][0], g = base[stripe][1], b = base[stripe][2];
                if (static_cast<int>(v * h) % std::max(3, height / 60) == 0) r = g = b = 20;
            }
            // A chequered flag: sharp horizontal and vertical edges together.
            if (u > 0.42 && u < 0.62 && v > 0.30 && v < 0.50) {
                // 10 pixels at width 800; the minimum of 2 also prevents a division by zero in
                // small pictures.
                const int cell = std::max(2, width / 80);
                const bool dark = ((x / cell) + (y / cell)) % 2;
                r = g = b = dark ? 25 : 235;
                if (!dark && (x / cell) % 3 == 0) r = 230, g = 60, b = 160;
            }
            // Sensor-like noise everywhere.
            const double n = 6 * Noise(x * 3 + 1, y * 5 + 2);
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = Clamp(r + n);
            p[1] = Clamp(g + n);
            p[2] = Clamp(b + n);
        }
    }
    return out;
}
