#include "gui/picture_file.h"

#include <QImageReader>

QImage DecodePicture(const QString& path, QString* error) {
    // Qt's default limit (256 MB) refuses a large photograph after a resolution doubling.
    QImageReader::setAllocationLimit(4096);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull() && error) *error = reader.errorString();
    return picture;
}
