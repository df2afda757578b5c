#pragma once
// The method vekcli runs for a method chosen on a photo shown turned by its orientation tag.
// vekcli works on the stored pixel grid; a tag that turns the picture a quarter (orientations
// 5 to 8) swaps its rows and columns, so what the user sees as horizontal is vertical there.
#include <QList>
#include <QString>

#include "gui/files/orientation.h"

struct GridMethod {
    QString word;       // the method word vekcli runs
    QList<int> values;  // the values in vekcli's order
};

// Whether the picture as shown has the stored grid's rows as its columns.
bool SwapsRowsAndColumns(Orientation orientation);

// For a quarter-turned photo, as the method table says (turnedWord, turnedSwap): HCleanup runs as
// VCleanup and VCleanup as HCleanup, and SmartBlur gets its vertical and horizontal weights
// swapped; anything else runs as chosen.
GridMethod StoredGridMethod(const QString& word, const QList<int>& values, Orientation orientation);

// A line for the run's console saying what runs on the stored grid in place of what was chosen
// (caption: the menu item's caption); empty when the method runs as chosen.
QString TurnedMethodNote(const QString& caption, const QString& word, Orientation orientation);
