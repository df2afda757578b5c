#pragma once
// The processing dialog: one window for every method of the method table, configured by the
// Process menu with the method's title, word, up to five labelled sliders and a check box, and
// a "Preview" box that asks the main window to show the method's effect while the dialog is
// open.
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "gui/dialog/suggested_sliders.h"
#include "gui/files/orientation.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

// One slider row as a configuration sets it up: label text (empty hides the row), default and
// maximum.
struct MethodRow {
    QString text;
    int value;
    int max;
};

class GoProcess : public QWidget {
    Q_OBJECT
public:
    explicit GoProcess(QWidget* parent = nullptr);

    // The method word of the next run; written by the method items, read by "Go".
    QString command() const { return command_; }

    // Slider rows and check boxes the dialog has room for.
    static constexpr int kRows = 5;
    static constexpr int kCheckBoxes = 1;

    // What a method item does: the title, command word, slider rows and check box of the
    // method of this word in the method table, then shows the dialog. False (and nothing
    // changed) for a word of no method.
    bool showFor(const QString& word);

    // Configures row index (0 to 4) with row's label, default and maximum: an empty label hides
    // the row and leaves the rest as it was; the first row hides the check box as well.
    void setUpRow(int index, const MethodRow& row);

    // The visible sliders in row order, then the check box (0 or 1) if it is visible.
    QList<int> values() const;

    // The photo "Suggested" measures (the current working file) and, if it is at hand, its
    // decoded picture as shown; without photoPath the button is off. The picture is measured
    // on a worker, once for each picture (the button is off meanwhile), on the stored grid as
    // vekcli --suggest measures it.
    std::function<QString()> photoPath;
    std::function<QImage()> photoPicture;
    // How the photo is turned from its stored grid: the suggestion is vekcli's for the method
    // that runs on the grid, given back as the sliders of what is shown.
    std::function<Orientation()> photoOrientation;
    // Whether the photo is being measured now.
    bool isMeasuring() const { return measuring_ != nullptr; }
    // Whether the main window is to show the preview now: the dialog on screen, Preview ticked.
    bool previewWanted() const;
    QCheckBox* previewBox() const { return preview_; }

Q_SIGNALS:
    // "Go": the run takes the method word and the values from here.
    void runRequested(const QString& command, const QList<int>& values);
    // The method, a value, the Preview box or the dialog's being on screen changed.
    void previewChanged();

protected:
    void hideEvent(QHideEvent* event) override;

private Q_SLOTS:
    void go();
    void cancel();
    void suggest();

private:
    SliderSuggestion SuggestForShown(const QString& word) const;
    // The photo's measure for "Suggested": at hand when this picture was measured last, or
    // started on a worker (measured follows).
    void measurePhoto();
    void measured();
    // The button as the suggestion for the method shown now says.
    void showSuggestion();
    void WidenLabelColumn();

    QString command_;
    QLabel* title_;
    std::array<QLabel*, kRows> label_;
    std::array<QLabel*, kRows> value_;
    std::array<QScrollBar*, kRows> slider_;
    QCheckBox* check_;
    QPushButton* suggested_;  // "Suggested": the sliders to the suggestion for the open photo
    SliderSuggestion suggestion_;
    bool suggesting_ = false;  // the method shown has a "Suggested" button and a photo to measure
    // The picture measured last (its file, picture and turn) and its measure, and the one being
    // measured now.
    QString measuredKey_;
    PhotoMeasure measure_;
    QString measuringKey_;
    QFutureWatcher<PhotoMeasure>* measuring_ = nullptr;
    QCheckBox* preview_;
};
