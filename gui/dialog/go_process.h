#pragma once
// The processing dialog: one window for all four methods, configured by the Process menu
// with a title, the method word and up to five labelled sliders and a check box, and a
// "Preview" box that asks the main window to show the method's effect while the dialog is open.
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "gui/dialog/suggested_sliders.h"

struct MethodRow;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

class GoProcess : public QWidget {
    Q_OBJECT
public:
    explicit GoProcess(QWidget* parent = nullptr);

    // The method word of the next run; written by the method items, read by "Go".
    QString command() const { return command_; }

    // What a method item does: title, command word, the five rows, the check box, then
    // shows the dialog. False (and nothing changed) for an unknown word.
    bool showFor(const QString& word);

    // Configures row 0 to 4 as its method gives it: an empty label hides the row and leaves
    // the rest as it was; the first row hides the check box as well.
    void setUpRow(int row, const MethodRow& spec);

    // The visible sliders in row order, then the check box (0 or 1) if it is visible.
    QList<int> values() const;

    // The photo "Suggested" measures (the current working file) and, if it is at hand, its
    // decoded picture; without photoPath the button is off.
    std::function<QString()> photoPath;
    std::function<QImage()> photoPicture;
    // Whether the main window is to show the preview now: the dialog on screen, Preview ticked.
    bool previewWanted() const;
    QCheckBox* previewBox() const { return preview_; }

signals:
    // "Go": the run takes the method word and the values from here.
    void runRequested(const QString& command, const QList<int>& values);
    // The method, a value, the Preview box or the dialog's being on screen changed.
    void previewChanged();

protected:
    void hideEvent(QHideEvent* event) override;

private slots:
    void go();
    void cancel();
    void suggest();

private:
    QString command_;
    QLabel* title_;
    std::array<QLabel*, 5> label_;
    std::array<QLabel*, 5> value_;
    std::array<QScrollBar*, 5> slider_;
    QCheckBox* check_;
    QPushButton* suggested_;  // "Suggested": the sliders to the suggestion for the open photo
    SliderSuggestion suggestion_;
    QCheckBox* preview_;
};
