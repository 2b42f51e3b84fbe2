// Links port on Windows: the desktop folder from the shell's item list, IShellLinkW saved
// through IPersistFile, SHFileOperationW deletes and DeleteFileW.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

class ComScope {
  public:
    ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope() {
        if (ok_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

class Win32Links final : public Links {
  public:
    std::optional<std::u16string> DesktopFolder() override {
        PIDLIST_ABSOLUTE pidl = nullptr;
        if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl)) || !pidl)
            return std::nullopt;
        wchar_t path[MAX_PATH] = {};
        const BOOL ok = SHGetPathFromIDListW(pidl, path);
        IMalloc* malloc = nullptr;
        if (SUCCEEDED(SHGetMalloc(&malloc)) && malloc) {
            malloc->Free(pidl);
            malloc->Release();
        }
        if (!ok || path[0] == 0) return std::nullopt;
        return FromW(path);
    }

    ShortcutResult CreateShortcut(std::u16string_view linkPath, std::u16string_view target,
                                  std::u16string_view workingFolder) override {
        ShortcutResult result;
        ComScope com;
        result.comReady = com.ok();
        if (!com.ok() || linkPath.empty()) return result;
        const std::u16string linkText(linkPath), targetText(target), folderText(workingFolder);
        ComPtr<IShellLinkW> link;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(link.out()))))
            return result;
        link->SetPath(W(targetText));
        link->SetWorkingDirectory(W(folderText));
        ComPtr<IPersistFile> file;
        if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()))))
            return result;
        result.saved = SUCCEEDED(file->Save(W(linkText), TRUE));
        return result;
    }

    bool ShellDelete(std::u16string_view path) override {
        // A list of names: each ends in a NUL, the list in a second one.
        std::u16string from(path);
        from.push_back(u'\0');
        SHFILEOPSTRUCTW op{};
        op.hwnd = nullptr;
        op.wFunc = FO_DELETE;
        op.pFrom = W(from);  // c_str() adds the list's final NUL
        // FOF_NOERRORUI as well: without it Windows reports a missing file (the usual
        // case when the shortcut was never made) in a message box, and these deletes
        // must stay silent.
        op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
    }

    bool RemoveFile(std::u16string_view path) override {
        const std::u16string text(path);
        return DeleteFileW(W(text)) != 0;
    }
};

}  // namespace

std::unique_ptr<Links> MakeWin32Links() {
    return std::make_unique<Win32Links>();
}

}  // namespace qyx
