#include "jpeg/jpeg_scan_limit.h"

namespace {

// The message of the fatal error, added to the library's table of messages.
const char* const kMessages[] = {"Corrupt JPEG data: more than %d scans", nullptr};

// The library calls it at least once per scan while it reads them.
void CheckScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
    cinfo->err->msg_code = kTooManyScansCode;
    cinfo->err->msg_parm.i[0] = kMaxScans;
    (*cinfo->err->error_exit)(cinfo);
}

}  // namespace

void LimitScans(jpeg_decompress_struct& cinfo, JpegScanLimit& limit) {
    cinfo.err->addon_message_table = kMessages;
    cinfo.err->first_addon_message = kTooManyScansCode;
    cinfo.err->last_addon_message = kTooManyScansCode;
    limit.manager = jpeg_progress_mgr{};
    limit.manager.progress_monitor = CheckScans;
    cinfo.progress = &limit.manager;
}
