// Fuzz target: vekcli's decoder over any bytes, the rows read in three steps as the
// run's decoding thread reads them. Headers of more than a megapixel are refused through the memory
// check, so that the fuzzer spends its time on the decoding.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "jpeg/jpeg_decoder.h"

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
    if (decoder.Width() <= 0 || decoder.Height() <= 0) Broken("an opened input without a size");
    Image raster = AllocateImage(decoder.Width(), decoder.Height());
    if (!raster) return 0;
    const auto read = [&](std::int32_t first, std::int32_t last) {
        std::vector<std::uint8_t*> rows;
        for (std::int32_t r = first; r < last; ++r) rows.push_back(raster.Row(r));
        return decoder.Read(rows.data(), last - first);
    };
    const std::int32_t h = raster.height;
    const bool reached = read(0, 1) && read(1, h / 2 > 1 ? h / 2 : 1) && read(h / 2 > 1 ? h / 2 : 1, h);
    if (!reached && decoder.Failure().message.empty()) Broken("a failed decode without the library's message");
    return 0;
}
