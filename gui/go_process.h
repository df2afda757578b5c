#pragma once
// The processing dialog: one window for all four methods, configured by the Process menu
// with a title, the method word and up to five labelled sliders and a check box.
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "gui/suggested_sliders.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;

class GoProcess : public QWidget {
    Q_OBJECT
public:
    explicit GoProcess(QWidget* parent = nullptr);

    // The method word of the next run; written by the method items, read by "Go".
    QString Command;

    void Setup1(const QString& T, int defaultValue, int max);
    void Setup2(const QString& T, int defaultValue, int max);
    void Setup3(const QString& T, int defaultValue, int max);
    void Setup4(const QString& T, int defaultValue, int max);
    void Setup5(const QString& T, int defaultValue, int max);

    // What a method item does: title, command word, the five rows, the check box, then
    // shows the dialog. False (and nothing changed) for an unknown word.
    bool ShowFor(const QString& word);

    // The visible sliders in row order, then the check box (0 or 1) if it is visible.
    QList<int> Values() const;

    QLabel* Title;
    QFrame* Line1;
    QFrame* Line2;
    QFrame* Line3;
    std::array<QLabel*, 5> Label;
    std::array<QLabel*, 5> PValue;
    std::array<QScrollBar*, 5> HScroll;
    QLabel* Image1;
    QCheckBox* Check;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;  // "Suggested": the sliders to the suggestion for the open photo

    // The photo "Suggested" measures (the current working file); unset, the button is off.
    std::function<QString()> PhotoPath;

signals:
    // "Go": the run takes the method word and the values from here.
    void RunRequested(const QString& command, const QList<int>& values);

private slots:
    void on_Command1_clicked();
    void on_Command2_clicked();
    void on_Command3_clicked();

private:
    void SetupRow(int row, const QString& T, int defaultValue, int max);

    SliderSuggestion suggestion_;
};
