/*
 * Loads a whole JPEG into memory, applies one method to it and saves the result. A single Image
 * travels through VekcliMain: LoadJpeg fills it, RunMethod changes or replaces it, and SaveJpeg
 * writes it out. Each step runs only if the one before it succeeded.
 */
#include "vekcli_run.h"

#include <cctype>
#include <cstdio>

#include "jpeg_io.h"
#include "methods.h"
#include "params.h"

namespace {

// Passed to SaveJpeg for each output, including an input that is re-encoded without a method.
constexpr int kQuality = 90;

void PrintUsage() {
    std::printf(
        "\n"
        "Vek - JPEG file enhancement program\n"
        "\n"
        "  This software is based in part on the work of the Independent JPEG Group.\n"
        "  This software is provided as is; you assume all risk of using it.\n"
        "\n"
        " Usage: Vek infile outfile method [parameters]\n"
        " The infile and outfile are 24-bit RGB JPEGs. \n"
        " Omitted parameters will be replaced with their defaults.\n"
        " Each parameter may be an integer from 0 to 127.\n"
        " Methods & parameters currently supported: \n"
        "\n"
        "  HCleanup  (Threshold, Speed, Offset)\n"
        "  VCleanup  (Threshold, Speed, Offset)\n"
        "  SmartBlur (Threshold, Vertical Weight, Horizontal Weight, Number ofPasses)\n"
        "  ResDouble (Pixel Max, Group Max, Extent, Sample Size, Depth 0-2, Gamma 0-1)\n");
}

// Runs the method named by the word's first letter; false when it could not get its memory.
bool RunMethod(const char* word, Image& image, const Slots& slots) {
    // Only the first letter counts, in either case, so "Hello" runs HCleanup. An empty word gives
    // the null character and takes the default. The cast is needed because tolower is undefined
    // for negative char values.
    switch (std::tolower(static_cast<unsigned char>(word[0]))) {
        case 'h': return RunHCleanup(image, slots);
        case 'v': return RunVCleanup(image, slots);
        case 's': return RunSmartBlur(image, slots);
        case 'r':
            // Unlike the other methods, this one takes the image over and hands back its result,
            // so failure shows as an empty image rather than as false.
            image = RunResDouble(std::move(image), slots);
            return static_cast<bool>(image);
        default: return true;  // no method: the input is re-encoded unchanged
    }
}

}  // namespace

int VekcliMain(int argc, char** argv) {
    if (argc < 4) {
        PrintUsage();
        return 1;
    }
    Image image = LoadJpeg(argv[1]);
    if (!image) {
        std::printf("Unable to load infile data.\n");
        return 1;
    }
    const Slots slots = SlotsFromArguments(argc, argv);
    // The || stops at the first failure, so SaveJpeg is not called after a failed method. Both
    // failures share the outfile message.
    if (!RunMethod(argv[3], image, slots) || !SaveJpeg(argv[2], image, kQuality)) {
        std::printf("Unable to write outfile data.\n");
        return 1;
    }
    return 0;
}
