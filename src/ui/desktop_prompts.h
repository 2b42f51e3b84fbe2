// What the window asks of the desktop beside its drawing, over the Dialogs and Tray
// ports: boxes owned by the window, the folder chooser, the tray icon with the window's
// icon, and the rule that answers an open "Warning" box. The window's own prompt
// interface forwards to this one call for call; UM_TRAY goes to OnTrayMessage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/message_boxes.h"
#include "ui/tray_icon.h"

namespace qyx {

class DesktopPrompts {
  public:
    // `nativeWindow` owns the boxes and receives UM_TRAY and the menu's WM_COMMAND.
    // Null ports mean CurrentPlatform()'s at each use. Nothing is owned.
    DesktopPrompts(void* nativeWindow, const CLang* lang, int iconResource = kTrayIconId,
                   Dialogs* dialogs = nullptr, Tray* tray = nullptr);

    // The button pressed (msgbox::kId*), msgbox::kIdNone when no box could be shown.
    int Ask(std::u16string_view text, std::u16string_view caption, uint32_t style);
    std::u16string ChooseFolder(std::u16string_view title);
    bool AddTrayIcon(std::u16string_view text, std::u16string_view title);
    bool UpdateTrayTip(std::u16string_view text);
    bool RemoveTrayIcon();
    void CloseWarningBox();
    // UM_TRAY's parameters; answers 0.
    intptr_t OnTrayMessage(uintptr_t wParam, intptr_t lParam);

    MessageBoxes& boxes() { return boxes_; }
    CTrayIconImpl& tray() { return tray_; }

  private:
    Dialogs* port() const;

    void* window_;
    int iconResource_;
    Dialogs* dialogs_;
    MessageBoxes boxes_;
    CTrayIconImpl tray_;
};

}  // namespace qyx
