#pragma once
// Save As to a PNG: the current working file (a JPEG) decoded by vekcli's decoder and written
// as the PNG vekcli writes of it (png/png_writer.h), its ICC profile, EXIF and XMP in their
// chunks, into a file the caller puts in place.
#include <QString>

// Writes the PNG of the JPEG from into the open file fd, which is to become to (named so in
// the error); false with the reason in error ("cannot read FROM: ..." or "cannot write TO: ...").
bool WritePngOfJpeg(const QString& from, int fd, const QString& to, QString& error);
