// Shell adapter: known folders through SHGetFolderPathW, directory trees through
// SHCreateDirectoryExW.
#include <shlobj.h>
#include <windows.h>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

// Answers folder and directory requests straight from the Windows shell, keeping no state between
// calls; a folder that cannot be resolved comes back as nullopt.
class Win32Shell : public Shell {
  public:
    std::optional<std::u16string> FolderPath(KnownFolder folder) override {
        wchar_t buffer[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, static_cast<int>(folder), nullptr, SHGFP_TYPE_CURRENT,
                             buffer) != S_OK)
            return std::nullopt;
        return FromW(buffer);
    }

    bool CreateDirectoryTree(std::u16string_view path) override {
        const std::u16string p(path);
        // Anything but ERROR_SUCCESS is false, and that includes ERROR_ALREADY_EXISTS for a
        // directory that is already there.
        return SHCreateDirectoryExW(nullptr, W(p), nullptr) == ERROR_SUCCESS;
    }
};

}  // namespace

std::unique_ptr<Shell> MakeWin32Shell() {
    return std::make_unique<Win32Shell>();
}

}  // namespace qyx
