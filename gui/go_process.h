#pragma once
// The processing dialog: one window for all four methods, configured by the Process menu
// with a title, the method word and up to five labelled sliders and a check box.
#include <QList>
#include <QString>
#include <QWidget>
#include <array>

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

signals:
    // "Go": the run takes the method word and the values from here.
    void runRequested(const QString& command, const QList<int>& values);

private slots:
    void go();
    void cancel();

private:
    QString command_;
    QLabel* title_;
    std::array<QLabel*, 5> label_;
    std::array<QLabel*, 5> value_;
    std::array<QScrollBar*, 5> slider_;
    QCheckBox* check_;
};
