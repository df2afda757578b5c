// The JPEG encoder of vekcli beside libjpeg compressing the same picture in one go on one
// thread (what every run did before): a photograph doubled by repeating its pixels, as large
// as ResDouble's result, encoded at quality 90 to memory, on 1, 2 and every thread. Both give
// the same bytes; the benchmark checks it once.
// Usage: vekbench-encoder [PHOTO.jpg] [benchmark flags]; without a photo, a made-up 6000 x 4000
// picture (bench/side-by-side shows how to make one from Debian's wallpapers).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "bench/made_up_photo.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_io.h"

namespace {

Image g_picture;
std::vector<std::uint8_t*> g_rows;

Image Doubled(const Image& source) {
    Image image = AllocateImage(2 * source.width, 2 * source.height);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = source.Row(y / 2);
        std::uint8_t* to = image.Row(y);
        for (int x = 0; x < image.width; ++x) std::memcpy(to + 3 * x, from + 3 * (x / 2), 3);
    }
    return image;
}

std::vector<std::uint8_t> Serial() {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(g_picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(g_picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < g_picture.height; y += 64)
        jpeg_write_scanlines(&cinfo, g_rows.data() + y, static_cast<JDIMENSION>(std::min(64, g_picture.height - y)));
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

// Rows go in as ResDouble's driver gives them: a few dozen at a time.
std::vector<std::uint8_t> Banded(int threads) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    {
        JpegEncoder encoder(file, 90, nullptr, threads);
        encoder.Start(g_picture.width, g_picture.height);
        for (int y = 0; y < g_picture.height; y += 64)
            encoder.Put(g_rows.data() + y, std::min(64, g_picture.height - y));
        encoder.Finish();
    }
    std::fclose(file);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

void Libjpeg(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Serial());
    state.counters["megapixels"] = g_picture.width * double(g_picture.height) / 1e6;
}

void Encoder(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Banded(threads));
    state.counters["megapixels"] = g_picture.width * double(g_picture.height) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const Image photo = argc > 1 && argv[1][0] != '-' ? LoadJpeg(argv[1]) : MadeUpPhoto();
    if (!photo) return 1;
    g_picture = Doubled(photo);
    for (int y = 0; y < g_picture.height; ++y) g_rows.push_back(g_picture.Row(y));
    if (Serial() != Banded(static_cast<int>(std::thread::hardware_concurrency()))) {
        std::fprintf(stderr, "the encoder's bytes differ from libjpeg's\n");
        return 1;
    }
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    benchmark::RegisterBenchmark("libjpeg, one stream", Libjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int threads : {1, 2, all})
        benchmark::RegisterBenchmark("JpegEncoder", Encoder)
            ->Arg(threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    const int skip = argc > 1 && argv[1][0] != '-' ? 1 : 0;
    argv[skip] = argv[0];
    int count = argc - skip;
    benchmark::Initialize(&count, argv + skip);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
