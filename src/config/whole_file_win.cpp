// Whole-file write on Windows: opened without sharing so no other process can write to
// the file while we fill it, and always created anew (truncated) so no longer or foreign
// content survives behind our bytes.
#include <windows.h>

#include <algorithm>

#include "base/text.h"
#include "config/whole_file.h"

namespace qyx {

namespace {
struct FileHandle {
    HANDLE h;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
}  // namespace

bool WriteWholeFile(const std::u16string& path, std::string_view bytes) {
    FileHandle f{CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(f.h, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return FlushFileBuffers(f.h) != 0;
}

}  // namespace qyx
