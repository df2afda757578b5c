#pragma once
// The metadata vekcli carries from its input to its output: every APPn and COM marker (EXIF,
// ICC profile, XMP, IPTC, comments, ...) in file order, and the JFIF pixel density. Their
// content is never rewritten.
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

// After jpeg_start_decompress: copies the markers kept so far (those before the image data, and
// between the scans of a file of several scans, which that call reads whole) and the JFIF
// density out of the library object, which is gone before the output is written. False when
// the memory could not be had.
bool KeepJpegMetadata(j_decompress_ptr cinfo, JpegMetadata& metadata);

// Between jpeg_set_defaults and jpeg_start_compress: the input's density in the JFIF header.
void UseJpegDensity(j_compress_ptr cinfo, const JpegMetadata& metadata);

// Right after jpeg_start_compress: the kept markers in their order, less a JFIF or JFXX APP0
// (the library writes its own JFIF header, with the density copied into it) and an Adobe
// APP14 (it tells the colour transform of the old stream).
void WriteJpegMarkers(j_compress_ptr cinfo, const JpegMetadata& metadata);
