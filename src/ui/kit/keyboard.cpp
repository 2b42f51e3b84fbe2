// Keyboard use of a kit window: the Tab order over the skin's document order, keeping
// the focus on a control that can be seen, the dialog keys Return and Escape, and the
// focus mark drawn above the controls.
#include <functional>

#include "platform/window_host.h"
#include "ui/kit/paint_manager.h"

namespace qyx {

namespace {

// The mark: a dark two-pixel ring with a light outer pixel, three pixels outside the
// control, so one of the two contrasts with whatever lies beneath.
constexpr int kMarkGap = 3;
constexpr UiColor kMarkDark = 0xFF1F1F1F;
constexpr UiColor kMarkLight = 0xFFFFFFFF;

bool IsModifier(uint32_t key) {
    return key == vk::kShift || key == vk::kMenu || key == 0x11 /* Ctrl */;
}

}  // namespace

bool CPaintManagerUI::IsTabStopNow(const CControlUI* c) const {
    if (!c || !c->IsTabStop() || c->IsDecorative() || !c->IsVisible() || !c->IsEnabled() ||
        !c->IsMouseEnabled())
        return false;
    const UiRect& r = c->GetPos();
    if (r.Empty()) return false;
    // Controls the window's current height cuts off are not there for the user.
    const UiPoint centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return UiRect{0, 0, clientSize_.cx, clientSize_.cy}.Contains(centre);
}

std::vector<CControlUI*> CPaintManagerUI::GetTabStops() const {
    std::vector<CControlUI*> stops;
    std::function<void(CControlUI*)> walk = [&](CControlUI* c) {
        if (!c || !c->GetVisibleFlag()) return;
        if (IsTabStopNow(c)) stops.push_back(c);
        for (CControlUI* part : c->GetParts()) walk(part);
        if (c->IsTabStop()) return;  // a combo's items are not stops of their own
        if (auto* container = dynamic_cast<CContainerUI*>(c))
            for (int i = 0; i < container->GetCount(); ++i) walk(container->GetItemAt(i));
    };
    walk(root_.get());
    return stops;
}

bool CPaintManagerUI::MoveFocus(bool forward) {
    const std::vector<CControlUI*> stops = GetTabStops();
    if (stops.empty()) return false;
    const int count = static_cast<int>(stops.size());
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (stops[static_cast<size_t>(i)] == focus_) at = i;
    int next;
    if (at < 0)
        next = forward ? 0 : count - 1;
    else
        next = (at + (forward ? 1 : count - 1)) % count;
    SetFocus(stops[static_cast<size_t>(next)]);
    return true;
}

CControlUI* CPaintManagerUI::AvailableButton(const std::u16string& name) const {
    if (name.empty()) return nullptr;
    CControlUI* c = FindControl(name);
    return dynamic_cast<CButtonUI*>(c) && IsTabStopNow(c) ? c : nullptr;
}

void CPaintManagerUI::EnsureFocus() {
    if (IsTabStopNow(focus_)) return;
    for (const std::u16string& name : defaultButtons_)
        if (CControlUI* c = AvailableButton(name)) {
            SetFocus(c);
            return;
        }
    const std::vector<CControlUI*> stops = GetTabStops();
    SetFocus(stops.empty() ? nullptr : stops.front());
}

void CPaintManagerUI::ShowFocusMark(bool show) {
    if (focusMark_ == show) return;
    focusMark_ = show;
    Invalidate();
}

UiRect CPaintManagerUI::FocusMarkRect(const CControlUI& control) {
    const UiRect& r = control.GetPos();
    return {r.left - kMarkGap, r.top - kMarkGap, r.right + kMarkGap, r.bottom + kMarkGap};
}

void CPaintManagerUI::PaintFocusMark(Canvas& canvas) {
    if (!focusMark_ || !windowFocused_ || !IsTabStopNow(focus_)) return;
    // The rings scale with the window: 1 + 2 pixels at 100 %, 2 + 3 at 150 %.
    const UiRect mark = scale_.ToDevice(FocusMarkRect(*focus_));
    const int light = scale_.ToDeviceMin1(1);
    const int dark = scale_.ToDevice(3) - light;
    canvas.DrawBorder(mark, light, kMarkLight);
    canvas.DrawBorder(mark.Deflate({light, light, light, light}), dark, kMarkDark);
}

bool CPaintManagerUI::HandleDialogKey(uint32_t key, intptr_t keyData) {
    if (key != vk::kReturn && key != vk::kEscape) return false;
    ShowFocusMark(true);
    // A held key acts once: its auto-repeats are used up without an action.
    if (IsKeyRepeat(keyData)) return true;
    if (popup_ && popup_->HasPopup()) {
        // The open list takes both keys: Return chooses, Escape closes.
        Dispatch(popup_, UiEvent::KeyDown, {}, key, 0, static_cast<char16_t>(key));
        if (key == vk::kEscape && popup_ && popup_->HasPopup()) popup_->ClosePopup();
        return true;
    }
    if (key == vk::kReturn) {
        if (dynamic_cast<CButtonUI*>(focus_) && IsTabStopNow(focus_)) {
            focus_->Activate();
            return true;
        }
        for (const std::u16string& name : defaultButtons_)
            if (CControlUI* c = AvailableButton(name)) {
                c->Activate();
                return true;
            }
        return false;
    }
    if (CControlUI* c = AvailableButton(cancelButton_)) {
        c->Activate();
        return true;
    }
    return false;
}

bool CPaintManagerUI::HandleKeyDown(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    const auto key = static_cast<uint32_t>(wParam);
    if (msg == wm::kSysKeyDown) {
        // Alt+Up/Down work the focused control; Alt+F4 and the rest stay the system's.
        const bool alt = (lParam & kKeyAltDown) != 0;
        if (!alt || (key != vk::kUp && key != vk::kDown)) return false;
    }
    if (!IsModifier(key)) ShowFocusMark(true);
    if (key == vk::kTab) {
        if (popup_ && popup_->HasPopup()) popup_->ClosePopup();
        const bool back = host_ && host_->IsKeyDown(vk::kShift);
        MoveFocus(!back);
        return true;
    }
    if ((key == vk::kReturn || key == vk::kEscape) && HandleDialogKey(key, lParam)) return true;
    if (focus_) {
        Dispatch(focus_, UiEvent::KeyDown, {}, wParam, lParam, static_cast<char16_t>(wParam));
        return true;
    }
    return false;
}

}  // namespace qyx
