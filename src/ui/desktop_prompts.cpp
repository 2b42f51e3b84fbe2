// The window's desktop prompts over the Dialogs and Tray ports.
#include "ui/desktop_prompts.h"

#include "platform/dialogs.h"
#include "platform/platform.h"

namespace qyx {

DesktopPrompts::DesktopPrompts(void* nativeWindow, const CLang* lang, int iconResource,
                               Dialogs* dialogs, Tray* tray)
    : window_(nativeWindow),
      iconResource_(iconResource),
      dialogs_(dialogs),
      boxes_(dialogs, lang),
      tray_(tray) {
    boxes_.SetOwner(nativeWindow);
    tray_.AttachTray(nativeWindow, lang);
}

Dialogs* DesktopPrompts::port() const {
    return dialogs_ ? dialogs_ : CurrentPlatform().dialogs;
}

int DesktopPrompts::Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) {
    Dialogs* dialogs = port();
    return dialogs ? dialogs->ShowMessage(window_, text, caption, style) : msgbox::kIdNone;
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

intptr_t DesktopPrompts::OnTrayMessage(uintptr_t wParam, intptr_t lParam) {
    return tray_.onTrayNotify(wParam, lParam);
}

}  // namespace qyx
