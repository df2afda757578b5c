// Fuzz target: vekcli's decoder over any bytes, the rows reached in three steps as the
// methods' bands reach them. Headers of more than a megapixel are refused through the memory
// check, so that the fuzzer spends its time on the decoding.
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "cli/jpeg_decoder.h"

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxLibraryBytes = std::uint64_t{64} << 20;

bool Small(std::int32_t width, std::int32_t height, std::uint64_t libraryBytes) {
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxPixels &&
           libraryBytes <= kMaxLibraryBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JpegDecoder decoder;
    if (decoder.Open(InputFile(data, size).c_str(), Small)) return 0;
    Image& raster = decoder.Raster();
    if (raster.width <= 0 || raster.height <= 0 || !raster.pixels) Broken("an opened input without a raster");
    const bool reached = decoder.Reach(1) && decoder.Reach(raster.height / 2) && decoder.Reach(raster.height);
    if (!reached && decoder.FatalMessage().empty()) Broken("a failed decode without the library's message");
    return 0;
}
