// Writes the built-in sample photograph: vek-sample OUTFILE [WIDTH HEIGHT [QUALITY]].
// It is saved at a low quality so that the JPEG artefacts the methods clean up are visible.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "jpeg/jpeg_io.h"
#include "sample/scene.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vek-sample OUTFILE [WIDTH HEIGHT [QUALITY]]\n");
        return 1;
    }
    const int width = argc > 3 ? std::atoi(argv[2]) : 800;
    const int height = argc > 3 ? std::atoi(argv[3]) : 533;
    const int quality = argc > 4 ? std::atoi(argv[4]) : 20;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "vek-sample: width and height must be positive\n");
        return 1;
    }
    const std::vector<std::uint8_t> scene = MakeScene(width, height);
    Image image = AllocateImage(width, height);
    if (!image) {
        std::fprintf(stderr, "vek-sample: not enough memory\n");
        return 1;
    }
    std::copy(scene.begin(), scene.end(), image.pixels.get());
    return SaveJpeg(argv[1], image, quality) ? 0 : 1;
}
