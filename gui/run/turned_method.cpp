/*
 * Translates a method chosen on the turned picture into what must run on the stored grid, and
 * words a note about it. Both functions read the method table's turned word and pair of value
 * positions, and both leave things as chosen for an unknown word or a picture without a quarter
 * turn.
 */
#include "gui/run/turned_method.h"

#include "methods/method_table.h"

// Qt's transformations are bit flags: a turn by 270 (7) contains the quarter-turn bit (4), a turn
// by 180 (3) does not.
bool SwapsRowsAndColumns(Orientation orientation) { return orientation & QImageIOHandler::TransformationRotate90; }

GridMethod StoredGridMethod(const QString& word, const QList<int>& values, Orientation orientation) {
    GridMethod method{word, values};
    const MethodEntry* entry = MethodNamed(word.toStdString());
    if (!entry || !SwapsRowsAndColumns(orientation)) return method;
    if (entry->turnedWord) method.word = QString::fromLatin1(entry->turnedWord);
    const auto [a, b] = entry->turnedSwap;
    // A negative position means there is no pair to swap. With positions 1 and 2, the values 5,
    // 10, 20 become 5, 20, 10, while a list of only two values is left as it is.
    if (a >= 0 && b >= 0 && values.size() > std::max(a, b)) method.values.swapItemsAt(a, b);
    return method;
}

QString TurnedMethodNote(const QString& caption, const QString& word, Orientation orientation) {
    const MethodEntry* entry = MethodNamed(word.toStdString());
    if (!entry || !SwapsRowsAndColumns(orientation)) return {};
    const QString turned = QStringLiteral(
        "The photo is shown turned by its orientation tag; vekcli works on the "
        "stored pixels, whose rows are the columns you see: ");
    if (entry->turnedWord) return turned + QStringLiteral("%1 runs as %2.").arg(caption, entry->turnedWord);
    const auto [a, b] = entry->turnedSwap;
    // The positions also index the parameter names, so a negative one must not get past this test.
    if (a >= 0 && b >= 0)
        return turned + QStringLiteral("%1 gets its %2 and %3 the other way round.")
                            .arg(caption, QString::fromLatin1(entry->params[a].name),
                                 QString::fromLatin1(entry->params[b].name));
    return {};
}
