// Plays the shell's and the user's part around the installer window (class "QYX"):
// "left" or "right" posts the tray icon's callback with that button's release, as the
// notification area does on a click; "ok TITLE" presses OK on the dialog box with that
// title; "menu" waits for an open popup menu and chooses its first entry with the keys
// (Xvfb has no window manager to give a box or a menu the keyboard).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    if (!wcscmp(argv[1], L"ok") && argc >= 3) {
        HWND box = FindWindowW(L"#32770", argv[2]);
        return box && PostMessageW(box, WM_COMMAND, IDOK, 0) ? 0 : 1;
    }
    if (!wcscmp(argv[1], L"menu")) {
        const DWORD start = GetTickCount();
        HWND menu = nullptr;
        while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu)) {
            if (GetTickCount() - start > 30000) return 1;
            Sleep(50);  // poll interval; the deadline above bounds the wait
        }
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    }
    UINT mouse = 0;
    if (!wcscmp(argv[1], L"left")) mouse = WM_LBUTTONUP;
    if (!wcscmp(argv[1], L"right")) mouse = WM_RBUTTONUP;
    if (!mouse) return 2;
    HWND hwnd = FindWindowW(L"QYX", nullptr);
    if (!hwnd) return 1;
    const UINT kTrayMessage = 0x87C0;
    const WPARAM kIconId = 101;
    return PostMessageW(hwnd, kTrayMessage, kIconId, mouse) ? 0 : 1;
}
