/*
 * Moves whole rasters through the codec by giving it a table of pointers to the image's rows. In
 * LoadJpeg a failure skips the later steps and is printed in one place. SaveJpeg goes through
 * Start and Put, then FinishJpegFile, which commits the output only after the encoder has
 * finished.
 */
#include "jpeg/jpeg_io.h"

#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "methods/thread_count.h"

Image LoadJpeg(const char* path, JpegMetadata* metadata) {
    JpegDecoder decoder;
    std::optional<RunFailure> failure = decoder.Open(path);
    Image image;
    if (!failure) {
        image = AllocateImage(decoder.Width(), decoder.Height());
        if (!image) failure = RunFailure{RunFailure::Kind::kLoad, ""};
    }
    if (!failure) {
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(image.height));
        for (std::int32_t r = 0; r < image.height; ++r) rows[static_cast<std::size_t>(r)] = image.Row(r);
        if (!decoder.Read(rows.data(), image.height)) failure = decoder.Failure();
    }
    if (failure) {
        PrintReason(*failure);
        return Image();
    }
    // Reached only after a complete decode, so a failed load leaves the caller's metadata as it
    // was.
    if (metadata) *metadata = std::move(decoder.Metadata());
    return image;
}

int SaveJpeg(const char* path, const Image& image, int quality, const JpegMetadata* metadata) {
    // Declared before the encoder that is given its file, so it is destroyed after the encoder.
    PendingOutput output(path);
    JpegEncoder encoder(output.File(), quality, metadata, ThreadCount());
    // Without a file nothing is encoded, and FinishJpegFile tests the same condition first.
    if (output.File()) {
        encoder.Start(image.width, image.height);
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(image.height));
        for (std::int32_t r = 0; r < image.height; ++r)
            rows[static_cast<std::size_t>(r)] = const_cast<std::uint8_t*>(image.Row(r));
        encoder.Put(rows.data(), image.height);
    }
    const std::optional<RunFailure> failure = FinishJpegFile(encoder, output);
    if (failure) PrintReason(*failure);
    return failure ? 0 : 1;
}

std::optional<RunFailure> FinishJpegFile(JpegEncoder& encoder, PendingOutput& output) {
    if (!output.File()) return RunFailure{RunFailure::Kind::kWrite, "Cannot open output file."};
    if (!encoder.Finish()) return RunFailure{RunFailure::Kind::kLibrary, encoder.FatalMessage()};
    return output.Commit();
}
