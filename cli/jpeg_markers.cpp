/*
 * Carries a JPEG's markers and pixel density from the decompressor to the compressor.
 * SaveJpegMarkers makes the library hold the markers, KeepJpegMetadata copies them into memory
 * that JpegMetadata owns, and UseJpegDensity and WriteJpegMarkers hand them to the new file. What
 * must not be carried over is dropped only at the writing, so the kept copy is complete.
 */
#include "cli/jpeg_markers.h"

#include <cstring>
#include <new>

namespace {

bool Starts(const JpegMarker& marker, const char* tag, std::size_t size) {
    // The length is tested first, so a short marker is not read past its end.
    return marker.length >= size && std::memcmp(marker.data, tag, size) == 0;
}

// "JFIF" and "JFXX" are compared with their terminating zero, as the headers hold them.
bool CarriedOver(const JpegMarker& marker) {
    if (marker.code == JPEG_APP0 && (Starts(marker, "JFIF", 5) || Starts(marker, "JFXX", 5))) return false;
    return !(marker.code == JPEG_APP0 + 14 && Starts(marker, "Adobe", 5));
}

}  // namespace

void SaveJpegMarkers(j_decompress_ptr cinfo) {
    // 0xFFFF is more than any marker can hold: none is cut short.
    for (int n = 0; n < 16; ++n) jpeg_save_markers(cinfo, JPEG_APP0 + n, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
}

bool KeepJpegMetadata(j_decompress_ptr cinfo, JpegMetadata& metadata) {
    metadata = JpegMetadata();
    std::size_t count = 0, bytes = 0;
    // The first pass only adds up sizes, so that two allocations hold everything.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        ++count;
        bytes += m->data_length;
    }
    if (count > 0) {
        metadata.markers.reset(new (std::nothrow) JpegMarker[count]);
        metadata.bytes.reset(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
        if (!metadata.markers || !metadata.bytes) {
            metadata = JpegMetadata();
            return false;
        }
        std::uint8_t* at = metadata.bytes.get();
        for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
            if (m->data_length > 0) std::memcpy(at, m->data, m->data_length);
            // data points into metadata.bytes and is valid only as long as that buffer. Markers of
            // 14 and 200 bytes share 214 bytes, the second starting at 14.
            metadata.markers[metadata.count++] = JpegMarker{m->marker, at, m->data_length};
            at += m->data_length;
        }
    }
    // Without a JFIF header hasDensity stays false, and UseJpegDensity then leaves the encoder's
    // own density alone.
    if (cinfo->saw_JFIF_marker) {
        metadata.hasDensity = true;
        metadata.densityUnit = cinfo->density_unit;
        metadata.xDensity = cinfo->X_density;
        metadata.yDensity = cinfo->Y_density;
    }
    return true;
}

void UseJpegDensity(j_compress_ptr cinfo, const JpegMetadata& metadata) {
    if (!metadata.hasDensity) return;
    cinfo->density_unit = metadata.densityUnit;
    cinfo->X_density = metadata.xDensity;
    cinfo->Y_density = metadata.yDensity;
}

void WriteJpegMarkers(j_compress_ptr cinfo, const JpegMetadata& metadata) {
    for (std::size_t i = 0; i < metadata.count; ++i) {
        const JpegMarker& m = metadata.markers[i];
        if (CarriedOver(m)) jpeg_write_marker(cinfo, m.code, m.data, m.length);
    }
}
