#pragma once
// The names the main window shows and writes for a photo: its title, and the name Save As
// gives a file.
#include <QString>

// The product's caption, alone while nothing is open.
inline constexpr const char* kCaption = "V E K - JPEG Enhancement";

// "kite.jpg — V E K - JPEG Enhancement" for the photo at path, with the place of the
// modified mark (setWindowModified); the caption alone when path is empty.
QString WindowTitle(const QString& path);

// The name Save As writes: ".jpg" added when the name has no extension.
QString WithJpegExtension(const QString& path);
