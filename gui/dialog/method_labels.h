#pragma once
// The methods as the front end offers them: menu caption, dialog title, command word,
// and the five slider rows the dialog is configured with. The numbers come from the methods'
// own declarations; the words and labels are the front end's.
#include <QString>
#include <array>

// One slider row of a method: label text (empty hides the row), default and maximum.
struct MethodRow {
    QString text;
    int value;
    int max;
};

struct MethodSpec {
    QString word;         // the command word sent to vekcli, and the menu item's object name
    QString itemCaption;  // caption of the Process menu item
    QString title;        // caption of the dialog's Title
    std::array<MethodRow, 5> rows;
    bool check;           // whether Check ("Brightness Correction") is shown
};

// Deblock, HCleanup, VCleanup, SmartBlur and ResDouble, in menu order.
const std::array<MethodSpec, 5>& MethodTable();
// The entry for a method word, or nullptr.
const MethodSpec* FindMethod(const QString& word);
