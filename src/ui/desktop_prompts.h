// The window's prompts on the real desktop, over the Dialogs and Tray ports: boxes owned
// by the window, the folder chooser, the tray icon with the window's icon, and the rule
// that answers an open "Warning" box. Attached to a window it also takes the icon's
// UM_TRAY messages through the window's message filters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/kit/controls.h"
#include "ui/message_boxes.h"
#include "ui/qyx_wnd.h"
#include "ui/tray_icon.h"

namespace qyx {

class DesktopPrompts : public WindowPrompts, public IMessageFilterUI {
  public:
    // Nothing is owned. A null port means none: its boxes answer nothing, no icon shows.
    DesktopPrompts(const CLang* lang, int iconResource, Dialogs* dialogs, Tray* tray);

    // Serves `wnd` from now on: its native handle owns the boxes and receives UM_TRAY
    // and the menu's WM_COMMAND. This object must outlive the window; it never touches
    // the window after that.
    void Attach(QyxWnd& wnd);
    // Gives the window back its own stand-in prompts, for an object that goes first.
    void Detach(QyxWnd& wnd);
    // The owner alone, for callers without a kit window.
    void SetWindow(void* nativeWindow);

    // WindowPrompts. Ask returns the button pressed (msgbox::kId*), msgbox::kIdNone
    // when no box could be shown.
    int Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) override;
    int AskChoice(std::u16string_view text, std::u16string_view caption, uint32_t icon,
                  const std::vector<ChoiceButton>& buttons) override;
    std::u16string ChooseFolder(std::u16string_view title) override;
    bool AddTrayIcon(std::u16string_view text, std::u16string_view title) override;
    bool UpdateTrayTip(std::u16string_view text) override;
    bool RemoveTrayIcon() override;
    void CloseWarningBox() override;

    // IMessageFilterUI: UM_TRAY goes to the icon, and the shell's "taskbar created"
    // adds a shown icon again; everything else passes.
    intptr_t MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            bool& handled) override;

    MessageBoxes& boxes() { return boxes_; }
    CTrayIconImpl& tray() { return tray_; }

  private:
    Dialogs* port() const;

    const CLang* lang_;
    void* window_ = nullptr;
    int iconResource_;
    Dialogs* dialogs_;
    MessageBoxes boxes_;
    CTrayIconImpl tray_;
};

}  // namespace qyx
