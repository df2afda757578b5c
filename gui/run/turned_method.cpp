#include "gui/run/turned_method.h"

namespace {

// SmartBlur's value slots of the vertical and of the horizontal weight.
constexpr int kVerticalWeight = 1;
constexpr int kHorizontalWeight = 2;

}  // namespace

bool SwapsRowsAndColumns(Orientation orientation) { return orientation & QImageIOHandler::TransformationRotate90; }

GridMethod StoredGridMethod(const QString& word, const QList<int>& values, Orientation orientation) {
    GridMethod method{word, values};
    if (!SwapsRowsAndColumns(orientation)) return method;
    if (word == QLatin1String("HCleanup")) {
        method.word = QStringLiteral("VCleanup");
    } else if (word == QLatin1String("VCleanup")) {
        method.word = QStringLiteral("HCleanup");
    } else if (word == QLatin1String("SmartBlur") && values.size() > kHorizontalWeight) {
        method.values.swapItemsAt(kVerticalWeight, kHorizontalWeight);
    }
    return method;
}

QString TurnedMethodNote(const QString& caption, const QString& word, Orientation orientation) {
    if (!SwapsRowsAndColumns(orientation)) return {};
    const QString turned = QStringLiteral("The photo is shown turned by its orientation tag; vekcli works on the "
                                          "stored pixels, whose rows are the columns you see: ");
    if (word == QLatin1String("HCleanup") || word == QLatin1String("VCleanup"))
        return turned + QStringLiteral("%1 runs as %2.").arg(caption, StoredGridMethod(word, {}, orientation).word);
    if (word == QLatin1String("SmartBlur"))
        return turned + QStringLiteral("%1 gets the vertical and the horizontal weight the other way round.").arg(caption);
    return {};
}
