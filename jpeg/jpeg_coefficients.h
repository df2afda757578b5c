#pragma once
// Reading a JPEG's quantised coefficients, quantisation tables and sampling (baseline and
// progressive alike) into plain planes for Deblock, on the decompression skeleton
// (jpeg_decompression.h). Only YCbCr files of three components whose every component has data
// give planes; any other file says so as a value of its own, apart from a read that failed.
// The library's warnings are held and dropped: the decoding of the same input prints them.
#include <string>

#include "jpeg/jpeg_kept_input.h"
#include "methods/coefficient_planes.h"

struct CoefficientRead {
    enum class Status {
        kRead,      // image holds the planes
        kNotYCbCr,  // the file has none to give: not YCbCr of three components, or a component without data
        kNoMemory,  // the planes or the library's buffers could not be had
        kFailed,    // the library stopped on a fatal error: message
    };
    Status status = Status::kFailed;
    CoefficientImage image;
    std::string message;
};

// The coefficients of a kept input, read from its first byte (the run's decoder reads the
// same input beside it); with more than one thread, the planes are made and filled beside the
// library's read, on up to three threads of their own.
CoefficientRead ReadCoefficients(KeptJpegInput& input, int threads = 1);
// The coefficients of the file at path; a file that cannot be opened fails with the system's
// reason as the message.
CoefficientRead ReadCoefficients(const char* path);
// The planes alone, for those that treat a file without planes and a failed read alike (the
// live preview shows no part, the suggestion finds no earlier save): empty unless kRead.
inline CoefficientImage ReadJpegCoefficients(const char* path) { return ReadCoefficients(path).image; }
