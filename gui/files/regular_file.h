#pragma once
// A file opened for reading only when it is a regular file. Opening a FIFO waits for a writer
// (and a window thread waiting there answers no signal); a directory, a device or a socket is
// no photo either. Each is refused at once, with what it is; every check then reads the one
// descriptor opened here.
#include <QString>
#include <cstdio>

struct RegularFile {
    FILE* file = nullptr;  // open for reading at its start; the caller closes it
    QString notRegular;    // what it is when it is not a regular file: "a FIFO (named pipe)", ...
    int error = 0;         // errno when it could not be opened
};

RegularFile OpenRegularFile(const QString& path);
