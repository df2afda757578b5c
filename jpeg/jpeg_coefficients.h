#pragma once
// Reading a JPEG's quantised coefficients, quantisation tables and sampling (baseline and
// progressive alike) into plain planes for Deblock. Only YCbCr files of three components are
// read; any other file, or one the library stops on, gives no planes, and the decoding of the
// same file then says what is wrong with it. The library's warnings are the decoding's to print.
#include "methods/coefficient_planes.h"

CoefficientImage ReadJpegCoefficients(const char* path);
