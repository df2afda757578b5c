#pragma once
// The processing dialog's "Suggested" button: the slider values the suggestion table gives a
// method for a photo, from the photo's estimated JPEG quality and noise level, and the words
// that tell the user what was estimated. The measure reads the whole picture (tens of
// milliseconds on a large photo): the dialog takes it on a worker, once per picture.
#include <QImage>
#include <QList>
#include <QString>

struct SliderSuggestion {
    bool readable = false;  // the photo could be read and measured
    QList<int> values;      // the method's slider values, empty when the table has no step for it
    QString tooltip;        // "JPEG quality about 20, little noise" and what that means here
};

// What the suggestion is made from: the JPEG quality of the file and the noise of its picture.
struct PhotoMeasure {
    bool readable = false;  // the file's table and its picture could be read
    int quality = 0;
    int earlierQuality = 0;  // a coarser earlier save the file's coefficients show, 0: none
    double noise = 0;
    double structure = 0;  // NoiseMeasure's: fine texture, not noise, from kFineTexture up
};

// Measures the JPEG file at path, whose decoded picture (on the stored grid) the caller may
// already hold (otherwise it is decoded here).
PhotoMeasure MeasurePhoto(const QString& path, const QImage& decoded = QImage());

// The suggestion for method word (Deblock, HCleanup, VCleanup or SmartBlur) on a measured photo.
SliderSuggestion SuggestionFor(const QString& word, const PhotoMeasure& measure);

// Both at once.
SliderSuggestion SuggestSliders(const QString& word, const QString& path, const QImage& decoded = QImage());
