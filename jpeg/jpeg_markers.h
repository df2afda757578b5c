#pragma once
// The metadata vekcli carries from its input to its output: every APPn and COM marker (EXIF,
// ICC profile, XMP, IPTC, comments, ...) in file order, and the JFIF pixel density. Their
// content is never rewritten.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include <jpeglib.h>

struct JpegMarker {
    int code;  // JPEG_APP0 + n or JPEG_COM
    const std::uint8_t* data;
    unsigned length;
};

struct JpegMetadata {
    std::unique_ptr<JpegMarker[]> markers;
    std::size_t count = 0;
    std::unique_ptr<std::uint8_t[]> bytes;  // the markers' data, one after the other
    bool hasDensity = false;                // the input had a JFIF header
    UINT8 densityUnit = 0;
    UINT16 xDensity = 1;
    UINT16 yDensity = 1;
};

// A growing array of plain values that never throws: Reserve says whether the room was had.
// Appending costs constant time on average, whatever the count.
template <typename T>
struct JpegGrowingArray {
    std::unique_ptr<T[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    bool Reserve(std::size_t wanted) {
        if (wanted <= capacity) return true;
        std::size_t grown = capacity < 64 ? 64 : 2 * capacity;
        if (grown < wanted) grown = wanted;
        std::unique_ptr<T[]> bigger(new (std::nothrow) T[grown]);
        if (!bigger) return false;
        for (std::size_t i = 0; i < size; ++i) bigger[i] = data[i];
        data = std::move(bigger);
        capacity = grown;
        return true;
    }
};

// The APPn and COM markers as the decoder reads them, kept whole in file order by a marker
// reader of our own. (libjpeg's own saving walks its whole list to append each marker, so a
// file of many small markers cost time quadratic in their count.)
struct JpegMarkerStore {
    JpegGrowingArray<JpegMarker> markers;  // data unset until kept: each follows the one before
    JpegGrowingArray<std::uint8_t> bytes;
    bool failed = false;  // the memory for a marker could not be had
    // The marker being read, across a suspension of the source.
    bool reading = false;
    bool keeping = false;
    unsigned remaining = 0;  // its bytes not yet read
    std::size_t start = 0;   // where its data begins in bytes
};

// Before jpeg_read_header: the markers go whole into store, which must outlive the decoding
// (cinfo's client_data points to it). APP0 and APP14 still tell the library of a JFIF or
// Adobe header, as its own readers do.
void SaveJpegMarkers(j_decompress_ptr cinfo, JpegMarkerStore& store);

// After jpeg_start_decompress: moves the markers kept so far (those before the image data, and
// between the scans of a file of several scans, which that call reads whole) out of store and
// copies the JFIF density out of the library object, which is gone before the output is
// written. False when the memory for them could not be had.
bool KeepJpegMetadata(j_decompress_ptr cinfo, JpegMarkerStore& store, JpegMetadata& metadata);

// Between jpeg_set_defaults and jpeg_start_compress: the input's density in the JFIF header.
void UseJpegDensity(j_compress_ptr cinfo, const JpegMetadata& metadata);

// Right after jpeg_start_compress: the kept markers in their order, less a JFIF or JFXX APP0
// (the library writes its own JFIF header, with the density copied into it) and an Adobe
// APP14 (it tells the colour transform of the old stream).
void WriteJpegMarkers(j_compress_ptr cinfo, const JpegMetadata& metadata);
