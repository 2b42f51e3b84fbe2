// Dialogs adapter: MessageBoxW, the shell's folder dialog, and answering a dialog box
// that another thread of this process still shows.
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shlobj.h>

#include <memory>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {
namespace {

// Bounds the wait for the box's thread; a hung thread must not hang the window too.
constexpr UINT kCancelWaitMs = 5000;

struct PidlFree {
    void operator()(ITEMIDLIST* p) const { CoTaskMemFree(p); }
};

class Win32Dialogs : public Dialogs {
  public:
    int ShowMessage(void* owner, std::u16string_view text, std::u16string_view caption,
                    uint32_t flags) override {
        std::u16string t(text), c(caption);
        return MessageBoxW(static_cast<HWND>(owner), W(t), W(c), flags);
    }

    std::u16string ChooseFolder(void* owner, std::u16string_view title, uint32_t flags) override {
        std::u16string t(title);
        BROWSEINFOW info{};
        info.hwndOwner = static_cast<HWND>(owner);
        info.lpszTitle = W(t);
        info.ulFlags = flags;
        std::unique_ptr<ITEMIDLIST, PidlFree> pidl(SHBrowseForFolderW(&info));
        if (!pidl) return {};
        wchar_t path[MAX_PATH] = {};
        if (!SHGetPathFromIDListW(pidl.get(), path)) return {};
        return FromW(path);
    }

    bool CancelOpenBox(void* owner, std::u16string_view caption) override {
        std::u16string c(caption);
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", W(c))) != nullptr) {
            if (owner && GetWindow(box, GW_OWNER) != static_cast<HWND>(owner)) continue;
            DWORD_PTR result = 0;
            SendMessageTimeoutW(box, WM_COMMAND, IDCANCEL, 0, SMTO_ABORTIFHUNG, kCancelWaitMs,
                                &result);
            return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Dialogs> MakeWin32Dialogs() {
    return std::make_unique<Win32Dialogs>();
}

}  // namespace qyx
