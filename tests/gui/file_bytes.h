#pragma once
// Reading and writing whole files in the front end's tests.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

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
