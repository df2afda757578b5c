#include "tests/support/fixtures.h"

#include <algorithm>
#include <random>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

Raster FlatRaster(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Raster raster(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < raster.size(); i += 3) {
        raster[i] = r;
        raster[i + 1] = g;
        raster[i + 2] = b;
    }
    return raster;
}

void SetPixel(Raster& raster, int width, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &raster[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

const std::uint8_t* PixelAt(const Raster& raster, int width, int x, int y) {
    return &raster[(static_cast<std::size_t>(y) * width + x) * 3];
}

// The list must not be longer than Slots, since the index is not checked; each value is narrowed
// to a byte.
Slots MakeSlots(std::initializer_list<int> values) {
    Slots slots = OmittedSlots();
    std::size_t i = 0;
    for (int v : values) slots[i++] = static_cast<std::uint8_t>(v);
    return slots;
}

// pixels must hold every row in full, as the rows are handed to libjpeg in place. An encoding name
// not tested for below, such as "baseline", leaves the defaults.
void WriteTestJpeg(const std::filesystem::path& path, int width, int height, int components,
                   const std::vector<std::uint8_t>& pixels, int quality, const std::string& encoding) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // These settings come after jpeg_set_defaults, which would otherwise reset them.
    if (encoding == "progressive") jpeg_simple_progression(&cinfo);
    if (encoding == "arithmetic") cinfo.arith_code = TRUE;
    if (encoding == "restart") cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(&pixels[static_cast<std::size_t>(cinfo.next_scanline) * width * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// False means the file could not be opened. A fatal decoding error goes to libjpeg's standard
// handler, which prints a message and exits the process.
bool ReadTestJpeg(const std::filesystem::path& path, int& width, int& height, Raster& pixels) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Must be set after the header is read, which picks a default, and before decompression
    // starts. A greyscale file then also yields three bytes per pixel, as the buffer expects.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pixels[static_cast<std::size_t>(cinfo.output_scanline) * width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vektest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in tmpl, so path is taken from it only
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

// A test may have taken away its own access to the folder, so the owner's rights are put back
// before removal. The error_code forms keep a failure from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

namespace {

// The vekcli built beside the tests, or another build named by VEKCLI_UNDER_TEST (to show what
// an older one does).
std::string ProgramUnderTest() {
    const char* other = std::getenv("VEKCLI_UNDER_TEST");
    // A variable that is set but empty counts as unset.
    return other && *other ? other : VEKCLI_PATH;
}

// What a child needs to become vekcli, made before the fork so that the child allocates nothing.
struct Exec {
    // argv holds pointers into program and strings, so neither may change once it is filled, and a
    // copied Exec would still point into the first one.
    Exec(const std::vector<std::string>& args, const RunOptions& runOptions)
        : options(runOptions), program(ProgramUnderTest()), strings(args), env(options.env) {
        argv.push_back(program.data());
        for (auto& a : strings) argv.push_back(a.data());
        argv.push_back(nullptr);
    }

    // In the child: applies the options, points standard output (and error) at out and err,
    // and becomes vekcli.
    [[noreturn]] void Run(int out, int err) {
        for (std::string& setting : env) putenv(setting.data());
        // The default actions, whatever the test runner was started with (nohup, a closed pipe).
        for (int signal : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        Limit(RLIMIT_FSIZE, options.fileSizeLimit);
        Limit(RLIMIT_AS, options.addressSpaceLimit);
        Limit(RLIMIT_CPU, options.cpuSeconds);
        Limit(RLIMIT_STACK, options.stackLimit);
        if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
        if (!options.stdinPath.empty()) dup2(open(options.stdinPath.c_str(), O_RDONLY), 0);
        if (options.user >= 0) {
            const auto id = static_cast<uid_t>(options.user);
            if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) _exit(126);
        }
        dup2(out, 1);
        dup2(options.merged ? out : err, 2);
        int unread[2];
        if (options.closedOutput && pipe(unread) == 0) {
            close(unread[0]);
            dup2(unread[1], 1);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    // Negative leaves the inherited limit, while 0 is a real limit. Soft and hard limits are set
    // alike, so an unprivileged child cannot raise its own.
    static void Limit(int resource, long value) {
        if (value < 0) return;
        const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        setrlimit(resource, &limit);
    }

    RunOptions options;
    std::string program;
    std::vector<std::string> strings;
    std::vector<std::string> env;
    std::vector<char*> argv;
};

// An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
RunResult ResultOf(int status) {
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace

RunResult RunVekcli(const std::vector<std::string>& args) { return RunVekcli(args, RunOptions{}); }

// Capturing into files lets the parent simply wait, as no pipe can fill up and stall the child.
// fileSizeLimit covers these files too, and with merged set err stays empty.
RunResult RunVekcli(const std::vector<std::string>& args, const RunOptions& options) {
    TempDir capture;
    const auto outPath = capture / "stdout", errPath = capture / "stderr";
    Exec exec(args, options);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        exec.Run(out, err);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result = ResultOf(status);
    result.out = FileBytes(outPath);
    result.err = FileBytes(errPath);
    return result;
}

VekcliProcess::VekcliProcess(const std::vector<std::string>& args, const RunOptions& options) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    Exec exec(args, options);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        exec.Run(fds[1], open("/dev/null", O_WRONLY));
    }
    // The parent must drop its write end, or reading would never see the end of the pipe after the
    // child is gone.
    close(fds[1]);
    pipe_ = fds[0];
}

// Ends and reaps a child that Finish has not collected, so a test that stops early leaves no
// process behind.
VekcliProcess::~VekcliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
}

// Searches everything read so far, so text split between two reads is found and text that came
// earlier matches at once. It blocks while the child stays silent with the pipe open.
bool VekcliProcess::WaitFor(const std::string& text) {
    while (out_.find(text) == std::string::npos)
        if (!ReadMore()) return false;
    return true;
}

bool VekcliProcess::ReadMore() {
    char buffer[4096];
    const ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Call it before Finish, which sets pid_ to -1: kill takes that as every process the caller may
// signal.
void VekcliProcess::Signal(int signal) { kill(pid_, signal); }

RunResult VekcliProcess::Finish() {
    // Draining comes before waiting, since a child blocked on a full pipe would never exit.
    while (ReadMore()) {}
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    RunResult result = ResultOf(status);
    result.out = out_;
    return result;
}

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> FileNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Image ToImage(const Raster& raster, int width, int height) {
    Image image = AllocateImage(width, height);
    // The copy runs for the raster's length, so the raster must not hold more bytes than the
    // image.
    std::copy(raster.begin(), raster.end(), image.pixels.get());
    return image;
}

Raster ToRaster(const Image& image) { return Raster(image.pixels.get(), image.pixels.get() + image.Bytes()); }

// A progressive colour JPEG of `scans` scans in all: the encoder's own, then empty ones over
// the AC coefficients of the first component (a valid scan header, no coded data).
std::string ProgressiveWithScans(const TempDir& dir, int scans) {
    const auto path = dir / "progressive.jpg";
    WriteTestJpeg(path, 64, 48, 3, FlatRaster(64, 48, 200, 120, 40), 90, "progressive");
    std::string jpeg = FileBytes(path);
    int own = 0;
    // Coded data follows each 0xff byte with a zero, so this pair cannot turn up inside it by
    // chance. If 10 scans are counted and 12 are wanted, two are added; if scans is not above the
    // count, none are.
    for (std::size_t at = jpeg.find("\xff\xda"); at != std::string::npos; at = jpeg.find("\xff\xda", at + 2)) ++own;
    jpeg.resize(jpeg.size() - 2);  // the end-of-image marker
    // The length is given because the bytes include zeros, where a plain C string would end.
    const std::string emptyScan("\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00", 10);
    for (int i = own; i < scans; ++i) jpeg += emptyScan;
    jpeg += "\xff\xd9";
    const auto name = dir / ("scans-" + std::to_string(scans) + ".jpg");
    std::ofstream(name, std::ios::binary) << jpeg;
    return name.string();
}

Raster BlockyScene(int width, int height) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> grain(-4, 4);
    Raster p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int disc = (x - 90) * (x - 90) + (y - 80) * (y - 80) < 50 * 50 ? 70 : 0;
            const int band = (x / 37 + y / 29) % 2 ? 40 : 0;
            const auto c = [&](int v) { return static_cast<std::uint8_t>(std::clamp(v + grain(rng), 0, 255)); };
            SetPixel(p, width, x, y, c(40 + x / 2 + disc), c(70 + y / 2 + band), c(200 - x / 3 - disc / 2));
        }
    return p;
}

std::filesystem::path SavedTwice(const TempDir& dir, int width, int height, int first, int second, int shift) {
    WriteTestJpeg(dir / "first.jpg", width, height, 3, BlockyScene(width, height), first);
    Raster all;
    int w = 0, h = 0;
    if (!ReadTestJpeg(dir / "first.jpg", w, h, all)) throw std::runtime_error("the first save cannot be read");
    Raster cut;
    for (int y = shift; y < h; ++y)
        cut.insert(cut.end(), all.begin() + (static_cast<std::ptrdiff_t>(y) * w + shift) * 3,
                   all.begin() + (static_cast<std::ptrdiff_t>(y) * w + w) * 3);
    const std::filesystem::path twice = dir / "twice.jpg";
    WriteTestJpeg(twice, w - shift, h - shift, 3, cut, second);
    return twice;
}

namespace {

// A colour JPEG written by libjpeg directly, its settings made by `configure` after the defaults
// at this quality.
template <typename Configure>
void WriteJpegWith(const std::filesystem::path& path, const Raster& pixels, int width, int height, int quality,
                   const Configure& configure) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

}  // namespace

void WriteSampledJpeg(const std::filesystem::path& path, const Raster& pixels, int width, int height, int quality,
                      const SamplingFactors& factors, bool progressive) {
    WriteJpegWith(path, pixels, width, height, quality, [&](jpeg_compress_struct& cinfo) {
        for (std::size_t c = 0; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = factors[c][0];
            cinfo.comp_info[c].v_samp_factor = factors[c][1];
        }
        if (progressive) jpeg_simple_progression(&cinfo);
    });
}

void WriteScanPerComponentJpeg(const std::filesystem::path& path, const Raster& pixels, int width, int height,
                               int quality) {
    jpeg_scan_info scans[3] = {};
    for (int c = 0; c < 3; ++c) {
        scans[c].comps_in_scan = 1;
        scans[c].component_index[0] = c;
        scans[c].Se = 63;
    }
    WriteJpegWith(path, pixels, width, height, quality, [&](jpeg_compress_struct& cinfo) {
        cinfo.scan_info = scans;
        cinfo.num_scans = 3;
    });
}
