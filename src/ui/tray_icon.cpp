// The tray icon's logic over the Tray port, and its balloon and tip texts.
#include "ui/tray_icon.h"

#include "base/text.h"
#include "platform/platform.h"
#include "ui/lang.h"
#include "ui/window_messages.h"

namespace qyx {
namespace {

std::u16string Cut(std::u16string_view text, size_t max) {
    return std::u16string(text.substr(0, max));
}

}  // namespace

std::u16string TrayTexts::BalloonTitle() const {
    return brand + u" " + name;
}

std::u16string TrayTexts::Balloon(int32_t windowState, unsigned totalPercent) const {
    if (windowState == StateInitial) return Format(tip1, brand, name);
    if (windowState == StateFinished) return Format(tip3, brand, name);
    return ProgressTip(totalPercent);
}

std::u16string TrayTexts::ProgressTip(unsigned totalPercent) const {
    return Format(tip2, brand, name, totalPercent, u"%");
}

CTrayIconImpl::CTrayIconImpl(Tray* tray) : tray_(tray) {}

CTrayIconImpl::~CTrayIconImpl() {
    removeTrayIcon();
}

Tray* CTrayIconImpl::port() const {
    return tray_;
}

void CTrayIconImpl::AttachTray(void* window, const CLang* lang) {
    Tray* tray = port();
    std::lock_guard lock(mutex_);
    window_ = window;
    lang_ = lang;
    taskbarCreated_ = tray ? tray->TaskbarCreatedMessage(window) : 0;
}

bool CTrayIconImpl::addTrayIcon(int iconResource, std::u16string_view text,
                                std::u16string_view title) {
    Tray* tray = port();
    if (!tray) return false;
    std::lock_guard lock(mutex_);
    data_.window = window_;
    data_.iconResource = iconResource;
    data_.id = kTrayIconId;
    data_.flags = nif::kMessage | nif::kIcon | nif::kTip | nif::kInfo;
    data_.callbackMessage = UM_TRAY;
    data_.timeoutMs = kTrayBalloonTimeoutMs;
    data_.infoFlags = kBalloonNoSound;
    data_.info = Cut(text, kTrayInfoMax);
    data_.infoTitle = Cut(title, kTrayInfoTitleMax);
    // An icon already there is given the new balloon: a second add would be refused
    // and lose track of the icon, which then could never be removed.
    if (shown_.load()) return tray->Notify(TrayCommand::Modify, data_);
    bool ok = tray->Notify(TrayCommand::Add, data_);
    shown_.store(ok);
    return ok;
}

bool CTrayIconImpl::updateTrayTip(std::u16string_view text) {
    Tray* tray = port();
    if (!tray || !shown_.load()) return false;
    std::lock_guard lock(mutex_);
    if (!shown_.load()) return false;  // removed by a worker meanwhile
    data_.flags = nif::kMessage | nif::kIcon | nif::kTip;
    data_.tip = Cut(text, kTrayTipMax);
    return tray->Notify(TrayCommand::Modify, data_);
}

bool CTrayIconImpl::onTaskbarCreated() {
    Tray* tray = port();
    std::lock_guard lock(mutex_);
    if (!tray || !shown_.load()) return false;
    // The new taskbar has no icon of ours: add it again with the last tip.
    TrayIconData again = data_;
    again.flags = nif::kMessage | nif::kIcon | nif::kTip;
    return tray->Notify(TrayCommand::Add, again);
}

bool CTrayIconImpl::removeTrayIcon() {
    Tray* tray = port();
    std::lock_guard lock(mutex_);
    // Exchange so that the window thread and a worker never both delete it.
    if (!shown_.exchange(false)) return false;
    data_.flags = 0;
    return tray && tray->Notify(TrayCommand::Delete, data_);
}

intptr_t CTrayIconImpl::onTrayNotify(uintptr_t wParam, intptr_t lParam) {
    Tray* tray = port();
    if (wParam != kTrayIconId || !tray) return 0;
    TrayPoint cursor = tray->CursorPosition();
    switch (static_cast<uint32_t>(lParam)) {
        case trayev::kLButtonUp:
        case trayev::kLButtonDblClk:
        case trayev::kRButtonDblClk:
        case trayev::kBalloonUserClick:
            bringBack();
            removeTrayIcon();
            break;
        case trayev::kRButtonUp:
            showTrayMenu(cursor.x, cursor.y);
            break;
        default:
            break;
    }
    return 0;
}

void CTrayIconImpl::bringBack() {
    Tray* tray = port();
    void* window = window_;
    tray->BringToFront(window);
    TraySize screen = tray->ScreenSize();
    TraySize size = tray->WindowSize(window);
    int left = (screen.width - size.width) / 2;
    int top = (screen.height - size.height) / 2;
    // A window larger than the screen stays where it is rather than going off its edge.
    if (left >= 0 && top >= 0) tray->MoveWindow(window, {left, top});
    tray->Activate(window);
}

void CTrayIconImpl::showTrayMenu(int x, int y) {
    Tray* tray = port();
    if (!tray) return;
    std::u16string text = lang_ ? lang_->GetText(u"TrayMenuTxt") : std::u16string(u"Exit");
    tray->ShowMenu(window_, {x, y}, {TrayMenuItem{ID_TRAY_EXIT, text}});
}

}  // namespace qyx
