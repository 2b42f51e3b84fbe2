// The window's desktop prompts over the Dialogs and Tray ports.
#include "ui/desktop_prompts.h"

#include "platform/dialogs.h"
#include "platform/platform.h"
#include "ui/window_messages.h"

namespace qyx {

// The window handle stays null until SetWindow or Attach supplies it. The dialogs port is kept
// twice, here for the direct questions and in boxes_ for its own.
DesktopPrompts::DesktopPrompts(const CLang* lang, int iconResource, Dialogs* dialogs, Tray* tray)
    : lang_(lang),
      iconResource_(iconResource),
      dialogs_(dialogs),
      boxes_(dialogs, lang),
      tray_(tray) {}

// The handle is held in three places, here, in the boxes and in the tray icon, so change it
// through this method to keep them in step.
void DesktopPrompts::SetWindow(void* nativeWindow) {
    window_ = nativeWindow;
    boxes_.SetOwner(nativeWindow);
    tray_.AttachTray(nativeWindow, lang_);
}

// A window without a host gives a null handle. The handle is set first, so the prompts already
// have their owner when the window can reach them.
void DesktopPrompts::Attach(QyxWnd& wnd) {
    SetWindow(wnd.GetHost() ? wnd.GetHost()->NativeHandle() : nullptr);
    wnd.SetPrompts(this);
    wnd.GetPaintManager().AddMessageFilter(this);
}

void DesktopPrompts::Detach(QyxWnd& wnd) {
    wnd.GetPaintManager().RemoveMessageFilter(this);
    wnd.SetPrompts(nullptr);
}

Dialogs* DesktopPrompts::port() const {
    return dialogs_;
}

int DesktopPrompts::Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) {
    Dialogs* dialogs = port();
    return dialogs ? dialogs->ShowMessage(window_, text, caption, style) : msgbox::kIdNone;
}

int DesktopPrompts::AskChoice(std::u16string_view text, std::u16string_view caption, uint32_t icon,
                              const std::vector<ChoiceButton>& buttons) {
    Dialogs* dialogs = port();
    return dialogs ? dialogs->ShowChoice(window_, text, caption, icon, buttons) : msgbox::kIdNone;
}

std::u16string DesktopPrompts::ChooseFolder(std::u16string_view title) {
    Dialogs* dialogs = port();
    return dialogs ? dialogs->ChooseFolder(window_, title) : std::u16string();
}

bool DesktopPrompts::AddTrayIcon(std::u16string_view text, std::u16string_view title) {
    return tray_.addTrayIcon(iconResource_, text, title);
}

bool DesktopPrompts::UpdateTrayTip(std::u16string_view text) {
    return tray_.updateTrayTip(text);
}

bool DesktopPrompts::RemoveTrayIcon() {
    return tray_.removeTrayIcon();
}

void DesktopPrompts::CloseWarningBox() {
    boxes_.CloseOpenWarning();
}

intptr_t DesktopPrompts::MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                        bool& handled) {
    // The message number is asked for at run time. The test for 0 keeps an ordinary message 0 from
    // matching if no number was obtained.
    if (msg != 0 && msg == tray_.TaskbarCreatedMessage()) {
        tray_.onTaskbarCreated();
        return 0;  // seen, not taken
    }
    if (msg != UM_TRAY) return 0;
    // Marked as taken whatever the icon's handler returns, so the return value is purely the
    // message's result.
    handled = true;
    return tray_.onTrayNotify(wParam, lParam);
}

}  // namespace qyx
