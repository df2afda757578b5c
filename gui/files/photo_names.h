#pragma once
// The names the main window shows and writes for a photo: its title, the name Save As gives a
// file, the names it refuses and what it asks before it replaces one.
#include <QSize>
#include <QString>

// The product's caption, alone while nothing is open.
inline constexpr const char* kCaption = "V E K - JPEG Enhancement";

// "kite.jpg — 2560 × 1600 — 100 % — V E K - JPEG Enhancement" for the photo at path, shown
// `size` pixels large at `zoom`, with the place of the modified mark (setWindowModified) after
// the name; without size and zoom when size is empty; the caption alone when path is empty.
QString WindowTitle(const QString& path, QSize size = {}, double zoom = 1);

// A zoom factor as a percentage: whole percents from 10 % up, one decimal below.
QString ZoomPercent(double zoom);

// The name Save As writes: ".jpg" added when the name has no extension.
QString WithJpegExtension(const QString& path);

// Whether the name ends in the extension of an image format other than JPEG and PNG (".tif",
// ".webp", ...): vek writes JPEG or PNG only, and does not put JPEG bytes under such a name.
bool NamesOtherImageFormat(const QString& path);
// What the user is told when Save As refuses such a name.
QString OtherFormatRefusal(const QString& path);

// The question before Save As replaces the file at path; `opened` when it is the photo that was
// opened.
QString ReplaceQuestion(const QString& path, bool opened);
