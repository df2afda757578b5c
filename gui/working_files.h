#pragma once
// The working files of one running vek: the current image, the image before the last step,
// and a scratch name used while swapping or running. They live in a private directory of
// this process (mode 0700 under the system temporary directory), so no other instance and
// no other user can overwrite or redirect them.
#include <QString>
#include <functional>

class WorkingFiles {
public:
    // Renames a file; fails when the new name exists or the old one is missing.
    using Renamer = std::function<bool(const QString& from, const QString& to)>;

    // Creates the private directory. rename is replaceable so tests can make a step fail.
    explicit WorkingFiles(Renamer rename = {});
    ~WorkingFiles();
    WorkingFiles(const WorkingFiles&) = delete;
    WorkingFiles& operator=(const WorkingFiles&) = delete;

    // False when the private directory could not be made; every operation then fails.
    bool IsValid() const;

    QString Directory() const;
    QString CurPath() const;   // vek-cur.jpg: the current image
    QString PrevPath() const;  // vek-prev.jpg: the image before the last step
    QString TempPath() const;  // vek-temp.jpg: scratch, exists only inside an operation

    // Both working files become byte copies of chosen. The caller checks first that chosen
    // decodes. Both files are staged before either is replaced, so on failure both keep
    // what they held.
    bool Open(const QString& chosen);

    // Copies the current file to target byte for byte, replacing it; no extension is added.
    bool SaveAs(const QString& target) const;

    // Swaps current and previous. If a rename fails, the renames already made are undone,
    // so both files keep their contents.
    bool Undo();

    // Before a run: keeps the previous file aside and copies the current over the previous.
    // On failure nothing has changed.
    bool PrepareRun();
    // After a failed run: both files get back what they held before PrepareRun, and an
    // unfinished output of a killed vekcli is removed.
    bool RestoreRun();
    // After a good run: drops the kept-aside previous file.
    void FinishRun();

    // Exit clean-up: deletes the current file, then the previous one, then the directory.
    void Cleanup();

private:
    void RemoveUnfinishedOutput();

    QString dir_;
    Renamer rename_;
};

// Copies from over to, replacing to; to is written atomically where the file system allows,
// so a failed copy leaves an existing to as it was.
bool CopyReplacing(const QString& from, const QString& to);
