#pragma once
// The working files of one running vek: the current image, the image before the last step,
// and a scratch name used while swapping or running. They live in a private folder of this
// process (mode 0700 under the temporary folder, made at the first Open), so no other
// instance and no other user can overwrite or redirect them.
//
// Undo and the run change the files only by renames within that folder, which need no space;
// the one copy a run needs is made before vekcli starts. The object knows the size and hash of
// both images, finds them by content after anything went wrong, moves them back by renames,
// and never removes or replaces the only file that holds one of them.
#include <QString>
#include <memory>
#include <optional>

#include "gui/files/file_layer.h"

class WorkingFiles {
public:
    // layer: the file operations (the real ones if none). base: where the private folder goes;
    // empty means $TMPDIR when it is a writable folder, else /tmp, chosen at the first Open.
    explicit WorkingFiles(std::shared_ptr<FileLayer> layer = {}, QString base = {});
    ~WorkingFiles();
    WorkingFiles(const WorkingFiles&) = delete;
    WorkingFiles& operator=(const WorkingFiles&) = delete;

    // Whether the private folder exists (it is made by the first Open).
    bool HasFolder() const;
    // Where the folder was made, as the user is told.
    QString Directory() const;
    // The files, reached through the folder's handle (/proc/PID/fd/N/NAME, which vekcli can use
    // too), so that a folder moved away and replaced by another is never followed.
    QString CurPath() const;   // vek-cur.jpg: the current image
    QString PrevPath() const;  // vek-prev.jpg: the image before the last step
    QString TempPath() const;  // vek-temp.jpg: scratch; outside an operation only a kept image
    // One of these paths as messages name it: in the folder as it was made.
    QString Shown(const QString& path) const;

    // Why the last operation failed, and what the user has now; empty after a success.
    QString Error() const;

    // Both working files become byte copies of chosen. The caller checks first that chosen
    // decodes. On failure nothing has changed and Error() says why.
    bool Open(const QString& chosen);
    // Open in its steps, for a window that copies on a worker thread: ReadyFolder on the files'
    // thread; StageOpen on any one thread while nothing else uses these files (it copies the
    // photo twice into the folder and hashes the copies, replacing nothing); then FinishOpen on
    // the files' thread puts them in place, or DropStagedOpen removes them.
    struct StagedOpen {
        bool staged = false;
        QString why;  // why not
        std::optional<FileDigest> digest;
    };
    bool ReadyFolder();
    StagedOpen StageOpen(const QString& chosen) const;
    bool FinishOpen(const StagedOpen& open);
    void DropStagedOpen();

    // Copies the current file to target byte for byte, replacing it; no extension is added. A
    // target named *.png (in any case) gets the PNG of the current image instead, its
    // metadata in PNG's chunks, as vekcli writes it. The new file is made beside target (the
    // file a symbolic link names) and put in place as vekcli puts its output
    // (output/file_replacement.h): on disk before it replaces target, with target's mode,
    // owner, group and ACL, or what the folder gives a new file. On failure target and the
    // working files are as they were and Error() names the file and the reason.
    bool SaveAs(const QString& target);
    // SaveAs without Error(), for a window that saves on a worker thread: on any one thread
    // while nothing else uses these files; why it failed, or empty when target was saved.
    QString SaveCopy(const QString& target) const;

    // Swaps current and previous. On failure Error() tells where both images are; nothing is
    // lost, and a later Undo or run finds them again.
    bool Undo();

    // Before a run: records both images, keeps the previous file aside and copies the current
    // file to the previous name. On failure nothing has changed and Error() says why.
    bool PrepareRun();
    // After a failed run: puts back what can be put back and returns what the user has,
    // "The images are as they were before the run." only when both files were checked so.
    QString RestoreRun();
    // After vekcli ended: whether the previous file still holds the current image, its input.
    bool InputIntact();
    // After vekcli ended: what the current file holds now, its result (read while the result
    // decodes, so the run's end waits for one read of it, not two in turn).
    std::optional<FileDigest> ResultDigest();
    // After a good run: the result is current, the image before the run previous. result is
    // ResultDigest() when it was read already.
    void FinishRun(std::optional<FileDigest> result = std::nullopt);

    // Exit clean-up: removes vek's files and the folder; the object makes no folder after it.
    void Cleanup();

    // Whether a file name (no folder) is one that vek puts in its private folder.
    static bool IsOwnName(const QString& name);

private:
    enum Slot { Cur, Prev, Temp, kSlots };
    struct Image {
        FileDigest digest;
        QString name;  // "current image", "previous image"
    };

    QString PathOf(Slot slot) const;
    QString ShownPath(Slot slot) const;
    bool EnsureFolder();
    // Refreshes what each slot holds from the files themselves.
    void Scan();
    // Whether slot may be replaced: it is missing, or what it holds is held elsewhere too or
    // is neither image.
    bool Replaceable(Slot slot) const;
    bool HoldsAlsoElsewhere(Slot slot) const;
    bool Move(Slot from, Slot to, bool replace);
    // Renames until cur holds cur and prev holds prev (the images as recorded); false when a
    // rename failed or the images cannot all be found.
    bool Arrange(const Image& cur, const Image& prev);
    bool InPlace(const Image& cur, const Image& prev) const;
    // Removes the scratch file unless it is the only holder of an image, and any unfinished
    // output of a killed vekcli.
    void Tidy();
    // Where both images are now, in words; checked against the files.
    QString Whereabouts(const Image& cur, const Image& prev, const QString& asBefore);

    std::shared_ptr<FileLayer> fs_;
    QString base_;
    QString dir_;       // the folder as the steps reach it: through its handle
    QString shownDir_;  // the folder as it was made
    int handle_ = -1;
    bool closed_ = false;
    bool opened_ = false;
    QString error_;
    // What each slot held when last looked at or moved: empty when missing or unreadable.
    std::optional<FileDigest> holds_[kSlots];
    bool exists_[kSlots] = {};
    // The two images as the user sees them: current and previous.
    Image current_, previous_;
};
