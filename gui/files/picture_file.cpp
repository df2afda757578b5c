#include "gui/files/picture_file.h"

#include <QFile>
#include <QImageReader>
#include <cstdio>

#include "jpeg/jpeg_rows.h"
#include "gui/files/open_check.h"
#include "gui/files/orientation.h"

namespace {

// A colour or grey JPEG into the picture Qt's reader makes of it (32-bit RGB, 8-bit grey), with
// none of its markers kept: Qt's reader keeps them all, at a cost quadratic in their count.
class PictureRows : public JpegReadSteps {
public:
    bool Header(jpeg_decompress_struct& cinfo) override {
        if (cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB)) {
            cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
            format_ = QImage::Format_RGB32;
            return true;
        }
        if (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) {
            format_ = QImage::Format_Grayscale8;
            return true;
        }
        return false;
    }
    JpegRowMemory Rows(jpeg_decompress_struct& cinfo) override {
        picture = QImage(int(cinfo.output_width), int(cinfo.output_height), format_);
        if (picture.isNull()) return {};
        return {picture.bits(), std::size_t(picture.bytesPerLine())};
    }
    QImage picture;

private:
    QImage::Format format_ = QImage::Format_Invalid;
};

}  // namespace

QImage DecodePicture(const QString& path, QString* error) {
    if (FILE* in = std::fopen(QFile::encodeName(path).constData(), "rb")) {
        PictureRows rows;
        JpegErrorTrap trap;
        const JpegRead end = ReadJpegFile(in, trap, JpegWarnings::kPrint, rows);
        std::fclose(in);
        if (end == JpegRead::kDecoded) return Oriented(rows.picture, FileOrientation(path));
    }
    // What is left (no such file, another format, CMYK, damaged data) Qt's reader reads or
    // refuses with its own message.
    // Qt's default limit (256 MB) refuses a large photograph after a resolution doubling: the
    // front end's own limit instead, set once for the process.
    static const bool limited = [] {
        QImageReader::setAllocationLimit(kPictureLimitMegabytes);
        return true;
    }();
    (void)limited;
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage picture = reader.read();
    if (picture.isNull() && error) *error = reader.errorString();
    return Oriented(picture, FileOrientation(path));
}
