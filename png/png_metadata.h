#pragma once
// The metadata a PNG of vekcli carries from its JPEG input, in PNG's own chunks: the ICC
// profile (iCCP, joined from the input's APP2 pieces), the EXIF data (eXIf, the TIFF structure
// of the APP1 "Exif" segment, orientation included), the XMP packet (iTXt "XML:com.adobe.xmp")
// and the JFIF pixel density (pHYs). Their content is never rewritten.
#include <cstdint>
#include <vector>

#include "jpeg/jpeg_markers.h"

struct PngMetadata {
    std::vector<std::uint8_t> icc;   // empty: none, or pieces that do not make one profile
    std::vector<std::uint8_t> exif;  // from the TIFF header on
    std::vector<std::uint8_t> xmp;   // the packet, without the namespace that names it
    bool hasDensity = false;
    int densityUnit = 0;  // as JFIF: 0 an aspect ratio only, 1 per inch, 2 per centimetre
    int xDensity = 1;
    int yDensity = 1;
};

// The first EXIF and XMP segments, the ICC profile and the density of a JPEG's metadata.
PngMetadata PngMetadataOf(const JpegMetadata& jpeg);
