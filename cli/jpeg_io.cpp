/*
 * Reads a JPEG into an RGB raster and writes one back, a row at a time through libjpeg. LoadJpeg
 * runs under the library's standard error manager, while SaveJpeg puts its own exit in place so
 * that a fatal error also removes the temporary file. SaveJpeg asks ResolveOutput for the real
 * target and its mode, encodes into a temporary file in the same folder, and renames that over the
 * target as the last step.
 */
#include "jpeg_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include "temp_output_name.h"

Image LoadJpeg(const char* path) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);

    FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::printf("File Not Found\n");
        return Image();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    // output_width, output_height and output_components, used below, are set by this call.
    jpeg_start_decompress(&cinfo);

    if (cinfo.jpeg_color_space == JCS_UNKNOWN || cinfo.jpeg_color_space == JCS_CMYK ||
        cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        std::printf("Unrecognized color model.\n");
        std::fclose(in);
        return Image();
    }
    const auto width = static_cast<std::int32_t>(cinfo.output_width);
    const auto height = static_cast<std::int32_t>(cinfo.output_height);
    if (cinfo.output_components != 3) {
        std::printf("Not 24-bit RGB file!\n");
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        return Image();
    }
    Image image = AllocateImage(width, height);
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        return Image();
    }
    const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    // jpeg_read_scanlines moves output_scanline on, which ends the loop and places the next row:
    // at 100 pixels of width, row 2 starts at byte 600. The cast to size_t keeps the offset from
    // wrapping at 32 bits, as 40000 x 40000 pixels take 4.8 billion bytes.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.get() + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return image;
}

namespace {

// The standard error manager, plus what a fatal error must clean up: the half-written
// temporary file is removed so that nothing partial is left behind.
struct SaveErrorManager {
    // Has to stay the first member: the library knows only this part, and SaveErrorExit casts its
    // address back to the whole struct.
    jpeg_error_mgr pub;
    // This and tempPath stay null until the temporary file is open, so an earlier error has
    // nothing to close or remove.
    FILE* file = nullptr;
    const char* tempPath = nullptr;
};

// The library expects error_exit not to return. The message is formatted from cinfo, so it goes
// out before the object is destroyed. tempPath points into a string of SaveJpeg, which is still
// alive because exit does not unwind the stack.
[[noreturn]] void SaveErrorExit(j_common_ptr cinfo) {
    auto* mgr = reinterpret_cast<SaveErrorManager*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    jpeg_destroy(cinfo);
    if (mgr->file) std::fclose(mgr->file);
    if (mgr->tempPath) unlink(mgr->tempPath);
    std::exit(EXIT_FAILURE);
}

// Where the data really goes: the file a symbolic link points to, so that replacing it
// keeps the link, and the mode the written file should get.
struct OutputTarget {
    std::string path;
    mode_t mode;
    bool usable;
};

OutputTarget ResolveOutput(const char* path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(target, ec) && fs::exists(target, ec)) target = fs::canonical(target, ec);
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        // An existing output must be a file we may write, as opening it for writing would demand.
        const bool usable = S_ISREG(st.st_mode) && access(target.c_str(), W_OK) == 0;
        // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
        return {target.string(), static_cast<mode_t>(st.st_mode & 07777), usable};
    }
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // file gets 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return {target.string(), static_cast<mode_t>(0666 & ~mask), true};
}

}  // namespace

int SaveJpeg(const char* path, const Image& image, int quality) {
    const std::int32_t width = image.width;
    const std::int32_t height = image.height;
    jpeg_compress_struct cinfo;
    SaveErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    // Set after jpeg_std_error, which fills in the whole manager and would overwrite it.
    jerr.pub.error_exit = SaveErrorExit;
    jpeg_create_compress(&cinfo);

    const OutputTarget target = ResolveOutput(path);
    const std::filesystem::path targetPath = target.path;
    std::filesystem::path dir = targetPath.parent_path();
    if (dir.empty()) dir = ".";
    // The temporary file shares the output's folder because rename cannot move a file to another
    // file system.
    std::string tempPath = (dir / TempOutputTemplate(targetPath.filename().string())).string();
    // mkstemp writes the name it chose into tempPath, which is why it gets the writable buffer. An
    // unusable target gives -1 and ends in the same refusal as a failed open.
    const int fd = target.usable ? mkstemp(tempPath.data()) : -1;
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        // Here the file was made but fdopen failed, so the bare descriptor and the empty file are
        // cleaned up by hand.
        if (fd >= 0) {
            close(fd);
            unlink(tempPath.c_str());
        }
        std::printf("Cannot open output file.\n");
        jpeg_destroy_compress(&cinfo);
        return 0;
    }
    jerr.file = out;
    // The pointer is good only while tempPath is left unchanged.
    jerr.tempPath = tempPath.c_str();

    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set before it, and resets the quality, so jpeg_set_quality has to
    // follow.
    jpeg_set_defaults(&cinfo);
    if (quality > 0) jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is not const, but compression only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.get() + static_cast<std::size_t>(cinfo.next_scanline) * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    // Only a completely written file takes the output's place.
    const bool closed = std::fclose(out) == 0;
    // The order matters: fclose flushes the last bytes and may report a full disk, chmod replaces
    // the private mode mkstemp gave, and rename comes last. The first step that fails skips the
    // others, and the old output stays.
    if (!closed || chmod(tempPath.c_str(), target.mode) != 0 || std::rename(tempPath.c_str(), target.path.c_str()) != 0) {
        unlink(tempPath.c_str());
        std::printf("Cannot write output file.\n");
        return 0;
    }
    return 1;
}
