#pragma once
// The processing dialog's "Suggested" button: the slider values the suggestion table gives a
// method for a photo, from the photo's estimated JPEG quality and noise level, and the words
// that tell the user what was estimated.
#include <QImage>
#include <QList>
#include <QString>

struct SliderSuggestion {
    bool readable = false;  // the photo could be read and measured
    QList<int> values;      // the method's slider values, empty when the table has no step for it
    QString tooltip;        // "JPEG quality about 20, little noise" and what that means here
};

// The suggestion for method word (Deblock, HCleanup, VCleanup or SmartBlur) on the JPEG file at path,
// whose decoded picture the caller may already hold (otherwise it is decoded here).
SliderSuggestion SuggestSliders(const QString& word, const QString& path, const QImage& decoded = QImage());
