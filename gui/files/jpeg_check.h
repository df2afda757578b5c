#pragma once
// A strict look at a JPEG file, for taking vekcli's result: libjpeg itself decodes it to the
// end, and any warning it gives (corrupt or missing data) counts as a failure, which Qt's
// picture reader would hide. The decode that checks the result is the one that shows it.
#include <QImage>
#include <QSize>
#include <QString>

struct JpegCheck {
    bool sound = false;          // a colour JPEG of the expected size that decodes completely
    QSize size;                  // from its header, when it has one
    bool multipleScans = false;  // progressive or multi-scan, from its header
    QString problem;             // why it is not sound
};

// Checks that path is a three-component colour JPEG of the size expected that decodes to its
// last row without a warning. A file of another size is refused without being decoded. With
// picture given, the rows are decoded into it as Qt's reader decodes them (a null picture
// unless sound).
JpegCheck CheckJpeg(const QString& path, QSize expected, QImage* picture = nullptr);

// The width and height in a JPEG file's header; invalid when it has none.
QSize JpegSize(const QString& path);
