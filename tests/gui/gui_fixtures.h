#pragma once
// Fixtures shared by the front end's tests: whole files, stand-in programs, small JPEG
// photographs written in the test, and windows shown and waited for.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QWidget>
#include <QtTest>
#include <algorithm>

// The bytes of a file, or "<missing>" when it cannot be read.
inline QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An executable shell script at path, standing in for a program; body follows the #! line.
inline void WriteStandIn(const QString& path, const QByteArray& body) {
    Write(path, "#!/bin/sh\n" + body);
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A small photograph-like JPEG: gradients with a hard edge and some noise; greyscale if asked.
inline QString MakeJpeg(const QString& path, int width = 40, int height = 30, bool grey = false) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 27) - 16;
            const int edge = (x > width / 2) ? 80 : 0;
            image.setPixel(x, y,
                           qRgb(std::clamp(x * 5 + noise + edge, 0, 255), std::clamp(y * 7 - noise, 0, 255),
                                std::clamp(120 + noise - edge, 0, 255)));
        }
    if (grey) image = image.convertToFormat(QImage::Format_Grayscale8);
    image.save(path, "JPEG", 92);
    return path;
}

inline void ShowAndWait(QWidget* window) {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// Whether a process of this id runs (a zombie waiting to be reaped does not count).
inline bool Runs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// The names in a folder, hidden ones included, sorted.
inline QStringList Entries(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}
