#include "jpeg/jpeg_markers.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace {

bool Starts(const JpegMarker& marker, const char* tag, std::size_t size) {
    return marker.length >= size && std::memcmp(marker.data, tag, size) == 0;
}

// "JFIF" and "JFXX" are compared with their terminating zero, as the headers hold them.
bool CarriedOver(const JpegMarker& marker) {
    if (marker.code == JPEG_APP0 && (Starts(marker, "JFIF", 5) || Starts(marker, "JFXX", 5))) return false;
    return !(marker.code == JPEG_APP0 + 14 && Starts(marker, "Adobe", 5));
}

JpegMarkerStore& StoreOf(j_decompress_ptr cinfo) { return *static_cast<JpegMarkerStore*>(cinfo->client_data); }

// What the library learns from a JFIF APP0 (14 bytes at least) or an Adobe APP14 (12), as its
// own readers of those markers tell it.
void Examine(j_decompress_ptr cinfo, int code, const std::uint8_t* data, unsigned length) {
    if (code == JPEG_APP0 && length >= 14 && std::memcmp(data, "JFIF", 5) == 0) {
        cinfo->saw_JFIF_marker = TRUE;
        cinfo->JFIF_major_version = data[5];
        cinfo->JFIF_minor_version = data[6];
        cinfo->density_unit = data[7];
        cinfo->X_density = static_cast<UINT16>((data[8] << 8) + data[9]);
        cinfo->Y_density = static_cast<UINT16>((data[10] << 8) + data[11]);
        if (cinfo->JFIF_major_version != 1)
            WARNMS2(cinfo, JWRN_JFIF_MAJOR, cinfo->JFIF_major_version, cinfo->JFIF_minor_version);
    } else if (code == JPEG_APP0 + 14 && length >= 12 && std::memcmp(data, "Adobe", 5) == 0) {
        cinfo->saw_Adobe_marker = TRUE;
        cinfo->Adobe_transform = data[11];
    }
}

// The two bytes of a marker's length, taken from the source only once both are there, so that
// a suspending source is asked again from the same place.
bool ReadLength(j_decompress_ptr cinfo, unsigned& length) {
    jpeg_source_mgr* src = cinfo->src;
    const JOCTET* next = src->next_input_byte;
    std::size_t left = src->bytes_in_buffer;
    unsigned value = 0;
    for (int i = 0; i < 2; ++i) {
        if (left == 0) {
            if (!(*src->fill_input_buffer)(cinfo)) return false;
            next = src->next_input_byte;
            left = src->bytes_in_buffer;
        }
        value = (value << 8) | *next++;
        --left;
    }
    src->next_input_byte = next;
    src->bytes_in_buffer = left;
    length = value;
    return true;
}

// The library's marker processor for APPn and COM: appends the marker to the store.
boolean ReadMarker(j_decompress_ptr cinfo) {
    JpegMarkerStore& store = StoreOf(cinfo);
    if (!store.reading) {
        unsigned length = 0;
        if (!ReadLength(cinfo, length)) return FALSE;
        // A length below its own two bytes is bogus: the library keeps nothing of it either.
        if (length < 2) return TRUE;
        store.reading = true;
        store.remaining = length - 2;
        store.start = store.bytes.size;
        store.keeping = !store.failed && store.markers.Reserve(store.markers.size + 1) &&
                        store.bytes.Reserve(store.bytes.size + store.remaining);
        if (store.keeping)
            store.markers.data[store.markers.size++] = JpegMarker{cinfo->unread_marker, nullptr, store.remaining};
        else
            store.failed = true;
    }
    jpeg_source_mgr* src = cinfo->src;
    while (store.remaining > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return FALSE;
        const std::size_t n = std::min<std::size_t>(store.remaining, src->bytes_in_buffer);
        if (store.keeping) {
            std::memcpy(store.bytes.data.get() + store.bytes.size, src->next_input_byte, n);
            store.bytes.size += n;
        }
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        store.remaining -= static_cast<unsigned>(n);
    }
    store.reading = false;
    if (store.keeping) {
        const JpegMarker& m = store.markers.data[store.markers.size - 1];
        Examine(cinfo, m.code, store.bytes.data.get() + store.start, m.length);
    }
    return TRUE;
}

}  // namespace

void SaveJpegMarkers(j_decompress_ptr cinfo, JpegMarkerStore& store) {
    store = JpegMarkerStore();
    cinfo->client_data = &store;
    for (int n = 0; n < 16; ++n) jpeg_set_marker_processor(cinfo, JPEG_APP0 + n, ReadMarker);
    jpeg_set_marker_processor(cinfo, JPEG_COM, ReadMarker);
}

bool KeepJpegMetadata(j_decompress_ptr cinfo, JpegMarkerStore& store, JpegMetadata& metadata) {
    metadata = JpegMetadata();
    if (store.failed) return false;
    const std::size_t count = store.markers.size;
    if (count > 0) {
        if (!store.bytes.data && !store.bytes.Reserve(1)) return false;
        metadata.bytes = std::move(store.bytes.data);
        metadata.markers = std::move(store.markers.data);
        metadata.count = count;
        const std::uint8_t* at = metadata.bytes.get();
        for (std::size_t i = 0; i < count; ++i) {
            metadata.markers[i].data = at;
            at += metadata.markers[i].length;
        }
    }
    // Markers read from here on (after the image data) are not carried over.
    store.markers = {};
    store.bytes = {};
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
