#pragma once
// A bound on the scans of a progressive file. Every scan is a pass over the whole image, and a
// file of a few kilobytes can hold thousands of empty ones; a file with more scans than any
// encoder makes is refused as corrupt data, a fatal error with a message like the library's.
// 500 is the bound libjpeg-turbo's own tools and fuzzers apply.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

inline constexpr int kMaxScans = 500;

// The message code of that fatal error, beside the library's own codes.
inline constexpr int kTooManyScansCode = 1000;

struct JpegScanLimit {
    jpeg_progress_mgr manager;
};

// Watches the scans cinfo reads through limit, which must outlive the decoding. Call after
// creating cinfo and before starting the decompression.
void LimitScans(jpeg_decompress_struct& cinfo, JpegScanLimit& limit);

// Whether the fatal error of message code `code` was the scan limit's.
inline bool IsTooManyScans(int code) { return code == kTooManyScansCode; }
