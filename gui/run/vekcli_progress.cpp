#include "gui/run/vekcli_progress.h"

#include <algorithm>

#include "methods/method_table.h"

int PassCount(const QString& method, const QList<int>& values) {
    const MethodEntry* entry = MethodOfWord(method.toLatin1().constData());
    if (!entry) return 1;
    // The slots vekcli fills from the values.
    const Slots given = SlotsOf(std::span<const int>(values.constData(), std::size_t(values.size())));
    return entry->passes(ValuesInUse(entry->params, given));
}

VekcliProgress::VekcliProgress(int dotsPerPass, int passes)
    : dotsPerPass_(std::max(0, dotsPerPass)), passes_(std::max(0, passes)) {}

RunProgress VekcliProgress::operator()(const QByteArray& bytes) {
    for (char c : bytes) CountChar(c);
    const int total = dotsPerPass_ * passes_;
    if (total <= 0) return {};
    // Surplus dots are cut off at the pass's own share and never spill into the next. With 40 dots
    // and 2 passes, ten dots after the header of pass 2 give 1 * 40 + 10 = 50 of 80.
    const int done = std::clamp(pass_ - 1, 0, passes_) * dotsPerPass_ + std::min(dotsInPass_, dotsPerPass_);
    return {std::min(done, total), total};
}

void VekcliProgress::CountChar(char c) {
    constexpr int kHeaderLength = sizeof kPassHeader - 1;
    if (c == '\n' || c == '\r') {
        line_ = Line::Start;
        return;
    }
    switch (line_) {
        case Line::Start:
            if (c == '.') {
                line_ = Line::Dots;
                ++dotsInPass_;
            } else if (c == kPassHeader[0]) {
                line_ = Line::Header;
                matched_ = 1;
            } else {
                line_ = Line::Other;
            }
            break;
        case Line::Header:
            if (c == kPassHeader[matched_]) {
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
                // The cap keeps a long row of digits from overflowing: at most 1000000 * 10 + 9 is
                // computed.
                number_ = std::min(std::max(number_, 0) * 10 + (c - '0'), 1000000);
            } else if (c == ':' && number_ >= 0) {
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
