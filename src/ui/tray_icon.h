// The window's notification-area icon: added when the window hides to the tray with a
// balloon saying what the installer does, its tooltip following the progress, a click
// bringing the window back centred, and a one-entry menu whose Exit arrives as
// WM_COMMAND ID_TRAY_EXIT. Portable over the Tray port; also the texts of the balloon
// and the tip, filled from the "TrayIconTip1/2/3" templates.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/tray.h"

namespace qyx {

class CLang;

inline constexpr uint32_t kTrayIconId = 101;
inline constexpr uint32_t kTrayBalloonTimeoutMs = 1000;

// Balloon and tip texts. The templates are the window's stored "TrayIconTip1/2/3"
// texts; brand and name are productBrand and displayProductName.
struct TrayTexts {
    std::u16string tip1, tip2, tip3;
    std::u16string brand, name;

    // brand + " " + name.
    std::u16string BalloonTitle() const;
    // tip1 in StateInitial, tip3 in StateFinished (both with brand and name), else the
    // progress tip below.
    std::u16string Balloon(int32_t windowState, unsigned totalPercent) const;
    // tip2 with brand, name, the percent and "%".
    std::u16string ProgressTip(unsigned totalPercent) const;
};

// A base (or member) of the window. Every operation is for the window's thread except
// removeTrayIcon and IsTrayShown, which worker threads may call too.
class CTrayIconImpl {
  public:
    // `tray` is not owned; null means no tray (nothing is shown).
    explicit CTrayIconImpl(Tray* tray);
    // Removes the icon when it is still shown.
    virtual ~CTrayIconImpl();
    CTrayIconImpl(const CTrayIconImpl&) = delete;
    CTrayIconImpl& operator=(const CTrayIconImpl&) = delete;

    // The window that owns the icon and gets UM_TRAY (its native handle), and the
    // table the menu text "TrayMenuTxt" comes from (not owned; may be null: "Exit").
    // Call once the window exists, before addTrayIcon.
    void AttachTray(void* window, const CLang* lang);

    // Adds the icon with the balloon; the tooltip keeps the last progress tip.
    // True when the shell accepted it (only then hide the window).
    bool addTrayIcon(int iconResource, std::u16string_view text, std::u16string_view title);
    // New tooltip without a new balloon; false when no icon is shown or `text` is null.
    bool updateTrayTip(std::u16string_view text);
    bool updateTrayTip(const char16_t* text) {
        return text && updateTrayTip(std::u16string_view(text));
    }
    // False when no icon was shown.
    bool removeTrayIcon();
    // The shell's "taskbar created" message (0: none), known once attached.
    uint32_t TaskbarCreatedMessage() const { return taskbarCreated_; }
    // After that message: the icon, when it was shown, is added again (without a new
    // balloon). True when the shell took it.
    bool onTaskbarCreated();
    // UM_TRAY (wParam = icon id, lParam = mouse message); always answers 0.
    intptr_t onTrayNotify(uintptr_t wParam, intptr_t lParam);
    // The menu with the one exit entry at a screen point.
    void showTrayMenu(int x, int y);

    bool IsTrayShown() const { return shown_.load(); }

  private:
    Tray* port() const;
    void bringBack();

    Tray* tray_;
    void* window_ = nullptr;
    const CLang* lang_ = nullptr;
    std::mutex mutex_;  // the icon record: removeTrayIcon may run on a worker thread
    TrayIconData data_;
    std::atomic<bool> shown_{false};
    uint32_t taskbarCreated_ = 0;
};

}  // namespace qyx
