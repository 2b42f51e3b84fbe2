// Tray adapter: Shell_NotifyIconW with the 952-byte record, the popup menu, and the
// window calls that bring the installer back from its icon.
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shellapi.h>

#include <memory>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {
namespace {

// The record size the installer passes: the Vista-era layout without the balloon icon
// handle, 952 bytes in a 32-bit process.
constexpr DWORD kRecordSize = NOTIFYICONDATAW_V3_SIZE;
#ifndef _WIN64
static_assert(kRecordSize == 952);
#endif

template <size_t N>
void CopyField(wchar_t (&field)[N], const std::u16string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < n; ++i) field[i] = static_cast<wchar_t>(text[i]);
    field[n] = L'\0';
}

HICON LoadTrayIcon(int id) {
    if (id == 0) return nullptr;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Shared icons are owned by the system; nothing to destroy.
    HANDLE small =
        LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    if (small) return static_cast<HICON>(small);
    return LoadIconW(instance, MAKEINTRESOURCEW(id));
}

struct MenuDestroy {
    void operator()(HMENU m) const { DestroyMenu(m); }
};

class Win32Tray : public Tray {
  public:
    bool Notify(TrayCommand command, const TrayIconData& data) override {
        NOTIFYICONDATAW nid{};
        nid.cbSize = kRecordSize;
        nid.hWnd = static_cast<HWND>(data.window);
        nid.uID = data.id;
        nid.uFlags = data.flags;
        nid.uCallbackMessage = data.callbackMessage;
        if (command != TrayCommand::Delete) nid.hIcon = LoadTrayIcon(data.iconResource);
        CopyField(nid.szTip, data.tip);
        CopyField(nid.szInfo, data.info);
        CopyField(nid.szInfoTitle, data.infoTitle);
        nid.uTimeout = data.timeoutMs;
        nid.dwInfoFlags = data.infoFlags;
        DWORD message = command == TrayCommand::Add      ? NIM_ADD
                        : command == TrayCommand::Modify ? NIM_MODIFY
                                                         : NIM_DELETE;
        return Shell_NotifyIconW(message, &nid) != FALSE;
    }

    TrayPoint CursorPosition() override {
        POINT p{};
        GetCursorPos(&p);
        return {static_cast<int>(p.x), static_cast<int>(p.y)};
    }

    bool ShowMenu(void* window, TrayPoint at, const std::vector<TrayMenuItem>& items) override {
        HWND hwnd = static_cast<HWND>(window);
        std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroy> menu(CreatePopupMenu());
        if (!menu) return false;
        for (const TrayMenuItem& item : items)
            AppendMenuW(menu.get(), MF_STRING, item.command, W(item.text));
        // Without the window in front the menu would not close on a click elsewhere;
        // the empty message afterwards lets a second right click open it again.
        SetForegroundWindow(hwnd);
        BOOL shown = TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
        PostMessageW(hwnd, WM_NULL, 0, 0);
        return shown != FALSE;
    }

    void BringToFront(void* window) override {
        HWND hwnd = static_cast<HWND>(window);
        ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
        BringWindowToTop(hwnd);
        SetForegroundWindow(hwnd);
    }

    TraySize WindowSize(void* window) override {
        RECT r{};
        if (!GetWindowRect(static_cast<HWND>(window), &r)) return {};
        return {static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
    }

    TraySize ScreenSize() override {
        return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    void MoveWindow(void* window, TrayPoint topLeft) override {
        SetWindowPos(static_cast<HWND>(window), nullptr, topLeft.x, topLeft.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void Activate(void* window) override { SetActiveWindow(static_cast<HWND>(window)); }
    uint32_t TaskbarCreatedMessage(void* window) override {
        const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
        // Explorer is not elevated; the installer is: let its broadcast in.
        if (message && window)
            ChangeWindowMessageFilterEx(static_cast<HWND>(window), message, MSGFLT_ALLOW, nullptr);
        return message;
    }
};

}  // namespace

std::unique_ptr<Tray> MakeWin32Tray() {
    return std::make_unique<Win32Tray>();
}

}  // namespace qyx
