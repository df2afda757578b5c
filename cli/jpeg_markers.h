#pragma once
// The metadata vekcli carries from its input to its output: every APPn and COM marker (EXIF,
// ICC profile, XMP, IPTC, comments, ...) in file order, and the JFIF pixel density. Nothing in
// them is read or rewritten.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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

// Before jpeg_read_header: the library keeps every APPn and COM marker whole.
void SaveJpegMarkers(j_decompress_ptr cinfo);

// After jpeg_read_header: copies the kept markers and the JFIF density out of the library
// object, which goes before the output is written. False when the memory could not be had.
bool KeepJpegMetadata(j_decompress_ptr cinfo, JpegMetadata& metadata);

// Whether a kept marker goes into the new stream: not a JFIF or JFXX APP0 (the library writes
// its own JFIF header, with the density copied into it) nor an Adobe APP14 (it tells the
// colour transform of the old stream).
bool CarriedOver(const JpegMarker& marker);

// Between jpeg_set_defaults and jpeg_start_compress: the input's density in the JFIF header.
void UseJpegDensity(j_compress_ptr cinfo, const JpegMetadata& metadata);

// Right after jpeg_start_compress: the carried-over markers, in their order.
void WriteJpegMarkers(j_compress_ptr cinfo, const JpegMetadata& metadata);
