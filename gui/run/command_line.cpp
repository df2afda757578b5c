/*
 * Puts the words of a run in the fixed order program, input, output, method, values, which
 * ExpectedSize relies on when it takes word 3 as the method.
 */
#include "gui/run/command_line.h"

CommandLine BuildCommandLine(const QString& prevPath, const QString& curPath, const QString& method,
                             const QList<int>& values, const QString& program) {
    CommandLine line;
    line.arguments << program << prevPath << curPath << method;
    for (int value : values) line.arguments << QString::number(value);
    // Joined without quoting: a path with a space stays one word only in arguments.
    line.text = line.arguments.join(QLatin1Char(' '));
    return line;
}
