#include "gui/window_messages.h"

#include <QStringList>
#include <algorithm>

QMessageBox* ShowRunMessage(QWidget* parent, const QString& reason, const QString& state, const QString& output) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - Processing"),
                                state.isEmpty() ? reason : reason + QLatin1Char('\n') + state, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("RunMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!output.trimmed().isEmpty()) {
        // The last lines hold vekcli's reason.
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        box->setInformativeText(QStringLiteral("vekcli printed:\n") +
                                lines.mid(std::max<qsizetype>(0, lines.size() - 8)).join(QLatin1Char('\n')));
        box->setDetailedText(output);
    }
    box->open();
    return box;
}

QMessageBox* ShowFileMessage(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - JPEG Enhancement"), text, QMessageBox::Ok,
                                parent);
    box->setObjectName(QStringLiteral("FileMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
