// Fuzz target: a whole vekcli run, decode -> method -> encode into a new output file. The first
// bytes of the input choose the method (byte 0), the six parameter slots (bytes 1 to 6) and
// the threads (byte 7, 1 to 3); the rest is the JPEG. A run that succeeds must leave an output
// that decodes cleanly at the size the method gives; one that fails must leave nothing.
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "methods/method_table.h"
#include "cli/enhance_file.h"
#include "fuzz/fuzz_input.h"
#include "jpeg/jpeg_rows.h"

namespace {

constexpr std::size_t kParameterBytes = 8;
// Inputs larger than this are skipped: the methods cost up to thousands of operations a pixel.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 14;
constexpr std::uint64_t kMaxDoubledPixels = std::uint64_t{1} << 12;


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

    const std::string& folder = OutputFolder();
    const std::string out = folder + "/out.jpg";
    const std::optional<RunFailure> failure =
        EnhanceFile(InputFile(jpeg, jpegSize).c_str(), out.c_str(), method, slots, threads);
    if (failure) {
        if (!FolderIsEmpty(folder)) Broken("a failed run left a file");
        return 0;
    }
    ExpectOutput(out, scale * width, scale * height);
    unlink(out.c_str());
    return 0;
}
