#include "gui/dialog/suggested_sliders.h"

#include <QFile>
#include <QImage>
#include <cstring>

#include "jpeg/jpeg_coefficients.h"
#include "methods/earlier_save.h"
#include "suggest/suggest_estimate.h"
#include "suggest/suggestion_table.h"

namespace {

// The picture as the methods' RGB raster.
Image RasterOf(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    Image image = AllocateImage(rgb.width(), rgb.height());
    if (!image) return image;
    // Copied row by row because QImage pads its lines to four bytes: 5 RGB pixels are 15 bytes but
    // take 16.
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(image.Row(y), rgb.constScanLine(y), image.RowBytes());
    return image;
}

}  // namespace

PhotoMeasure MeasurePhoto(const QString& path, const QImage& decoded) {
    PhotoMeasure measure;
    const QByteArray file = QFile::encodeName(path);
    const std::optional<QuantTable> table = ReadLuminanceTable(file.constData());
    const QImage picture = decoded.isNull() ? QImage(path) : decoded;
    if (!table || picture.isNull()) return measure;
    const Image image = RasterOf(picture);
    if (!image) return measure;
    measure.readable = true;
    measure.quality = EstimateJpegQuality(*table);
    const NoiseMeasure noise = MeasureNoise(image);
    measure.noise = noise.level;
    measure.structure = noise.structure;
    // The blocks of a coarser earlier save, which the file's coefficients show.
    measure.earlierQuality = EarlierSaveQuality(ReadJpegCoefficients(file.constData()));
    return measure;
}

SliderSuggestion SuggestionFor(const QString& word, const PhotoMeasure& measure) {
    SliderSuggestion s;
    if (!measure.readable) return s;
    s.readable = true;
    const int blocks = BlockQuality(measure.quality, measure.earlierQuality);
    const MethodEntry* method = MethodNamed(word.toLatin1().constData());
    const std::vector<int> values =
        method ? SuggestedValues(*method, blocks, measure.noise, measure.structure) : std::vector<int>();
    s.values = QList<int>(values.begin(), values.end());
    s.tooltip = QStringLiteral("JPEG quality about %1").arg(measure.quality);
    if (blocks != measure.quality) s.tooltip += QStringLiteral(" (saved before at about %1)").arg(blocks);
    s.tooltip += QStringLiteral(", %1").arg(QLatin1String(NoiseWords(measure.noise, measure.structure)));
    s.tooltip += s.values.isEmpty() ? QStringLiteral(": this method would not improve it")
                                    : QStringLiteral(": sets the sliders to what measured best");
    return s;
}

SliderSuggestion SuggestSliders(const QString& word, const QString& path, const QImage& decoded) {
    return SuggestionFor(word, MeasurePhoto(path, decoded));
}
