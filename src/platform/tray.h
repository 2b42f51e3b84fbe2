// Tray port: the notification-area icon of a window (add, modify, delete with tip and
// balloon), its popup menu, and the few window operations needed to bring the window
// back from the icon. Flag and message values use the Win32 numbering on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qyx {

// NOTIFYICONDATA uFlags bits (NIF_*).
namespace nif {
inline constexpr uint32_t kMessage = 0x01;
inline constexpr uint32_t kIcon = 0x02;
inline constexpr uint32_t kTip = 0x04;
inline constexpr uint32_t kInfo = 0x10;
}  // namespace nif

// Balloon flag: no sound (NIIF_NOSOUND), no icon.
inline constexpr uint32_t kBalloonNoSound = 0x10;

// Mouse messages the shell sends as the callback's lParam.
namespace trayev {
inline constexpr uint32_t kLButtonUp = 0x0202;
inline constexpr uint32_t kLButtonDblClk = 0x0203;
inline constexpr uint32_t kRButtonUp = 0x0205;
inline constexpr uint32_t kRButtonDblClk = 0x0206;
inline constexpr uint32_t kBalloonUserClick = 0x0405;  // NIN_BALLOONUSERCLICK
}  // namespace trayev

// Field lengths of the shell's record, without the terminating zero.
inline constexpr size_t kTrayTipMax = 127;
inline constexpr size_t kTrayInfoMax = 255;
inline constexpr size_t kTrayInfoTitleMax = 63;

enum class TrayCommand { Add, Modify, Delete };

// The icon record handed to the shell. Texts longer than the limits above are cut by
// the adapter; the portable layer cuts them first so every port sees the same text.
struct TrayIconData {
    void* window = nullptr;  // native handle that receives `callbackMessage`
    uint32_t id = 0;
    uint32_t flags = 0;  // nif::
    uint32_t callbackMessage = 0;
    int iconResource = 0;  // icon resource id of the running module
    std::u16string tip;
    std::u16string info;
    std::u16string infoTitle;
    uint32_t timeoutMs = 0;
    uint32_t infoFlags = 0;
};

struct TrayPoint {
    int x = 0, y = 0;
};
struct TraySize {
    int width = 0, height = 0;
};

struct TrayMenuItem {
    uint32_t command = 0;  // arrives as WM_COMMAND with this id
    std::u16string text;
};

class Tray {
  public:
    virtual ~Tray() = default;

    // Shell_NotifyIcon: true when the shell accepted the command.
    virtual bool Notify(TrayCommand command, const TrayIconData& data) = 0;

    // Screen position of the mouse cursor.
    virtual TrayPoint CursorPosition() = 0;

    // Opens a popup menu owned by `window` at a screen point (right button tracks).
    // The choice is posted to the window as WM_COMMAND; false when no menu opened.
    virtual bool ShowMenu(void* window, TrayPoint at, const std::vector<TrayMenuItem>& items) = 0;

    // Shows the window (restoring it when minimised), puts it on top and in front.
    virtual void BringToFront(void* window) = 0;
    // Size of the window's outer rectangle.
    virtual TraySize WindowSize(void* window) = 0;
    // Size of the primary screen.
    virtual TraySize ScreenSize() = 0;
    // Moves the window without resizing, reordering or activating it.
    virtual void MoveWindow(void* window, TrayPoint topLeft) = 0;
    virtual void Activate(void* window) = 0;
    // The message the shell broadcasts when the taskbar is created again (Explorer
    // restarted: every icon is gone); the port lets it through to the elevated
    // `window`. 0 when the shell sends none.
    virtual uint32_t TaskbarCreatedMessage(void* /*window*/) { return 0; }
};

}  // namespace qyx
