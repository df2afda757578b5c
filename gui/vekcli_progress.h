#pragma once
// What vekcli's output says about how far a run has come: its progress dots, counted per
// pass, against the dots a method prints over a picture of a given height.
#include <QByteArray>
#include <QList>
#include <QString>

#include "methods/method_params.h"
#include "platform/run_console.h"

// Passes a run makes: the pass count of SmartBlur (at most its limit), one for every other method.
int PassCount(const QString& method, const QList<int>& values);

class VekcliProgress {
public:
    // dotsPerPass: DotsPerPass of the picture's height; 0 leaves the bar a busy indicator.
    VekcliProgress(int dotsPerPass, int passes);

    // Takes output as it arrives, in pieces of any size; the progress so far. A VekcliProgress
    // is the console window's ProgressReader.
    ConsoleProgress operator()(const QByteArray& bytes);

private:
    void CountChar(char c);

    QByteArray line_;  // the output line being printed
    int dotsPerPass_;
    int passes_;
    int pass_ = 1;
    int dotsInPass_ = 0;
};
