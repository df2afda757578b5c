#pragma once
#include <array>
// Small fixtures shared by the tests: rasters built in the test, JPEG files written by
// libjpeg directly, and a runner for the built vekcli.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "methods/image.h"
#include "methods/slots.h"

using Raster = std::vector<std::uint8_t>;

// A width x height raster of one colour.
Raster FlatRaster(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Sets pixel (x, y) of a raster width pixels wide.
void SetPixel(Raster& raster, int width, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Pointer to pixel (x, y).
const std::uint8_t* PixelAt(const Raster& raster, int width, int x, int y);

// A raster as an Image of that size, and back.
Image ToImage(const Raster& raster, int width, int height);
Raster ToRaster(const Image& image);

// Slots with the given leading values, the rest omitted.
Slots MakeSlots(std::initializer_list<int> values);

// Writes a JPEG with libjpeg directly: components 3 (RGB), 1 (greyscale) or 4 (CMYK).
// pixels holds width x height x components bytes. encoding: "baseline", "progressive",
// "arithmetic" or "restart" (a restart marker after every MCU row).
void WriteTestJpeg(const std::filesystem::path& path, int width, int height, int components,
                   const std::vector<std::uint8_t>& pixels, int quality = 95, const std::string& encoding = "baseline");

// Sampling factors (h, v) of Y, Cb and Cr.
using SamplingFactors = std::array<std::array<int, 2>, 3>;

// Writes a colour JPEG (RGB pixels) with libjpeg directly, its components sampled by these
// factors, baseline or progressive; throws when the file cannot be made.
void WriteSampledJpeg(const std::filesystem::path& path, const Raster& pixels, int width, int height, int quality,
                      const SamplingFactors& factors, bool progressive = false);

// The same at 4:2:0 with one sequential scan per component (a plane's rows are final only at the
// end of the file).
void WriteScanPerComponentJpeg(const std::filesystem::path& path, const Raster& pixels, int width, int height,
                               int quality);

// Decodes a JPEG to RGB with libjpeg directly; false if it cannot be read.
bool ReadTestJpeg(const std::filesystem::path& path, int& width, int& height, Raster& pixels);

// A fresh empty directory for one test, removed when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// What one run of vekcli printed and how it ended.
struct RunResult {
    int status = -1;  // -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out;
    std::string err;
};

// Runs the built vekcli with these arguments (no shell) and collects its output.
RunResult RunVekcli(const std::vector<std::string>& args);

// How to run vekcli besides its arguments.
struct RunOptions {
    std::vector<std::string> env;  // NAME=value settings added to the environment
    bool merged = false;           // standard error into the same stream as standard output (out)
    long fileSizeLimit = -1;       // bytes a file may grow to, -1 for no limit; SIGXFSZ keeps
                                   // its default action (vekcli must ignore it itself)
    long addressSpaceLimit = -1;   // bytes of address space, -1 for no limit
    long cpuSeconds = -1;          // processor time before SIGXCPU ends it, -1 for no limit
    bool closedOutput = false;     // standard output a pipe nobody reads from any more
    int umask = -1;                // the file mode creation mask, -1 for the test's own
    long stackLimit = -1;          // bytes of stack, -1 for no limit; also each new thread's stack
    int user = -1;                 // run as this user and group id (no other groups), -1 for the
                                   // test's own; only a test run as root can
    std::string stdinPath = {};    // a file (a FIFO, say) opened as standard input; empty: the test's own
};
RunResult RunVekcli(const std::vector<std::string>& args, const RunOptions& options);

// A vekcli running beside the test, its standard output read through a pipe as it comes
// (standard error goes to the same pipe when merged).
class VekcliProcess {
public:
    VekcliProcess(const std::vector<std::string>& args, const RunOptions& options = {});
    ~VekcliProcess();
    VekcliProcess(const VekcliProcess&) = delete;
    VekcliProcess& operator=(const VekcliProcess&) = delete;

    // Reads until the output so far contains text (true) or the pipe ends (false).
    bool WaitFor(const std::string& text);
    void Signal(int signal);
    // Reads the rest and waits for the end; status -1 when ended by a signal.
    RunResult Finish();
    const std::string& Output() const { return out_; }

private:
    bool ReadMore();

    int pid_ = -1;
    int pipe_ = -1;
    std::string out_;
};

// A progressive colour JPEG of `scans` scans in all, written into dir: the encoder's own, then
// empty ones over the AC coefficients of the first component (a valid scan header, no coded
// data). Gives its path.
std::string ProgressiveWithScans(const TempDir& dir, int scans);

// A scene of shading, hard edges and a little grain (blocky at low quality in every part),
// width x height; the same pixels on every call.
Raster BlockyScene(int width, int height);

// The scene of width x height saved at quality `first` as dir/first.jpg, decoded, cut by
// `shift` pixels at the top and the left, and saved again at quality `second`: dir/twice.jpg,
// whose path is given.
std::filesystem::path SavedTwice(const TempDir& dir, int width, int height, int first, int second, int shift = 0);

// The whole content of a file ("" when it cannot be read).
std::string FileBytes(const std::filesystem::path& path);

// The names of the entries of a directory, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& dir);

// Runs a function while capturing what it prints on standard output.
template <typename F>
std::string CaptureOut(F&& f);

#include <gtest/gtest.h>
template <typename F>
std::string CaptureOut(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}
