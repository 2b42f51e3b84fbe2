// Dialogs adapter: MessageBoxW, the task dialog for labelled choices, the shell's folder
// dialog, and answering a dialog box that another thread of this process still shows.
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <commctrl.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "base/text.h"
#include "platform/win32/adapters.h"
#include "platform/win32/system_functions_win.h"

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

    int ShowChoice(void* owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t icon, const std::vector<ChoiceButton>& buttons) override {
        std::u16string t(text), c(caption);
        // The task dialog lives in comctl32 6 (the manifest asks for it); looked up at run
        // time, so a system without it still starts.
        using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
        HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
        if (!comctl) comctl = LoadLibraryW(L"comctl32.dll");
        auto taskDialog = comctl && !SystemFeatureHidden("TaskDialogIndirect")
                              ? reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(
                                    GetProcAddress(comctl, "TaskDialogIndirect")))
                              : nullptr;
        if (!taskDialog || buttons.empty()) {
            const int answer =
                MessageBoxW(static_cast<HWND>(owner), W(t), W(c), MB_OKCANCEL | icon);
            if (answer == 0) return msgbox::kIdNone;
            return answer == IDOK && !buttons.empty() ? buttons.front().id : msgbox::kIdCancel;
        }
        std::vector<TASKDIALOG_BUTTON> list;
        for (const ChoiceButton& b : buttons) list.push_back({b.id, W(b.label)});
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hwndParent = static_cast<HWND>(owner);
        // Esc, Alt+F4 and the close button end the box with IDCANCEL.
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.pszWindowTitle = W(c);
        config.pszContent = W(t);
        config.pszMainIcon = icon == msgbox::kIconError     ? TD_ERROR_ICON
                             : icon == msgbox::kIconWarning ? TD_WARNING_ICON
                                                            : TD_INFORMATION_ICON;
        config.pButtons = list.data();
        config.cButtons = static_cast<UINT>(list.size());
        config.nDefaultButton = buttons.front().id;
        int pressed = 0;
        if (FAILED(taskDialog(&config, &pressed, nullptr, nullptr))) return msgbox::kIdNone;
        return pressed;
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
