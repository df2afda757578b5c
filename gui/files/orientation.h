#pragma once
// A photo the right way up: the turn its EXIF orientation tag asks for, applied to a picture
// decoded as it is stored, and the same turn for rectangles and sizes, so that a view can work
// on the picture as shown while the files stay the stored pixel grid.
#include <QImage>
#include <QImageIOHandler>
#include <QRect>
#include <QSize>
#include <QString>

using Orientation = QImageIOHandler::Transformations;

// The turn the file's orientation tag asks for (none when it has no tag or cannot be read).
Orientation FileOrientation(const QString& path);

// The stored picture turned as the tag asks: mirrored and flipped first, then a quarter turn
// clockwise, the order the tag's values are defined in.
QImage Oriented(const QImage& stored, Orientation orientation);

// The stored picture back from one turned as the tag asks: the quarter turn undone, then the
// mirror and flip (each its own undoing).
QImage Unoriented(const QImage& shown, Orientation orientation);

// The size of a picture of size stored once turned.
QSize OrientedSize(QSize stored, Orientation orientation);

// The rectangle of the turned picture that shows a rectangle of the stored grid (of size stored).
QRect ShownRect(QRect stored, QSize storedSize, Orientation orientation);

// The rectangle of the stored grid (of size stored) whose pixels a rectangle of the turned
// picture shows.
QRect StoredRect(QRect shown, QSize stored, Orientation orientation);
