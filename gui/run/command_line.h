#pragma once
// The command line of one run of vekcli: program word, input (previous working file),
// output (current working file), method word, then the values in decimal.
#include <QList>
#include <QString>
#include <QStringList>

struct CommandLine {
    QStringList arguments;  // program word first; handed to the process as is, never to a shell
    QString text;           // the same words joined by single spaces, for showing and checking
};

// program is the program word, vekcli unless told otherwise.
CommandLine BuildCommandLine(const QString& prevPath, const QString& curPath, const QString& method,
                             const QList<int>& values, const QString& program = QStringLiteral("vekcli"));
