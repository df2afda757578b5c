/*
 * Derives each pixel from its coordinates; red and green share one noise draw, blue gets none.
 */
#include "bench/made_up_photo.h"

#include <cstdint>
#include <random>

Image MadeUpPhoto() {
    Image image = AllocateImage(6000, 4000);
    std::mt19937 random(7);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; ++x) {
            const int noise = int(random() % 24);
            // The mask wraps the ramp: at x = 5999, noise 23 gives 249 + 23 = 272, stored as 16.
            row[3 * x] = std::uint8_t((x / 24 + noise) & 255);
            row[3 * x + 1] = std::uint8_t((y / 16 + noise) & 255);
            row[3 * x + 2] = std::uint8_t(((x + y) / 40) & 255);
        }
    }
    return image;
}
