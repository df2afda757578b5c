#pragma once
// Stands in for the root of the current drive, where the first platform kept the working
// files: a directory of this process alone (mode 0700 under the system temporary directory),
// so no other instance and no other user can overwrite or redirect what is in it.
#include <QString>

// Creates a new private directory; its path, or empty when it could not be made.
QString CreatePrivateDirectory();

// Removes the directory if it is empty; anything else found in there is left alone.
bool RemovePrivateDirectory(const QString& path);
