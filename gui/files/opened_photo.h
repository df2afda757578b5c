#pragma once
// What Open takes from a chosen file, made on a worker thread so the window goes on painting
// and answering: the check's verdict and message, the raster vekcli reads (the preview's
// source) and the picture shown, made from that raster and turned as the file's tag says. The
// file is decoded once.
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

#include "gui/files/open_check.h"
#include "gui/files/orientation.h"

struct OpenedPhoto {
    OpenCheck::Verdict verdict = OpenCheck::Verdict::kRefused;
    QString message;                      // as OpenCheck's
    std::shared_ptr<const Image> source;  // the pixels as vekcli decodes them, unless refused
    QImage shown;                         // the same pixels the right way up, 32-bit RGB
    Orientation orientation = QImageIOHandler::TransformationNone;
};

// For any thread: the check of path and, unless it is refused, its picture.
OpenedPhoto LoadPhoto(const QString& path);

// A raster of 3-byte RGB pixels as Qt's 32-bit RGB, converted in bands on Qt's global pool;
// null when its memory cannot be had.
QImage PictureOf(const Image& raster);
