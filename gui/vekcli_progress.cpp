#include "vekcli_progress.h"

#include <QRegularExpression>
#include <algorithm>

int PassCount(const QString& method, const QList<int>& values) {
    if (method != QLatin1String("SmartBlur")) return 1;
    if (values.size() < 4) return kSmartBlurParams[3].defaultValue;  // vekcli's own default
    return std::clamp(values[3], 0, int(kSmartBlurMaxPasses));
}

VekcliProgress::VekcliProgress(int dotsPerPass, int passes)
    : dotsPerPass_(std::max(0, dotsPerPass)), passes_(std::max(0, passes)) {}

ConsoleProgress VekcliProgress::operator()(const QByteArray& bytes) {
    for (char c : bytes) CountChar(c);
    const int total = dotsPerPass_ * passes_;
    if (total <= 0) return {};
    const int done = std::clamp(pass_ - 1, 0, passes_) * dotsPerPass_ + std::min(dotsInPass_, dotsPerPass_);
    return {std::min(done, total), total};
}

void VekcliProgress::CountChar(char c) {
    if (c == '\n' || c == '\r') {
        line_.clear();
        return;
    }
    line_ += c;
    // A progress dot stands on a line of dots only, after the pass header if there is one;
    // the full stops of the start and closing lines are not counted.
    static const QRegularExpression dots(QStringLiteral("^(Pass \\d+:)?\\.+$"));
    static const QRegularExpression header(QStringLiteral("^Pass (\\d+):$"));
    if (c == '.') {
        if (dots.match(QString::fromLatin1(line_)).hasMatch()) ++dotsInPass_;
    } else if (c == ':') {
        const QRegularExpressionMatch m = header.match(QString::fromLatin1(line_));
        if (m.hasMatch()) {
            pass_ = m.captured(1).toInt();
            dotsInPass_ = 0;
        }
    }
}
