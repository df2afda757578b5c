/*
 * Reads vekcli's output one character at a time and turns it into dots done out of dots expected.
 * CountChar keeps its place in the line, the pass number and that pass's dots between calls, so
 * output may be cut at any point. Each call then works out the figure from them.
 */
#include "gui/vekcli_progress.h"

#include <algorithm>

int PassCount(const QString& method, const QList<int>& values) {
    if (method != QLatin1String("SmartBlur")) return 1;
    if (values.size() < 4) return kSmartBlurParams[3].defaultValue;  // vekcli's own default
    return std::clamp(values[3], 0, int(kSmartBlurMaxPasses));
}

VekcliProgress::VekcliProgress(int dotsPerPass, int passes)
    : dotsPerPass_(std::max(0, dotsPerPass)), passes_(std::max(0, passes)) {}

RunProgress VekcliProgress::operator()(const QByteArray& bytes) {
    for (char c : bytes) CountChar(c);
    const int total = dotsPerPass_ * passes_;
    if (total <= 0) return {};
    // Finished passes count in full: with 10 dots a pass, 3 passes, pass 2 and 4 dots seen, this
    // is 10 + 4 = 14 of 30. Surplus dots do not spill into the next pass.
    const int done = std::clamp(pass_ - 1, 0, passes_) * dotsPerPass_ + std::min(dotsInPass_, dotsPerPass_);
    return {std::min(done, total), total};
}

void VekcliProgress::CountChar(char c) {
    static constexpr char kHeader[] = "Pass ";
    constexpr int kHeaderLength = sizeof kHeader - 1;
    if (c == '\n' || c == '\r') {
        line_ = Line::Start;
        return;
    }
    switch (line_) {
        case Line::Start:
            if (c == '.') {
                line_ = Line::Dots;
                ++dotsInPass_;
            } else if (c == kHeader[0]) {
                line_ = Line::Header;
                matched_ = 1;
            } else {
                line_ = Line::Other;
            }
            break;
        case Line::Header:
            if (c == kHeader[matched_]) {
                if (++matched_ == kHeaderLength) {
                    line_ = Line::Number;
                    number_ = -1;  // no digit yet
                }
            } else {
                line_ = Line::Other;
            }
            break;
        case Line::Number:
            if (c >= '0' && c <= '9') {
                // The cap keeps the multiplication by 10 within an int however many digits arrive.
                number_ = std::min(std::max(number_, 0) * 10 + (c - '0'), 1000000);
            } else if (c == ':' && number_ >= 0) {
                // Only the colon makes the number count; a line that merely begins like a header
                // leaves the pass and its dots alone.
                pass_ = number_;
                dotsInPass_ = 0;
                line_ = Line::AfterHeader;
            } else {
                line_ = Line::Other;
            }
            break;
        case Line::AfterHeader:
        case Line::Dots:
            if (c == '.') {
                line_ = Line::Dots;
                ++dotsInPass_;
            } else {
                line_ = Line::Other;
            }
            break;
        case Line::Other:
            break;
    }
}
