#pragma once
// Pictures decoded from JPEG files, as the windows show them.
#include <QImage>
#include <QString>

// The picture in a file as it is stored (no turning by its orientation tag, which vekcli does
// not apply either); null when the file does not decode, with the reason in error if given.
QImage DecodePicture(const QString& path, QString* error = nullptr);
