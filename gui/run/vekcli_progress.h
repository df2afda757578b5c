#pragma once
// What vekcli's output says about how far a run has come: its progress dots, counted per
// pass, against the dots a method prints over a picture of a given height.
#include <QByteArray>
#include <QList>
#include <QString>

#include "methods/method_params.h"

// How far a run has come: done of total; a total of 0 means not known (a busy indicator).
struct RunProgress {
    int done = 0;
    int total = 0;
};

// Passes a run makes: the pass count of SmartBlur (at most its limit), one for every other method.
int PassCount(const QString& method, const QList<int>& values);

class VekcliProgress {
public:
    // dotsPerPass: DotsPerPass of the picture's height; 0 leaves the bar a busy indicator.
    VekcliProgress(int dotsPerPass, int passes);

    // Takes output as it arrives, in pieces of any size; the progress so far.
    RunProgress operator()(const QByteArray& bytes);

private:
    void CountChar(char c);

    // Where the output line being printed stands, read one character at a time so that the
    // cost stays linear whatever the line's length: a progress dot counts on a line of dots
    // only, after a pass header "Pass N:" if there is one.
    enum class Line { Start, Header, Number, AfterHeader, Dots, Other };
    Line line_ = Line::Start;
    int matched_ = 0;  // characters of "Pass " matched so far
    int number_ = 0;   // the pass number being read
    int dotsPerPass_;
    int passes_;
    int pass_ = 1;
    int dotsInPass_ = 0;
};
