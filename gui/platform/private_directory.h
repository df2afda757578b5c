#pragma once
// The home of the working files: a folder of this process alone, vek-XXXXXX (mode 0700) under
// the temporary folder, so no other instance and no other user can overwrite or redirect what is in it. Each such
// folder records its owner (the file vek-owner), so that a later vek can tell the folders of
// processes that died from those of running ones.
#include <QByteArray>
#include <QString>
#include <functional>

// Whether a file name (no folder) is one that vek itself puts in its private folder.
using OwnFileTest = std::function<bool(const QString& name)>;

// Where private folders go: tmpdir (the value of $TMPDIR) when it names a folder this process
// may create files in, by a name that survives the file-name encoding, owned by this user or
// root and sticky if others may write it; else fallback when that is such a folder; empty when
// neither is.
QString ChooseTemporaryFolder(const QByteArray& tmpdir, const QString& fallback);
// The same for this process's $TMPDIR and /tmp.
QString ChooseTemporaryFolder();

// Creates a new private folder under base and records this process as its owner; its path,
// or empty with the reason in error.
QString CreatePrivateDirectory(const QString& base, QString& error);

// Opens a private folder once, not through a symbolic link, and checks that it is this user's
// with mode 0700; the handle (close-on-exec), or -1 with the reason in error. Every later step
// goes through the handle, so a folder moved away and replaced by another is not followed.
int OpenPrivateDirectory(const QString& path, QString& error);

// A path that reaches the open folder dir through its handle, for any process of this user
// (vekcli too): /proc/PID/fd/N. Empty where /proc does not offer it.
QString HandlePath(int dir);

// As below, for the open folder dir, wherever it is now: the folder itself goes only if the
// name it is found under still is this folder.
bool RemovePrivateDirectory(int dir, const OwnFileTest& isOwn);

// Removes the files of the folder that isOwn accepts, then the owner record, then the folder
// if nothing else is left; never a recursive delete. True when the folder is gone.
bool RemovePrivateDirectory(const QString& path, const OwnFileTest& isOwn);

// Removes, as above, every private folder under base that belongs to this user, has the form
// vek makes, and whose recorded owner no longer runs. Returns how many went.
int RemoveStalePrivateDirectories(const QString& base, const OwnFileTest& isOwn);

// The owner record of this process, as written into each of its folders.
QByteArray OwnerRecord();
// Whether the process an owner record names has ended; false when that cannot be told, and
// always for a record of another machine (another host name or machine id). A process of an
// earlier boot has ended, as has one whose pid is gone, given to another or a zombie.
bool OwnerHasEnded(const QByteArray& record);
