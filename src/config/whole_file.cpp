// Whole-file write through the File port: opened without sharing so no other process
// can write to the file while we fill it, and always created anew (truncated) so no
// longer or foreign content survives behind our bytes.
#include "config/whole_file.h"

#include "platform/file.h"

namespace qyx {

bool WriteWholeFile(FileSystem& fs, const std::u16string& path, std::string_view bytes) {
    auto file = fs.Open(path, kAccessReadWrite, kShareNone, FileDisposition::kCreateAlways);
    if (!file) return false;
    return file->Write(bytes.data(), bytes.size()) && file->Flush();
}

}  // namespace qyx
