/*
 * Hands a fuzz target its input as a path and as the dimensions a header claims. InputFile refills
 * one process-wide memory file and returns its name, so a path kept from an earlier call shows the
 * newest bytes. HeaderSize parses straight from memory and needs no file.
 */
#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "jpeg/jpeg_error.h"

const std::string& InputFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Emptied first, so that the tail of a longer earlier input does not survive behind a shorter
    // one.
    if (fd < 0 || ftruncate(fd, 0) != 0) Broken("cannot make the memory file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) Broken("cannot fill the memory file");
        done += static_cast<std::size_t>(n);
    }
    return path;
}

bool HeaderSize(const std::uint8_t* data, std::size_t size, std::int32_t& width, std::int32_t& height) {
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo{};
    cinfo.err = UseErrorTrap(trap, JpegWarnings::kHold);
    // Set only after the create call returns, so an error raised inside it skips the destroy
    // below.
    bool created = false;
    const bool read = Guarded(trap, [&] {
        jpeg_create_decompress(&cinfo);
        created = true;
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
        jpeg_read_header(&cinfo, TRUE);
    });
    if (read) {
        width = static_cast<std::int32_t>(cinfo.image_width);
        height = static_cast<std::int32_t>(cinfo.image_height);
    }
    if (created) jpeg_destroy_decompress(&cinfo);
    return read;
}

void Broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
