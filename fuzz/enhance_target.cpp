// Fuzz target: a whole vekcli run, decode -> method -> encode into a new output file. The first
// bytes of the input choose the method (byte 0, its index in the method table; one past the
// last is none), the six parameter slots (bytes 1 to 6) and the threads (byte 7, 1 to 3); the
// rest is the JPEG. A run that succeeds must leave an output that decodes cleanly at the size
// the method gives; one that fails must leave nothing. For Deblock the live preview's
// computation runs over the same file too, as the front end runs it on a photo it opened: a part
// of the picture (a box the input's bytes pick) must be the whole run's pixels there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/enhance_file.h"
#include "fuzz/fuzz_input.h"
#include "jpeg/jpeg_coefficients.h"
#include "methods/bin_placement.h"
#include "methods/earlier_save.h"
#include "jpeg/jpeg_io.h"
#include "jpeg/jpeg_rows.h"
#include "methods/deblock_chroma.h"
#include "methods/deblock_driver.h"
#include "methods/deblock_region.h"
#include "methods/method_table.h"

namespace {

constexpr std::size_t kParameterBytes = 8;
// Inputs larger than this are skipped: the methods cost up to thousands of operations a pixel.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 14;
constexpr std::uint64_t kMaxDoubledPixels = std::uint64_t{1} << 12;
// Deblock's cost grows with its rounds too: pixels times the most rounds stay under the largest
// photo's at the default Iterations (16 rounds), so that sixteen iterations take half the pixels.
constexpr std::uint64_t kMaxDeblockWork = kMaxPixels * 16;
// Deblock's preview is checked where its work, the samples of every plane times the most rounds,
// stays under this: the check computes the picture twice more, under the sanitizers' and the
// fuzzer's instrumentation, and a unit must end well inside the fuzzer's timeout.
constexpr std::uint64_t kMaxPreviewWork = std::uint64_t{1} << 17;


// A private folder for the outputs, removed at exit.
const std::string& OutputFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/vekfuzz-XXXXXX";
        if (!mkdtemp(t.data())) Broken("cannot make the output folder");
        return t;
    }();
    static const int removal = std::atexit([] { rmdir(folder.c_str()); });
    (void)removal;
    return folder;
}

bool FolderIsEmpty(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) Broken("cannot read the output folder");
    bool empty = true;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") empty = false;
    }
    closedir(dir);
    return empty;
}

// Decodes the output with the library directly; any warning or error is a broken promise.
class SizeAndRows : public JpegReadSteps {
public:
    SizeAndRows(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
    bool Header(jpeg_decompress_struct&) override { return true; }
    JpegRowMemory Rows(jpeg_decompress_struct& cinfo) override {
        sized = static_cast<std::int32_t>(cinfo.output_width) == width_ &&
                static_cast<std::int32_t>(cinfo.output_height) == height_ && cinfo.output_components == 3;
        if (!sized) return {};
        row_.assign(static_cast<std::size_t>(width_) * 3, 0);
        return {row_.data(), 0};
    }
    bool sized = false;

private:
    std::int32_t width_, height_;
    std::vector<std::uint8_t> row_;
};

void ExpectOutput(const std::string& path, std::int32_t width, std::int32_t height) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Broken("a good run without an output");
    JpegErrorTrap trap;
    SizeAndRows steps(width, height);
    const JpegRead end = ReadJpegFile(f, trap, JpegWarnings::kHold, steps);
    const bool clean = trap.held.empty() && trap.manager.num_warnings == 0;
    std::fclose(f);
    if (end == JpegRead::kFailed) Broken("the output does not decode");
    if (!steps.sized || end != JpegRead::kDecoded) Broken("the output is not of the size the method gives");
    if (!clean) Broken("the output decodes with warnings");
}

// A box inside a width x height picture, from the input's bytes (empty ones too).
PixelBox PartOf(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height) {
    std::uint64_t h = 1469598103934665603u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
    const auto span = [&](std::int32_t extent, int shift, std::int32_t& from, std::int32_t& to) {
        const auto e = static_cast<std::uint64_t>(extent);
        from = static_cast<std::int32_t>((h >> shift) % (e + 1));
        to = from + static_cast<std::int32_t>((h >> (shift + 16)) % (e - static_cast<std::uint64_t>(from) + 1));
    };
    PixelBox box{};
    span(width, 0, box.x0, box.x1);
    span(height, 32, box.y0, box.y1);
    return box;
}

// Deblock's preview part over the file, as the front end computes it from the photo it shows
// (vekcli's decoding) and the file's coefficients, against the whole run's pixels.
void ExpectDeblockPreview(const std::uint8_t* data, std::size_t size, const std::string& path,
                          const MethodEntry& deblock, const Slots& slots, int threads) {
    // With what Deblock derives from the whole file made once, as the front end's source does.
    CoefficientImage coefficients = ReadJpegCoefficients(path.c_str());
    MarkEarlierSave(coefficients);
    MarkBinPlacement(coefficients);
    const ParamValues values = ValuesInUse(deblock.params, slots);
    std::uint64_t samples = 0;
    for (const CoefficientPlane& p : coefficients.planes) samples += p.coefficients.size();
    const std::int32_t rounds = DeblockMostRounds(SettingsFrom<DeblockSettings>(values).iterations);
    if (samples * static_cast<std::uint64_t>(rounds) > kMaxPreviewWork) return;
    Image decoded = LoadJpeg(path.c_str());
    if (!decoded) return;
    const PixelBox part = PartOf(data, size, decoded.width, decoded.height);
    // The part through the entry's region computation, as the preview asks for it.
    Image preview = AllocateImage(part.x1 - part.x0, part.y1 - part.y0);
    if (!preview) Broken("no memory for a small part");
    std::vector<std::uint8_t*> partRows(static_cast<std::size_t>(preview.height));
    for (std::int32_t y = 0; y < preview.height; ++y) partRows[static_cast<std::size_t>(y)] = preview.Row(y);
    const RegionSource whole{decoded, PixelRect{0, 0, decoded.width, decoded.height}, decoded.width, decoded.height,
                             &coefficients};
    RegionWork work;
    work.threads = threads;
    const bool made =
        deblock.region(values, whole, PixelRect{part.x0, part.y0, part.x1, part.y1}, partRows.data(), work);
    // A file that is not YCbCr has no coefficients, and no part.
    if (coefficients.planes.empty()) {
        if (made) Broken("a preview part without coefficients");
        return;
    }
    if (!made) Broken("no preview part for a photo that decodes");
    std::vector<CorrectionPlane> corrections;
    if (!DeblockCorrections(coefficients, SettingsFrom<DeblockSettings>(values), threads, corrections) ||
        !RemakeChroma(coefficients, DeblockUpsampling(coefficients), ResultChroma::kHalved, corrections, threads))
        Broken("no memory for a small photo");
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(decoded.height));
    for (std::int32_t y = 0; y < decoded.height; ++y) rows[static_cast<std::size_t>(y)] = decoded.Row(y);
    AddCorrections(coefficients, corrections, rows.data(), 0, decoded.height, decoded.width);
    for (std::int32_t y = part.y0; y < part.y1; ++y)
        if (std::memcmp(preview.Row(y - part.y0), decoded.Row(y) + 3 * static_cast<std::size_t>(part.x0),
                        preview.RowBytes()) != 0)
            Broken("the preview part is not the whole run's pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kParameterBytes) return 0;
    const std::uint8_t* jpeg = data + kParameterBytes;
    const std::size_t jpegSize = size - kParameterBytes;
    // Every method of the table, and none.
    const std::size_t choice = data[0] % (kMethods.size() + 1);
    const MethodEntry* method = choice < kMethods.size() ? &kMethods[choice] : nullptr;
    const std::int32_t scale = method ? method->scale : 1;
    std::int32_t width = 0, height = 0;
    if (!HeaderSize(jpeg, jpegSize, width, height)) return 0;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > (scale == 2 ? kMaxDoubledPixels : kMaxPixels)) return 0;
    Slots slots;
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = data[1 + i];
    const int threads = 1 + data[7] % 3;
    if (method && method->source == MethodSource::kCoefficients) {
        const std::int32_t rounds =
            DeblockMostRounds(SettingsFrom<DeblockSettings>(ValuesInUse(method->params, slots)).iterations);
        if (pixels * static_cast<std::uint64_t>(rounds) > kMaxDeblockWork) return 0;
    }

    const std::string& folder = OutputFolder();
    const std::string out = folder + "/out.jpg";
    const std::string& input = InputFile(jpeg, jpegSize);
    const std::optional<RunFailure> failure = EnhanceFile(input.c_str(), out.c_str(), method, slots, threads);
    if (method && method->source == MethodSource::kCoefficients)
        ExpectDeblockPreview(data, size, input, *method, slots, threads);
    if (failure) {
        if (!FolderIsEmpty(folder)) Broken("a failed run left a file");
        return 0;
    }
    ExpectOutput(out, scale * width, scale * height);
    unlink(out.c_str());
    return 0;
}
