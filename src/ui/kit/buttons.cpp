// Buttons, options and check boxes: state images, mouse and keyboard presses.
#include "ui/kit/buttons.h"

#include "platform/window_host.h"
#include "ui/kit/containers.h"
#include "ui/kit/paint_manager.h"

namespace qyx {

// --- CButtonUI ----------------------------------------------------------------------

CButtonUI::CButtonUI() {
    textStyle_ = kTextCenter | kTextVCenter | kTextSingleLine;
}

// Names not matched here go on to CLabelUI. Colours are parsed once here, and one that tests false
// counts as unset in CurrentTextColor.
void CButtonUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"normalimage")
        normalImage_ = v;
    else if (n == u"hotimage")
        hotImage_ = v;
    else if (n == u"pushedimage")
        pushedImage_ = v;
    else if (n == u"disabledimage")
        disabledImage_ = v;
    else if (n == u"focusedimage")
        focusedImage_ = v;
    else if (n == u"hottextcolor")
        hotTextColor_ = ParseColor(v);
    else if (n == u"pushedtextcolor")
        pushedTextColor_ = ParseColor(v);
    else
        CLabelUI::SetAttribute(n, v);
}

void CButtonUI::DoEvent(TEventUI& event) {
    // While the button is disabled, mouse and key events go straight to the label, so no press can
    // start or finish here.
    if (!enabled_ && event.type != UiEvent::Timer) return CLabelUI::DoEvent(event);
    switch (event.type) {
        case UiEvent::MouseEnter:
            state_ |= kStateHot;
            Invalidate();
            return;
        case UiEvent::MouseLeave:
            state_ &= ~kStateHot;
            Invalidate();
            return;
        case UiEvent::ButtonDown:
        // A double click counts as a press too, so the ButtonUp after it finds kStatePushed set
        // and activates the button again.
        case UiEvent::DoubleClick:
            state_ |= kStatePushed;
            Invalidate();
            return;
        case UiEvent::MouseMove:
            if (state_ & kStatePushed) {
                // Pushed look only while the pointer stays on the button.
                bool inside = pos_.Contains(event.ptMouse);
                // Repaints only when the pointer crosses the edge. Dragging off clears the hot bit
                // and repaints once; further moves outside find both sides false and do nothing.
                // kStatePushed stays set, so dragging back restores the pushed look.
                if (inside != ((state_ & kStateHot) != 0)) {
                    state_ = inside ? (state_ | kStateHot) : (state_ & ~kStateHot);
                    Invalidate();
                }
            }
            return;
        case UiEvent::ButtonUp:
            if (state_ & kStatePushed) {
                // Cleared before Activate, so click handlers run with the button already up. A
                // release outside the button ends the press without a click.
                state_ &= ~kStatePushed;
                Invalidate();
                if (pos_.Contains(event.ptMouse)) Activate();
            }
            return;
        case UiEvent::KeyDown:
            // Space presses the button and its release acts, once however long it is
            // held (as native buttons do); the repeats of a held Space change nothing.
            if (event.chKey == vk::kSpace) spaceDown_ = true;
            return;
        case UiEvent::KeyUp:
            // The same path as a click, so the window's handlers cannot tell them apart.
            if (event.chKey == vk::kSpace && spaceDown_) {
                spaceDown_ = false;
                Activate();
            }
            return;
        case UiEvent::KillFocus:
            // Forgets a held Space, so its release after the focus has gone does not act.
            spaceDown_ = false;
            CLabelUI::DoEvent(event);
            return;
        default:
            CLabelUI::DoEvent(event);
    }
}

// CControlUI::Activate decides whether the press counts; if it refuses, no click is sent.
bool CButtonUI::Activate() {
    if (!CControlUI::Activate()) return false;
    Notify(u"click");
    return true;
}

// The first matching state picks one image, and if that cannot be drawn the normal image is used.
// A hot, focused button without a hot image thus shows the normal image, not the focused one.
void CButtonUI::PaintStatusImage(Canvas& canvas) {
    if (!enabled_) {
        if (DrawImage(canvas, disabledImage_)) return;
    } else if ((state_ & kStatePushed) && (state_ & kStateHot)) {
        if (DrawImage(canvas, pushedImage_)) return;
    } else if (state_ & kStateHot) {
        if (DrawImage(canvas, hotImage_)) return;
    } else if ((state_ & kStateFocused) && DrawImage(canvas, focusedImage_)) {
        return;
    }
    DrawImage(canvas, normalImage_);
}

UiColor CButtonUI::CurrentTextColor() const {
    if (enabled_ && (state_ & kStatePushed) && pushedTextColor_) return pushedTextColor_;
    if (enabled_ && (state_ & kStateHot) && hotTextColor_) return hotTextColor_;
    return CLabelUI::CurrentTextColor();
}

// --- COptionUI ----------------------------------------------------------------------

void COptionUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"selected")
        selected_ = ParseBool(v);
    else if (n == u"selectedimage")
        selectedImage_ = v;
    else if (n == u"selectedhotimage")
        selectedHotImage_ = v;
    else if (n == u"group")
        group_ = v;
    else
        CButtonUI::SetAttribute(n, v);
}

// The click goes out before the selection changes, so its handler still sees the old selected_. In
// a group, activating the selected option sends a click but no selectchanged.
bool COptionUI::Activate() {
    if (!CControlUI::Activate()) return false;
    Notify(u"click");
    // The click handler may have hidden or disabled the box; the toggle still applies.
    if (group_.empty())
        Selected(!selected_);
    else
        Selected(true);
    return true;
}

void COptionUI::Selected(bool selected, bool notify) {
    // Setting the current value again does nothing, so unselected siblings reached by the loop
    // below send no notifications.
    if (selected_ == selected) return;
    selected_ = selected;
    if (selected)
        state_ |= kStateSelected;
    else
        state_ &= ~kStateSelected;
    Invalidate();
    NotifyAccessible(AccessibleEvent::StateChange);
    // Only direct children of the same parent with an equal group are cleared. The nested calls
    // pass false and so never walk the siblings themselves.
    if (selected && !group_.empty() && parent_) {
        auto* container = dynamic_cast<CContainerUI*>(parent_);
        for (int i = 0; container && i < container->GetCount(); ++i) {
            auto* other = dynamic_cast<COptionUI*>(container->GetItemAt(i));
            if (other && other != this && other->group_ == group_) other->Selected(false, notify);
        }
    }
    // Sent after the siblings are cleared: moving from A to B gives A's selectchanged with 0, then
    // B's with 1.
    if (notify) Notify(u"selectchanged", selected ? 1 : 0);
}

void COptionUI::PaintStatusImage(Canvas& canvas) {
    // A selected image that draws wins over the button's disabled, pushed and focused images;
    // without one, the button's own choice applies.
    if (selected_) {
        if ((state_ & kStateHot) && enabled_ && DrawImage(canvas, selectedHotImage_)) return;
        if (DrawImage(canvas, selectedImage_)) return;
    }
    CButtonUI::PaintStatusImage(canvas);
}

}  // namespace qyx
