// The base control: attributes, painting in layers (background colour, background
// image, state image, text, border), focus and notifications.
#include "ui/kit/control.h"

#include <algorithm>

#include "base/text.h"
#include "ui/kit/paint_manager.h"

namespace qyx {

// --- CControlUI ---------------------------------------------------------------------

CControlUI::CControlUI() = default;

// The derived destructors have already run here, so ReapControl gets a pointer of which just the
// CControlUI part is left; no override of a derived class can be reached through it.
CControlUI::~CControlUI() {
    if (manager_) manager_->ReapControl(this);
}

// An equal text returns early, with no repaint and no event. Otherwise text_ is stored before the
// event goes out, so a screen reader that asks back gets the new text. TextChangeEvent lets a
// subclass choose what the change means.
void CControlUI::SetText(std::u16string_view text) {
    if (text_ == text) return;
    text_ = text;
    Invalidate();
    NotifyAccessible(TextChangeEvent());
}

void CControlUI::SetPos(const UiRect& rect) {
    pos_ = rect;
    devPos_ = Dev(rect);
    if (float_) fixed_ = rect;
    Invalidate();
}

int CControlUI::Dev(int v) const {
    return manager_ ? manager_->GetScale().ToDevice(v) : v;
}
UiRect CControlUI::Dev(const UiRect& r) const {
    return manager_ ? manager_->GetScale().ToDevice(r) : r;
}
UiPoint CControlUI::Dev(UiPoint p) const {
    return manager_ ? manager_->GetScale().ToDevice(p) : p;
}
int CControlUI::DevLine(int v) const {
    return manager_ ? manager_->GetScale().ToDeviceMin1(v) : v;
}

// Moves the right edge and keeps the left one: with left 10, a width of 40 gives right 50. A
// negative width becomes 0, which the stacking layouts read as "no fixed width".
void CControlUI::SetFixedWidth(int cx) {
    fixed_.right = fixed_.left + std::max(0, cx);
}
void CControlUI::SetFixedHeight(int cy) {
    fixed_.bottom = fixed_.top + std::max(0, cy);
}

bool CControlUI::IsVisible() const {
    for (const CControlUI* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void CControlUI::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    // The flag is already false when the popup and the focus are given up, so code called from
    // there sees the control as hidden. Both are dropped before the parent lays out again.
    if (!visible && manager_) {
        if (HasPopup()) ClosePopup();
        if (IsFocused()) manager_->SetFocus(nullptr);
    }
    // Stacked siblings move when one appears or goes.
    if (!float_ && parent_) parent_->SetPos(parent_->GetPos());
    Invalidate();
    NotifyAccessible(visible ? AccessibleEvent::Show : AccessibleEvent::Hide);
}

// Disabling also clears the hot and pushed bits, since the mouse events that would clear them are
// not handled by disabled controls; the control would otherwise come back looking pressed. The
// focused and selected bits stay.
void CControlUI::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (enabled)
        state_ &= ~kStateDisabled;
    else
        state_ = (state_ & ~(kStateHot | kStatePushed)) | kStateDisabled;
    Invalidate();
    NotifyAccessible(AccessibleEvent::StateChange);
}

bool CControlUI::IsFocused() const {
    return manager_ && manager_->GetFocus() == this;
}

void CControlUI::SetFocus() {
    if (manager_) manager_->SetFocus(this);
}

// Fields are mostly written directly, without repaint or layout, as suits a control still being
// built. "text" and "enabled" go through their setters and so may repaint and notify. "width" and
// "height" work on fixed_, so a "pos" that follows them replaces their result.
void CControlUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"name") {
        name_ = v;
    } else if (n == u"text") {
        SetText(v);
    } else if (n == u"pos") {
        fixed_ = ParseRect(v);
        pos_ = fixed_;
        devPos_ = Dev(pos_);
    } else if (n == u"float") {
        float_ = ParseBool(v);
    } else if (n == u"width") {
        SetFixedWidth(ParseCoordinate(v));
    } else if (n == u"height") {
        SetFixedHeight(ParseCoordinate(v));
    } else if (n == u"visible") {
        visible_ = ParseBool(v);
    } else if (n == u"enabled") {
        SetEnabled(ParseBool(v));
    } else if (n == u"mouse") {
        mouseEnabled_ = ParseBool(v);
    } else if (n == u"bkcolor") {
        bkColor_ = ParseColor(v);
    } else if (n == u"bkimage") {
        bkImage_ = v;
    } else if (n == u"bordercolor") {
        borderColor_ = ParseColor(v);
    } else if (n == u"bordersize") {
        borderSize_ = ParseCoordinate(v);
    } else if (n == u"userdata") {
        userData_ = v;
    } else if (n == u"decorative") {
        decorative_ = ParseBool(v);
    } else if (n == u"tooltip") {
        toolTip_ = v;
    }
}

void CControlUI::ApplyAttributeList(std::u16string_view list) {
    size_t i = 0;
    // For name="ok" the equals sign is at 4, the quotes at 5 and 8; the value is the 2 characters
    // from 6, and the next round starts at 9. A malformed pair ends the loop, with the pairs
    // before it already applied.
    while (i < list.size()) {
        while (i < list.size() &&
               (list[i] == u' ' || list[i] == u'\t' || list[i] == u'\r' || list[i] == u'\n'))
            ++i;
        size_t eq = list.find(u'=', i);
        if (eq == std::u16string_view::npos) break;
        std::u16string name = Trim(list.substr(i, eq - i));
        size_t q = eq + 1;
        while (q < list.size() && list[q] == u' ') ++q;
        if (q >= list.size() || (list[q] != u'"' && list[q] != u'\'')) break;
        char16_t quote = list[q];
        size_t end = list.find(quote, q + 1);
        if (end == std::u16string_view::npos) break;
        SetAttribute(name, list.substr(q + 1, end - q - 1));
        i = end + 1;
    }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    manager_ = manager;
    parent_ = parent;
}

CControlUI* CControlUI::FindControlAt(UiPoint pt) {
    if (!visible_ || !mouseEnabled_ || !pos_.Contains(pt)) return nullptr;
    return this;
}

CControlUI* CControlUI::FindControlByName(std::u16string_view name) {
    return name_ == name ? this : nullptr;
}

// The state bit changes before the notification, so a handler that looks at the control sees the
// new focus state. Subclasses pass on the events they don't handle, which keeps timers and focus
// working for them.
void CControlUI::DoEvent(TEventUI& event) {
    if (event.type == UiEvent::Timer) {
        Notify(u"timer", event.wParam, event.lParam);
        return;
    }
    if (event.type == UiEvent::SetFocus) {
        state_ |= kStateFocused;
        Invalidate();
        Notify(u"setfocus");
    } else if (event.type == UiEvent::KillFocus) {
        state_ &= ~kStateFocused;
        Invalidate();
        Notify(u"killfocus");
    }
}

// The order is the stacking order: a later layer covers an earlier one, so the border ends up on
// top. The former clip is put back even when nothing was drawn, or what is painted next would be
// cut to this control.
void CControlUI::DoPaint(Canvas& canvas) {
    if (!visible_ || devPos_.Empty()) return;
    UiRect old = canvas.PushClip(devPos_);
    if (!canvas.Clip().Empty()) {
        PaintBkColor(canvas);
        PaintBkImage(canvas);
        PaintStatusImage(canvas);
        PaintText(canvas);
        PaintBorder(canvas);
    }
    canvas.SetClip(old);
}

void CControlUI::Invalidate() {
    if (manager_) manager_->Invalidate();
}

bool CControlUI::Activate() {
    return IsVisible() && enabled_;
}

void CControlUI::PaintBkColor(Canvas& canvas) {
    canvas.FillRect(devPos_, bkColor_);
}

void CControlUI::PaintBkImage(Canvas& canvas) {
    if (!bkImage_.empty()) DrawImage(canvas, bkImage_);
}

void CControlUI::PaintStatusImage(Canvas&) {}
void CControlUI::PaintText(Canvas&) {}

void CControlUI::PaintBorder(Canvas& canvas) {
    // Borders ignore the alpha byte: skins write opaque frames as #00RRGGBB.
    if (borderSize_ > 0)
        canvas.DrawBorder(devPos_, DevLine(borderSize_), borderColor_ | 0xFF000000u);
}

bool CControlUI::DrawImage(Canvas& canvas, std::u16string_view descText, const UiRect& destIn) {
    if (!manager_ || descText.empty()) return false;
    ImageDesc desc = ParseImageDesc(descText);
    // The image at the device scale: its source rectangle and corners scale with it.
    auto image = manager_->GetScaledImage(desc);
    if (!image) return false;
    // Three sources for the target, the last one present wins: the device rectangle of the
    // control, the caller's rectangle (also device pixels), then the description's own, which is
    // logical and relative to the control's corner. With pos_.left 100 and desc.dest.left 8 the
    // image starts at logical 108, then scaled.
    UiRect dest = destIn.Empty() ? devPos_ : destIn;
    if (!desc.dest.Empty())
        dest = Dev(UiRect{pos_.left + desc.dest.left, pos_.top + desc.dest.top,
                          pos_.left + desc.dest.right, pos_.top + desc.dest.bottom});
    canvas.DrawImage(*image, dest, Dev(desc.source), Dev(desc.corner), desc.fade);
    return true;
}

void CControlUI::Notify(std::u16string_view type, uintptr_t wParam, intptr_t lParam) {
    if (manager_) manager_->SendNotify(this, type, wParam, lParam);
}

void CControlUI::NotifyAccessible(AccessibleEvent event) {
    if (manager_) manager_->NotifyAccessible(this, event);
}

}  // namespace qyx
