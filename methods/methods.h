#pragma once
// The methods that read rows (HCleanup, VCleanup, SmartBlur, ResDouble; not Deblock, which
// reads the file's coefficients) on a whole image in memory, on ThreadCount() threads: each
// prints its own start line, dots and closing line. A method returns false (or an empty image)
// only when its scratch, ring or result raster could not be allocated; the image is then left
// as it was. vekcli streams the same drivers from its decoder to its encoder (drivers.h).
#include "methods/drivers.h"
#include "methods/image.h"
#include "methods/slots.h"

// A method of the table over the whole image: on success the image is the result, of the
// method's scale.
bool RunWhole(const MethodEntry& method, Image& image, const Slots& given);

bool RunHCleanup(Image& image, const Slots& given);
bool RunVCleanup(Image& image, const Slots& given);
bool RunSmartBlur(Image& image, const Slots& given);

// Doubles width and height: takes the source and releases it, returns the new image, or an
// empty image when the output raster could not be allocated.
Image RunResDouble(Image source, const Slots& given);
