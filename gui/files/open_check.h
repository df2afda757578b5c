#pragma once
// What Open makes of a file before anything is replaced, from one open descriptor and one
// decode: what is not a regular file is refused before anything is read; vekcli's own decoder
// says whether it would take it (colour model, size, scans, memory) and then decodes every
// row with the library's warnings kept, which says whether it is damaged. A file that is
// refused gets one message saying what it is; a damaged one opens, with a message saying how.
// A header that declares far more pixels than the file holds opens with a message saying so.
#include <QSize>
#include <QString>
#include <cstdint>

#include "memory/memory_budget.h"
#include "methods/image.h"

struct OpenCheck {
    enum class Verdict {
        kOpens,    // a sound colour JPEG; message only for a declared size out of proportion
        kDamaged,  // opens; message says how (the library's first warning)
        kRefused,  // nothing changes; message says what it is
    };
    Verdict verdict = Verdict::kRefused;
    QString message;  // what to tell on screen; empty when there is nothing to tell
    QSize size;       // from the header, when there is one
    Image picture;    // the pixels as vekcli decodes them, when it opens
};

// Bytes the front end holds for a picture of width x height beside a run of vekcli: the
// current and the previous picture as shown, and the preview's copy of the current one.
std::uint64_t FrontEndBytes(std::int32_t width, std::int32_t height);

// Whether the front end can show a picture of this size: Qt's reader is given a limit on what
// it allocates for one picture (4 bytes a pixel).
inline constexpr int kPictureLimitMegabytes = 4096;
bool FitsPictureLimit(std::int32_t width, std::int32_t height);

// Checks the file at path. fits decides whether the memory of a run can be had (the decoder's
// libraryBytes given); by default what vekcli asks for, plus what the front end holds beside
// it, must fit in the memory available, and the picture within the front end's limit.
OpenCheck CheckOpen(const QString& path, const MemoryCheck& fits = {});
