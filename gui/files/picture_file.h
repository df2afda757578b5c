#pragma once
// Pictures decoded from JPEG files, as the windows show them.
#include <QImage>
#include <QString>

// The picture in a file the right way up, turned as its orientation tag says (the file itself,
// which vekcli reads and writes, stays the stored pixel grid, and vekcli keeps the tag); null
// when the file does not decode, with the reason in error if given.
QImage DecodePicture(const QString& path, QString* error = nullptr);
