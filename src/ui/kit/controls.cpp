// The control classes: attributes, painting in layers (background colour, background
// image, state image, text, border), mouse and keyboard behaviour, and the layouts.
#include "ui/kit/controls.h"

#include <algorithm>

#include "base/text.h"
#include "platform/window_host.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/text_layout.h"

namespace qyx {

namespace {
// Clears both horizontal bits before setting one, so they never combine. Left is 0 and needs no
// bit, and an unknown word gives left too. Other bits stay: 0x22 (right, single line) with
// "center" becomes 0x20, then 0x21.
uint32_t ParseAlign(std::u16string_view v, uint32_t style) {
    std::u16string a = AsciiLower(Trim(v));
    style &= ~(kTextCenter | kTextRight);
    if (a == u"center") style |= kTextCenter;
    if (a == u"right") style |= kTextRight;
    return style;
}
// Takes "center" as well as "vcenter"; a word that is neither of these nor "bottom" gives top,
// which is 0. From 0x25, "bottom" first leaves 0x21 and ends as 0x29, with the horizontal bits
// untouched.
uint32_t ParseVAlign(std::u16string_view v, uint32_t style) {
    std::u16string a = AsciiLower(Trim(v));
    style &= ~(kTextVCenter | kTextBottom);
    if (a == u"vcenter" || a == u"center") style |= kTextVCenter;
    if (a == u"bottom") style |= kTextBottom;
    return style;
}
}  // namespace

// --- CControlUI ---------------------------------------------------------------------

CControlUI::CControlUI() = default;

// Children deleted by a container come through here as well, so the manager hears of each attached
// control that goes. A control without a manager goes silently.
CControlUI::~CControlUI() {
    if (manager_) manager_->ReapControl(this);
}

// Sends no "textchanged": that notification comes from editing by the user (CEditUI::TextEdited),
// so a handler that sets a text here does not trigger itself.
void CControlUI::SetText(std::u16string_view text) {
    if (text_ == text) return;
    text_ = text;
    Invalidate();
    // An edit box's text is its value; every other control's names it.
    NotifyAccessible(dynamic_cast<CEditUI*>(this) ? AccessibleEvent::ValueChange
                                                  : AccessibleEvent::NameChange);
}

void CControlUI::SetPos(const UiRect& rect) {
    pos_ = rect;
    devPos_ = Dev(rect);
    // A floating control remembers where it was last placed. CContainerUI::SetPos places such
    // children by GetFixedRect, so without this line the next layout would move the control back
    // to its old spot.
    if (float_) fixed_ = rect;
    Invalidate();
}

// Before a manager is attached there is no scale, and lengths pass through unchanged. A rectangle
// converted that early stays unscaled until SetPos runs again with the manager set.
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

void CControlUI::SetFixedWidth(int cx) {
    fixed_.right = fixed_.left + std::max(0, cx);
}
void CControlUI::SetFixedHeight(int cy) {
    fixed_.bottom = fixed_.top + std::max(0, cy);
}

// Walks up to the root on each call, so hiding an ancestor needs no update of its descendants.
// Layouts test GetVisibleFlag instead: a child's place should not depend on whether the container
// itself is shown at the moment.
bool CControlUI::IsVisible() const {
    for (const CControlUI* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void CControlUI::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    if (!visible && manager_) {
        if (HasPopup()) ClosePopup();
        if (IsFocused()) manager_->SetFocus(nullptr);
    }
    // Stacked siblings move when one appears or goes.
    if (!float_ && parent_) parent_->SetPos(parent_->GetPos());
    Invalidate();
    NotifyAccessible(visible ? AccessibleEvent::Show : AccessibleEvent::Hide);
}

void CControlUI::SetEnabled(bool enabled) {
    // The early return matters to callers that set the state repeatedly: no repaint and no
    // StateChange event for a value that is already in force.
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

void CControlUI::SetBkColor(UiColor color) {
    bkColor_ = color;
    Invalidate();
}
void CControlUI::SetBkImage(std::u16string_view image) {
    bkImage_ = image;
    Invalidate();
}
void CControlUI::SetBorderColor(UiColor color) {
    borderColor_ = color;
    Invalidate();
}
void CControlUI::SetBorderSize(int size) {
    borderSize_ = size;
    Invalidate();
}

void CControlUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"name") {
        name_ = v;
    } else if (n == u"text") {
        SetText(v);
    } else if (n == u"pos") {
        // pos_ is written without the virtual SetPos, so a container does not lay out children
        // here; that happens at its next SetPos. devPos_ is kept in step with pos_ for painting.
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
        // Writes the flag alone. SetVisible would also lay out the parent again and tell screen
        // readers, which is why it is the one to call for a control already on screen.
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
    } else if (n == u"tooltip") {
        toolTip_ = v;
    }
}

void CControlUI::ApplyAttributeList(std::u16string_view list) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() &&
               (list[i] == u' ' || list[i] == u'\t' || list[i] == u'\r' || list[i] == u'\n'))
            ++i;
        size_t eq = list.find(u'=', i);
        // The name is what stands between the last pair and the equals sign, trimmed, so blanks
        // before the sign are allowed; after it the loop below skips spaces but not tabs.
        if (eq == std::u16string_view::npos) break;
        std::u16string name = Trim(list.substr(i, eq - i));
        size_t q = eq + 1;
        while (q < list.size() && list[q] == u' ') ++q;
        if (q >= list.size() || (list[q] != u'"' && list[q] != u'\'')) break;
        char16_t quote = list[q];
        // The value ends at the next quote of the same kind. There is no escape sequence, so a
        // value with double quotes in it has to be written in single quotes, and the other way
        // round.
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

// Tests the own flag, not the ancestors': CContainerUI::FindControlAt stops at a hidden container,
// so the search does not come down to here in that case. The point is in logical pixels, like
// pos_.
CControlUI* CControlUI::FindControlAt(UiPoint pt) {
    if (!visible_ || !mouseEnabled_ || !pos_.Contains(pt)) return nullptr;
    return this;
}

CControlUI* CControlUI::FindControlByName(std::u16string_view name) {
    return name_ == name ? this : nullptr;
}

void CControlUI::DoEvent(TEventUI& event) {
    // A timer is passed to the window whether the control is enabled or not, with the id in
    // wParam, and touches no state.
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

void CControlUI::DoPaint(Canvas& canvas) {
    if (!visible_ || devPos_.Empty()) return;
    UiRect old = canvas.PushClip(devPos_);
    // An empty clip means that no part of the control can show, so the layers, with their image
    // lookups and text measuring, are skipped.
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

// Hooks for subclasses: the base has neither state images nor text of its own to draw, but DoPaint
// calls both so that an override lands in the right layer.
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
    // False tells the caller to try another picture; the state image painters build their fallback
    // on it. A missing image therefore draws nothing and is no error.
    if (!image) return false;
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

// --- Containers -----------------------------------------------------------------------

CContainerUI::~CContainerUI() {
    // The children go before the base destructor runs, so each of them reports to the manager
    // while this container is still a CControlUI.
    for (CControlUI* c : items_) delete c;
}

// On false the control still belongs to the caller. A control must be added once only, as the
// destructor deletes each entry. The manager is handed down before the layout, because the child
// needs its scale to make its device rectangle; without a manager the layout waits for a later
// SetPos.
bool CContainerUI::Add(CControlUI* control) {
    if (!control) return false;
    items_.push_back(control);
    control->SetManager(manager_, this);
    if (manager_) SetPos(pos_);
    return true;
}

bool CContainerUI::Remove(CControlUI* control) {
    auto it = std::find(items_.begin(), items_.end(), control);
    if (it == items_.end()) return false;
    // Out of the list before it is deleted, so neither a search during the deletion nor the layout
    // below meets a dangling pointer. Calling SetPos with the unchanged rectangle closes the gap
    // among stacked siblings.
    items_.erase(it);
    delete control;
    SetPos(pos_);
    return true;
}

void CContainerUI::RemoveAll() {
    // The list is emptied first and the children are deleted from the local copy, so code that
    // runs during their destruction finds a container without children. The clear is needed since
    // a moved-from vector has no promised content.
    auto items = std::move(items_);
    items_.clear();
    for (CControlUI* c : items) delete c;
    Invalidate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : nullptr;
}

// Compares addresses and does not use the pointer, so null or a control from elsewhere just gives
// -1.
int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(items_.begin(), items_.end(), control);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void CContainerUI::SetPos(const UiRect& rect) {
    // The own rectangle must be set first: LayoutChildren works from pos_. Floating children are
    // placed by their fixed rectangle, which their SetPos stores back unchanged, and the inset
    // does not apply to them.
    CControlUI::SetPos(rect);
    for (CControlUI* c : items_)
        if (c->IsFloat()) c->SetPos(c->GetFixedRect());
    LayoutChildren(pos_.Deflate(inset_));
}

void CContainerUI::LayoutChildren(const UiRect& inner) {
    for (CControlUI* c : items_)
        if (!c->IsFloat()) c->SetPos(inner);
}

// Two passes: the first adds up fixed heights and counts the stretching children, the second
// places them from the top. With height 200, padding 10, one child of 40 and two without a height,
// free is 200 - 40 - 20 = 140 and each stretching child gets 70.
void CVerticalLayoutUI::LayoutChildren(const UiRect& inner) {
    int fixedSum = 0, stretch = 0, count = 0;
    for (CControlUI* c : items_) {
        if (c->IsFloat() || !c->GetVisibleFlag()) continue;
        ++count;
        if (c->GetFixedHeight() > 0)
            fixedSum += c->GetFixedHeight();
        else
            ++stretch;
    }
    // One padding less than there are children; the max keeps an empty layout from counting -1
    // gaps. free goes negative when the fixed heights exceed the space; stretching children then
    // get 0, and the fixed ones run past the bottom.
    int free = inner.Height() - fixedSum - std::max(0, count - 1) * childPadding_;
    int each = stretch ? std::max(0, free) / stretch : 0;
    int y = inner.top;
    for (CControlUI* c : items_) {
        // Must skip the same children as the first pass, or the shares would not add up. Hidden
        // children take neither space nor padding and keep their old rectangle.
        if (c->IsFloat() || !c->GetVisibleFlag()) continue;
        int h = c->GetFixedHeight() > 0 ? c->GetFixedHeight() : each;
        // Across the stack a fixed width is capped at the inner width, and a child without one
        // fills it; children are aligned left.
        int w =
            c->GetFixedWidth() > 0 ? std::min(c->GetFixedWidth(), inner.Width()) : inner.Width();
        c->SetPos({inner.left, y, inner.left + w, y + h});
        y += h + childPadding_;
    }
}

// The vertical scheme turned on its side. With width 305, padding 5, one child of 100 and two
// without a width, free is 305 - 100 - 10 = 195 and each is 97; the odd pixel of the division
// stays empty at the right.
void CHorizontalLayoutUI::LayoutChildren(const UiRect& inner) {
    int fixedSum = 0, stretch = 0, count = 0;
    for (CControlUI* c : items_) {
        if (c->IsFloat() || !c->GetVisibleFlag()) continue;
        ++count;
        if (c->GetFixedWidth() > 0)
            fixedSum += c->GetFixedWidth();
        else
            ++stretch;
    }
    int free = inner.Width() - fixedSum - std::max(0, count - 1) * childPadding_;
    int each = stretch ? std::max(0, free) / stretch : 0;
    int x = inner.left;
    for (CControlUI* c : items_) {
        if (c->IsFloat() || !c->GetVisibleFlag()) continue;
        int w = c->GetFixedWidth() > 0 ? c->GetFixedWidth() : each;
        int h = c->GetFixedHeight() > 0 ? std::min(c->GetFixedHeight(), inner.Height())
                                        : inner.Height();
        c->SetPos({x, inner.top, x + w, inner.top + h});
        x += w + childPadding_;
    }
}

void CContainerUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"inset")
        inset_ = ParseRect(v);
    else if (n == u"childpadding")
        childPadding_ = ParseCoordinate(v);
    else
        CControlUI::SetAttribute(n, v);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    // Own pointers first, then down the tree: each child gets this container as parent, and
    // containers among the children repeat the step. Children added before the tree was attached
    // receive their manager this way.
    CControlUI::SetManager(manager, parent);
    for (CControlUI* c : items_) c->SetManager(manager, this);
}

CControlUI* CContainerUI::FindControlAt(UiPoint pt) {
    if (!visible_ || !pos_.Contains(pt)) return nullptr;
    // Later children are drawn on top, so they are asked first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
    // A container with the mouse switched off still lets its children be hit; it just does not
    // take the click itself, so the point falls through to what lies behind it.
    return mouseEnabled_ ? this : nullptr;
}

// Depth first in list order, starting with the container itself. When a name occurs twice, the
// first one met in this order is returned.
CControlUI* CContainerUI::FindControlByName(std::u16string_view name) {
    if (name_ == name) return this;
    for (CControlUI* c : items_)
        if (CControlUI* hit = c->FindControlByName(name)) return hit;
    return nullptr;
}

void CContainerUI::DoPaint(Canvas& canvas) {
    if (!visible_) return;
    // The base call restores its clip before it returns, so the container's layers are finished
    // and the children start from the clip the caller had set.
    CControlUI::DoPaint(canvas);
    // Floating children are positioned in window coordinates and may lie outside this
    // container, so they are clipped by the canvas only.
    for (CControlUI* c : items_) c->DoPaint(canvas);
}

// --- CLabelUI -----------------------------------------------------------------------

void CLabelUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    // Attributes not known here go on to the base. "multiline" is handled when its value is true;
    // a false one drops through to the base, which ignores it, so it does not bring back single
    // line mode.
    if (n == u"font")
        font_ = LeadingInt(v);
    else if (n == u"textcolor")
        textColor_ = ParseColor(v);
    else if (n == u"disabledtextcolor")
        disabledTextColor_ = ParseColor(v);
    else if (n == u"align")
        textStyle_ = ParseAlign(v, textStyle_);
    else if (n == u"valign")
        textStyle_ = ParseVAlign(v, textStyle_);
    else if (n == u"textpadding")
        textPadding_ = ParseRect(v);
    else if (n == u"showhtml")
        showHtml_ = ParseBool(v);
    else if (n == u"multiline" && ParseBool(v))
        textStyle_ = (textStyle_ & ~kTextSingleLine) | kTextWordBreak;
    else
        CControlUI::SetAttribute(n, v);
}

void CLabelUI::SetTextColor(UiColor color) {
    textColor_ = color;
    Invalidate();
}
void CLabelUI::SetDisabledTextColor(UiColor color) {
    disabledTextColor_ = color;
    Invalidate();
}
void CLabelUI::SetFont(int index) {
    font_ = index;
    Invalidate();
}
void CLabelUI::SetTextStyle(uint32_t style) {
    textStyle_ = style;
    Invalidate();
}
void CLabelUI::SetTextPadding(const UiRect& padding) {
    textPadding_ = padding;
    Invalidate();
}
void CLabelUI::SetShowHtml(bool value) {
    showHtml_ = value;
    Invalidate();
}

// A colour of 0 means "not set". The order is own colour, then the manager's default, then a
// constant for a label without a manager. Black therefore has to be given with its alpha byte.
UiColor CLabelUI::CurrentTextColor() const {
    if (!enabled_)
        return disabledTextColor_ ? disabledTextColor_
                                  : (manager_ ? manager_->GetDefaultDisabledColor() : 0xFFA7A6AA);
    return textColor_ ? textColor_ : (manager_ ? manager_->GetDefaultTextColor() : 0xFF000000);
}

void CLabelUI::PaintText(Canvas& canvas) {
    if (text_.empty() || !manager_) return;
    TextBlock b{font_, CurrentTextColor(), textStyle_, showHtml_};
    // Rectangle and padding are both converted to device pixels before they are combined; text_ is
    // handed over as it is, and showHtml_ travels in the block.
    DrawTextBlock(canvas, *manager_, devPos_.Deflate(Dev(textPadding_)), text_, b);
}

// --- CButtonUI ----------------------------------------------------------------------

CButtonUI::CButtonUI() {
    textStyle_ = kTextCenter | kTextVCenter | kTextSingleLine;
}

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

void CButtonUI::SetNormalImage(std::u16string_view image) {
    normalImage_ = image;
    Invalidate();
}
void CButtonUI::SetHotImage(std::u16string_view image) {
    hotImage_ = image;
    Invalidate();
}
void CButtonUI::SetPushedImage(std::u16string_view image) {
    pushedImage_ = image;
    Invalidate();
}
void CButtonUI::SetDisabledImage(std::u16string_view image) {
    disabledImage_ = image;
    Invalidate();
}
void CButtonUI::SetFocusedImage(std::u16string_view image) {
    focusedImage_ = image;
    Invalidate();
}

void CButtonUI::DoEvent(TEventUI& event) {
    // A disabled button handles no mouse or key event itself, but the base still gets focus
    // changes, so the focused bit stays right while the button is disabled.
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
        // The second press of a fast double click arrives as DoubleClick. Treated as a press, it
        // is followed by a release that counts, so two quick clicks give two "click"
        // notifications.
        case UiEvent::DoubleClick:
            state_ |= kStatePushed;
            Invalidate();
            return;
        case UiEvent::MouseMove:
            if (state_ & kStatePushed) {
                // Pushed look only while the pointer stays on the button.
                bool inside = pos_.Contains(event.ptMouse);
                if (inside != ((state_ & kStateHot) != 0)) {
                    state_ = inside ? (state_ | kStateHot) : (state_ & ~kStateHot);
                    Invalidate();
                }
            }
            return;
        case UiEvent::ButtonUp:
            if (state_ & kStatePushed) {
                // Released before Activate runs, so the handler of "click" sees a button that is
                // no longer pressed. A release outside the button cancels the click. A release
                // without an earlier press here does nothing.
                state_ &= ~kStatePushed;
                Invalidate();
                if (pos_.Contains(event.ptMouse)) Activate();
            }
            return;
        case UiEvent::KeyDown:
            // The same path as a click, so the window's handlers cannot tell them apart.
            if (event.chKey == vk::kSpace) Activate();
            return;
        default:
            CLabelUI::DoEvent(event);
    }
}

bool CButtonUI::Activate() {
    // The base test is called by class name so that just the visible and enabled check runs. True
    // means that "click" was sent, whether or not anything handled it.
    if (!CControlUI::Activate()) return false;
    Notify(u"click");
    return true;
}

// Picks one state, and falls back to the normal image when that state has none. The pushed image
// needs the hot bit too, so dragging off a held button shows it released. A hot button without a
// hot image goes straight to the normal one, even when focused.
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

// Colours left at 0 are passed over: a pressed button without a pushed colour uses the hot one if
// it is hot, then the label's colour. A disabled button goes directly to the label's choice.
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

bool COptionUI::Activate() {
    // Skips CButtonUI::Activate and sends "click" itself, because the toggle has to follow the
    // notification. This object is used after Notify, so it must outlive the click handler.
    if (!CControlUI::Activate()) return false;
    Notify(u"click");
    // The click handler may have hidden or disabled the box; the toggle still applies.
    if (group_.empty())
        Selected(!selected_);
    else
        Selected(true);
    return true;
}

// The state is stored before the rest of the group is cleared, so no moment exists in which the
// siblings are off and this one is not yet on. An unchanged value returns early: a click on a
// selected group member sends "click" but no "selectchanged".
void COptionUI::Selected(bool selected, bool notify) {
    if (selected_ == selected) return;
    selected_ = selected;
    if (selected)
        state_ |= kStateSelected;
    else
        state_ &= ~kStateSelected;
    Invalidate();
    NotifyAccessible(AccessibleEvent::StateChange);
    // Radio behaviour among direct children of one container; the same group name elsewhere is not
    // touched. The nested calls pass false and so skip this block, which ends the recursion after
    // one level.
    if (selected && !group_.empty() && parent_) {
        auto* container = dynamic_cast<CContainerUI*>(parent_);
        for (int i = 0; container && i < container->GetCount(); ++i) {
            auto* other = dynamic_cast<COptionUI*>(container->GetItemAt(i));
            if (other && other != this && other->group_ == group_) other->Selected(false, notify);
        }
    }
    // Sent last: when B replaces A, the window first gets A with 0 and then B with 1, and at the
    // second one the group is already consistent.
    if (notify) Notify(u"selectchanged", selected ? 1 : 0);
}

void COptionUI::SetSelectedImage(std::u16string_view image) {
    selectedImage_ = image;
    Invalidate();
}
void COptionUI::SetSelectedHotImage(std::u16string_view image) {
    selectedHotImage_ = image;
    Invalidate();
}

// Goes from the most specific picture to the least: selected and hot, selected, then the plain
// button states. A skin that gives no selected image still gets a drawn control.
void COptionUI::PaintStatusImage(Canvas& canvas) {
    if (selected_) {
        if ((state_ & kStateHot) && enabled_ && DrawImage(canvas, selectedHotImage_)) return;
        if (DrawImage(canvas, selectedImage_)) return;
    }
    CButtonUI::PaintStatusImage(canvas);
}

// --- CTextUI ------------------------------------------------------------------------

CTextUI::CTextUI() {
    // Starts at the top left and wraps at words, without the single line flag, in contrast to
    // buttons and edit boxes.
    textStyle_ = kTextLeft | kTextTop | kTextWordBreak;
}

// --- CEditUI ------------------------------------------------------------------------

CEditUI::CEditUI() {
    textStyle_ = kTextLeft | kTextVCenter | kTextSingleLine;
}

void CEditUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"readonly")
        readOnly_ = ParseBool(v);
    else if (n == u"password")
        password_ = ParseBool(v);
    else if (n == u"maxchar")
        maxChar_ = LeadingInt(v);
    else if (n == u"normalimage")
        normalImage_ = v;
    else if (n == u"hotimage")
        hotImage_ = v;
    else if (n == u"focusedimage")
        focusedImage_ = v;
    else if (n == u"disabledimage")
        disabledImage_ = v;
    else
        CLabelUI::SetAttribute(n, v);
}

// The caret goes to the end even when the text is unchanged, as the early return is inside the
// base call. It also keeps caret_ within a text that has become shorter.
void CEditUI::SetText(std::u16string_view text) {
    CLabelUI::SetText(text);
    caret_ = static_cast<int>(text_.size());
}

// Called after text_ was changed in place. Editing does not use SetText, which would throw the
// caret to the end with each key, so the screen reader event has to be sent from here.
void CEditUI::TextEdited() {
    Notify(u"textchanged");
    NotifyAccessible(AccessibleEvent::ValueChange);
}

void CEditUI::SetPasswordMode(bool value) {
    password_ = value;
    Invalidate();
}

// Counts UTF-16 units and clamps to 0 and the text size, so callers may overshoot. It does not
// look for surrogate pairs; the key handling below steps over them before it calls.
void CEditUI::SetCaret(int pos) {
    caret_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
    Invalidate();
}

// One asterisk per UTF-16 unit, not per character, so caret_ is a valid index into both the real
// and the shown text, and measuring up to the caret works in password mode.
std::u16string CEditUI::DisplayText() const {
    return password_ ? std::u16string(text_.size(), u'*') : text_;
}

void CEditUI::DoEvent(TEventUI& event) {
    if (!enabled_) return CLabelUI::DoEvent(event);
    const int size = static_cast<int>(text_.size());
    // Low surrogates are the second unit of a pair. Finding one beside the caret means the
    // character is two units long, and both have to be passed or deleted together.
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c < 0xE000; };
    switch (event.type) {
        case UiEvent::MouseEnter:
            state_ |= kStateHot;
            Invalidate();
            return;
        case UiEvent::MouseLeave:
            state_ &= ~kStateHot;
            Invalidate();
            return;
        case UiEvent::ButtonDown: {
            // Caret to the character boundary nearest the click.
            const UiFont* font = manager_ ? manager_->GetFont(font_) : nullptr;
            std::u16string shown = DisplayText();
            // In device pixels, where the text is measured and drawn.
            int x = devPos_.left + Dev(textPadding_.left) - scroll_;
            const int mouseX = Dev(event.ptMouse).x;
            int best = 0;
            // With the text starting at 10 and two characters 8 wide, the boundaries are 10, 18
            // and 26. A click at 15 is 5 from the first and 3 from the second, so the caret goes
            // to 1. A tie keeps the left one. Without a font the caret goes to 0.
            if (font) {
                int bestDist = std::abs(mouseX - x);
                for (size_t i = 0; i < shown.size();) {
                    // NextCodepoint moves i on to the next character, which is why the loop has no
                    // step of its own and best never falls between the halves of a pair.
                    x += font->Advance(NextCodepoint(shown, i));
                    int d = std::abs(mouseX - x);
                    if (d < bestDist) bestDist = d, best = static_cast<int>(i);
                }
            }
            SetCaret(best);
            return;
        }
        case UiEvent::KeyDown:
            switch (event.chKey) {
                case vk::kLeft:
                    // With a pair at 2 and 3 and the caret at 4, text_[3] is a low surrogate, so
                    // the caret moves to 4 - 1 - 1 = 2. Caret movement also works in a read-only
                    // box.
                    if (caret_ > 0)
                        SetCaret(caret_ - 1 - ((caret_ > 1 && isLow(text_[caret_ - 1])) ? 1 : 0));
                    return;
                case vk::kRight:
                    // The mirror of the left step: from 2, text_[3] is low and the caret goes to
                    // 4. The bound is tested before the text is indexed.
                    if (caret_ < size)
                        SetCaret(caret_ + 1 +
                                 ((caret_ + 1 < size && isLow(text_[caret_ + 1])) ? 1 : 0));
                    return;
                case vk::kHome:
                    SetCaret(0);
                    return;
                case vk::kEnd:
                    SetCaret(size);
                    return;
                case vk::kDelete:
                    // Removes the character after the caret, so caret_ itself stays. At the end of
                    // the text nothing changes and no notification is sent.
                    if (!readOnly_ && caret_ < size) {
                        int n = (caret_ + 1 < size && isLow(text_[caret_ + 1])) ? 2 : 1;
                        text_.erase(static_cast<size_t>(caret_), static_cast<size_t>(n));
                        Invalidate();
                        TextEdited();
                    }
                    return;
                default:
                    return;
            }
        case UiEvent::Char: {
            char16_t c = event.chKey;
            // Backspace arrives as a character and Delete as a key, so the read-only test is
            // needed in both cases.
            if (readOnly_) return;
            if (c == vk::kBack) {
                if (caret_ > 0) {
                    int n = (caret_ > 1 && isLow(text_[caret_ - 1])) ? 2 : 1;
                    text_.erase(static_cast<size_t>(caret_ - n), static_cast<size_t>(n));
                    // The caret must follow the deletion before the notification, as a handler may
                    // read the caret or replace the text.
                    caret_ -= n;
                    Invalidate();
                    TextEdited();
                }
                return;
            }
            if (c < 0x20 || c == 0x7F) return;  // control keys (Return, Escape, Tab)
            // The limit is in UTF-16 units and applies to typing; SetText does not check it. A
            // limit of 0 or less means none.
            if (maxChar_ > 0 && size >= maxChar_) return;
            // Inserts one unit at a time: a character outside the basic plane comes as two events,
            // and the caret moves behind each half in turn.
            text_.insert(text_.begin() + caret_, c);
            ++caret_;
            Invalidate();
            TextEdited();
            return;
        }
        default:
            CLabelUI::DoEvent(event);
    }
}

void CEditUI::PaintStatusImage(Canvas& canvas) {
    // Unlike the button, each missing picture lets the next state be tried: a focused box without
    // a focused image can still show its hot one.
    if (!enabled_ && DrawImage(canvas, disabledImage_)) return;
    if ((state_ & kStateFocused) && DrawImage(canvas, focusedImage_)) return;
    if ((state_ & kStateHot) && DrawImage(canvas, hotImage_)) return;
    DrawImage(canvas, normalImage_);
}

void CEditUI::PaintText(Canvas& canvas) {
    if (!manager_) return;
    const UiFont* font = manager_->GetFont(font_);
    // No test for an empty text here, since the caret has to show in an empty box too.
    if (!font) return;
    UiRect inner = devPos_.Deflate(Dev(textPadding_));
    std::u16string shown = DisplayText();
    // Distance from the start of the text to the caret, before scrolling. With an inner width of
    // 100, a caret at 130 and no scroll, 130 is above 99 and scroll_ becomes 31, which puts the
    // caret on the last pixel column.
    int caretX =
        font->MeasureText(std::u16string_view(shown).substr(0, static_cast<size_t>(caret_)));
    // Keep the caret inside the box: scroll just enough.
    if (caretX - scroll_ > inner.Width() - 1) scroll_ = caretX - inner.Width() + 1;
    if (caretX - scroll_ < 0) scroll_ = caretX;
    // Comes last and overrides the two steps above: once deletions make the whole text fit, it
    // goes back to the left edge. Without it the start would stay scrolled out of sight.
    if (font->MeasureText(shown) <= inner.Width()) scroll_ = 0;
    UiRect old = canvas.PushClip(inner);
    // Centres the line and goes down to its baseline: with height 30, line height 20 and ascent
    // 15, the baseline is 5 + 15 = 20 below the top.
    const int baseline = inner.top + (inner.Height() - font->LineHeight()) / 2 + font->Ascent();
    font->DrawString(canvas, inner.left - scroll_, baseline, shown,
                     CurrentTextColor() | 0xFF000000u);
    // The caret is drawn inside the text clip, from ascent to descent, and at least one device
    // pixel wide. A read-only box shows none even with the focus.
    if (IsFocused() && !readOnly_) {
        int x = inner.left + caretX - scroll_;
        canvas.FillRect({x, baseline - font->Ascent(), x + DevLine(1), baseline + font->Descent()},
                        CurrentTextColor() | 0xFF000000u);
    }
    canvas.SetClip(old);
}

// --- CProgressUI ----------------------------------------------------------------------

void CProgressUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    // Numbers are stored as given, without clamping, because the value may come before its range
    // in the skin; painting clamps it.
    if (n == u"min")
        min_ = LeadingInt(v);
    else if (n == u"max")
        max_ = LeadingInt(v);
    else if (n == u"value")
        value_ = LeadingInt(v);
    else if (n == u"hor")
        horizontal_ = ParseBool(v);
    else if (n == u"foreimage")
        foreImage_ = v;
    else
        CLabelUI::SetAttribute(n, v);
}

void CProgressUI::SetMinValue(int value) {
    min_ = value;
    Invalidate();
}
void CProgressUI::SetMaxValue(int value) {
    max_ = value;
    Invalidate();
}
void CProgressUI::SetValue(int value) {
    // The bounds are sorted first, since std::clamp requires the lower one not to exceed the
    // upper. Changing the range later leaves value_ as it is.
    value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    if (value == value_) return;
    value_ = value;
    Invalidate();
}
void CProgressUI::SetForeImage(std::u16string_view image) {
    foreImage_ = image;
    Invalidate();
}

void CProgressUI::PaintStatusImage(Canvas& canvas) {
    // An empty or reversed range would divide by zero or break the precondition of the clamp
    // below, so no bar is drawn for it.
    if (max_ <= min_ || foreImage_.empty()) return;
    // In 64 bits: a range from a skin's extreme min to its extreme max exceeds an int.
    const int64_t v = int64_t{std::clamp(value_, min_, max_)} - min_;
    const int64_t range = int64_t{max_} - min_;
    // Works in device pixels. With width 200, range 0 to 50 and value 20, the bar is 200 * 20 / 50
    // = 80 wide. A vertical bar keeps its bottom edge and grows upward.
    UiRect part = devPos_;
    if (horizontal_)
        part.right = devPos_.left + static_cast<int>(devPos_.Width() * v / range);
    else
        part.top = devPos_.bottom - static_cast<int>(devPos_.Height() * v / range);
    // The test is needed: DrawImage takes an empty rectangle to mean the whole control, so at the
    // minimum value the bar would otherwise show as full.
    if (!part.Empty()) DrawImage(canvas, foreImage_, part);
}

// --- Combo and its items --------------------------------------------------------------

void CListLabelElementUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    // Just marks the item. The combo's Add reads the mark and turns it into the selection, so it
    // has to be set before the item is added.
    if (n == u"selected")
        selected_ = ParseBool(v);
    else
        CLabelUI::SetAttribute(n, v);
}

CComboUI::CComboUI() {
    mouseEnabled_ = true;
}

void CComboUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"normalimage")
        normalImage_ = v;
    else if (n == u"hotimage")
        hotImage_ = v;
    else if (n == u"pushedimage")
        pushedImage_ = v;
    else if (n == u"disabledimage")
        disabledImage_ = v;
    else if (n == u"textpadding")
        textPadding_ = ParseRect(v);
    else if (n == u"font")
        font_ = LeadingInt(v);
    else if (n == u"textcolor")
        textColor_ = ParseColor(v);
    else if (n == u"dropboxsize") {
        // Uses the rectangle parser for two numbers: the first, read as left, is the width and the
        // second, read as top, the height.
        UiRect r = ParseRect(v);
        dropBox_ = {r.left, r.top};
    } else if (n == u"itemselectedbkcolor")
        itemSelectedBk_ = ParseColor(v);
    else if (n == u"itemhotbkcolor")
        itemHotBk_ = ParseColor(v);
    else if (n == u"itemtextcolor")
        itemTextColor_ = ParseColor(v);
    else if (n == u"itemselectedtextcolor")
        itemSelectedTextColor_ = ParseColor(v);
    else if (n == u"itembkcolor")
        itemBk_ = ParseColor(v);
    else if (n == u"dropbordercolor")
        dropBorder_ = ParseColor(v);
    else
        CContainerUI::SetAttribute(n, v);
}

// Keeps index_ equal to the position in items_ after each change of the list. The cast relies on
// Add, which accepts no other type.
void CComboUI::Renumber() {
    for (int i = 0; i < GetCount(); ++i) static_cast<CListLabelElementUI*>(items_[i])->index_ = i;
}

bool CComboUI::Add(CControlUI* control) {
    auto* item = dynamic_cast<CListLabelElementUI*>(control);
    if (!item) return false;
    items_.push_back(item);
    item->SetManager(manager_, this);
    item->SetFloat(true);  // placed by the drop-down, not by layout
    Renumber();
    // The mark is taken off and set again by SelectItem, which also unmarks the former selection,
    // so the last item marked in the skin wins. No "itemselect" is sent, as nobody chose anything.
    if (item->selected_) {
        item->selected_ = false;
        SelectItem(item->index_, false);
    }
    Invalidate();
    return true;
}

// Does its own removal, since the container's version would lay out again. Indexes behind the
// removed item move down: with selection 3, removing item 1 gives 2. Removing the selected item
// leaves none, without a notification.
bool CComboUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    if (index < 0) return false;
    items_.erase(items_.begin() + index);
    delete control;
    Renumber();
    if (curSel_ == index)
        curSel_ = -1;
    else if (curSel_ > index)
        --curSel_;
    hotItem_ = -1;
    Invalidate();
    return true;
}

void CComboUI::RemoveAll() {
    // The list has to close while its items still exist, and the manager gives up its popup owner
    // at the same time.
    ShowDropDown(false);
    CContainerUI::RemoveAll();
    curSel_ = -1;
    hotItem_ = -1;
}

// The text is the selected item's, not text_; with no selection GetItemAt(-1) is null and the
// result is empty.
std::u16string CComboUI::GetText() const {
    CControlUI* item = GetItemAt(curSel_);
    return item ? item->GetText() : std::u16string();
}

// False means the index is out of range; selecting the current item returns true and sends
// nothing. Both GetItemAt calls may give null, for the -1 before a first choice or when clearing.
bool CComboUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= GetCount()) return false;
    if (index == curSel_) return true;
    int old = curSel_;
    if (auto* prev = static_cast<CListLabelElementUI*>(GetItemAt(old))) prev->selected_ = false;
    curSel_ = index;
    if (auto* now = static_cast<CListLabelElementUI*>(GetItemAt(index))) now->selected_ = true;
    Invalidate();
    NotifyAccessible(AccessibleEvent::ValueChange);
    // Sent after curSel_ and the marks have changed, so a handler that asks the combo gets the new
    // item. Clearing sends -1 converted to an unsigned value.
    if (notify) Notify(u"itemselect", static_cast<uintptr_t>(index), old);
    return true;
}

void CComboUI::SetNormalImage(std::u16string_view image) {
    normalImage_ = image;
    Invalidate();
}
void CComboUI::SetHotImage(std::u16string_view image) {
    hotImage_ = image;
    Invalidate();
}
void CComboUI::SetPushedImage(std::u16string_view image) {
    pushedImage_ = image;
    Invalidate();
}
void CComboUI::SetDisabledImage(std::u16string_view image) {
    disabledImage_ = image;
    Invalidate();
}

void CComboUI::ShowDropDown(bool show) {
    if (show == dropped_) return;
    if (show && (!IsVisible() || !enabled_ || GetCount() == 0)) return;
    // Set before the manager is called, so a ClosePopup that comes back during the change returns
    // at the first test. The conditions above apply to opening alone; closing must work for a
    // combo just hidden or disabled.
    dropped_ = show;
    hotItem_ = -1;
    if (manager_) {
        if (show)
            manager_->SetPopupOwner(this);
        else if (manager_->GetPopupOwner() == this)
            manager_->SetPopupOwner(nullptr);
    }
    if (show) {
        // The items float, so no layout places them; they get their rows here, one kItemHeight
        // each, from the same rectangle that painting and hit testing use.
        UiRect list = GetPopupRect();
        for (int i = 0; i < GetCount(); ++i)
            items_[i]->SetPos({list.left, list.top + i * kItemHeight, list.right,
                               list.top + (i + 1) * kItemHeight});
        Notify(u"dropdown");
    }
    Invalidate();
    NotifyAccessible(AccessibleEvent::StateChange);
}

UiRect CComboUI::GetPopupRect() const {
    int w = dropBox_.cx > 0 ? dropBox_.cx : pos_.Width();
    int h = dropBox_.cy > 0 ? dropBox_.cy : kItemHeight * GetCount();
    int clientH = manager_ ? manager_->GetClientSize().cy : 0;
    // Example: a box from 300 to 330 in a window 400 high with five items needs 150. Below would
    // end at 480, so the list goes to 150 up to 300. When neither side has room, or the window
    // height is unknown, it stays below.
    UiRect below{pos_.left, pos_.bottom, pos_.left + w, pos_.bottom + h};
    // Below the box when it fits in the window, else above it when that fits.
    if (clientH > 0 && below.bottom > clientH && pos_.top - h >= 0)
        return {pos_.left, pos_.top - h, pos_.left + w, pos_.top};
    return below;
}

int CComboUI::ItemAtPoint(UiPoint pt) const {
    if (!dropped_) return -1;
    UiRect list = GetPopupRect();
    if (!list.Contains(pt)) return -1;
    // Contains has ruled out points above the list, so the division is never negative: 65 pixels
    // down is row 2. A fixed height larger than the rows leaves space under the last item, which
    // gives -1.
    int index = (pt.y - list.top) / kItemHeight;
    return index < GetCount() ? index : -1;
}

void CComboUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    if (dropped_) {
        // An open list has to follow the box. Clearing the flag gets ShowDropDown past its first
        // test so that it places the rows again; the highlight is reset and "dropdown" is sent
        // once more on the way.
        dropped_ = false;
        ShowDropDown(true);
    }
}

CControlUI* CComboUI::FindControlAt(UiPoint pt) {
    // Goes round the container's search: the items are floating children with rectangles of their
    // own, and the closed box must take the mouse itself.
    return CControlUI::FindControlAt(pt);
}

bool CComboUI::Activate() {
    if (!CControlUI::Activate()) return false;
    ShowDropDown(!dropped_);
    return true;
}

void CComboUI::DoEvent(TEventUI& event) {
    if (!enabled_) return CContainerUI::DoEvent(event);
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
            state_ |= kStatePushed;
            // Opens on the press, not on the release, and a press on the box of an open list
            // closes it. The release just ends the pushed look.
            Activate();
            return;
        case UiEvent::ButtonUp:
            state_ &= ~kStatePushed;
            Invalidate();
            return;
        case UiEvent::KeyDown:
            DoKey(event.chKey, (event.lParam & kKeyAltDown) != 0);
            return;
        default:
            CContainerUI::DoEvent(event);
    }
}

void CComboUI::DoKey(uint32_t key, bool alt) {
    // Tested before the plain arrows, so Alt+Down opens the list and does not step the selection.
    const bool toggle = key == vk::kF4 || (alt && (key == vk::kDown || key == vk::kUp));
    if (!dropped_) {
        if (toggle) {
            ShowDropDown(true);
            // After ShowDropDown, which resets hotItem_ to -1. Return right after opening thus
            // chooses the current item again, which SelectItem treats as no change.
            hotItem_ = curSel_;
        } else if (key == vk::kUp && curSel_ > 0) {
            SelectItem(curSel_ - 1);
        } else if (key == vk::kDown && curSel_ + 1 < GetCount()) {
            // With no selection, -1 + 1 picks item 0; the Up branch needs a selection above 0.
            // There is no wrapping at either end.
            SelectItem(curSel_ + 1);
        }
        return;
    }
    if (key == vk::kEscape) {
        ShowDropDown(false);
    } else if (toggle || key == vk::kReturn) {
        // Closing from the keyboard takes the highlighted item, as a click on it would.
        const int chosen = hotItem_;
        // The highlight was saved above because closing resets it. The list is closed before
        // SelectItem notifies, so the handler finds a closed combo.
        ShowDropDown(false);
        if (chosen >= 0) SelectItem(chosen);
    } else if ((key == vk::kUp || key == vk::kDown) && GetCount() > 0) {
        // Without a highlight, as after the mouse has left the list, the first arrow key lands on
        // the selected item. The clamp turns -1 into 0 and stops at the ends: in a list of three,
        // Down on item 2 gives 3, then 2 again, and nothing is repainted.
        int next = hotItem_ < 0 ? curSel_ : hotItem_ + (key == vk::kUp ? -1 : 1);
        next = std::clamp(next, 0, GetCount() - 1);
        if (next != hotItem_) {
            hotItem_ = next;
            Invalidate();
        }
    }
}

// Paints its own layers and leaves out the container's loop over the children, or the items would
// be drawn in the tree even while the list is closed.
void CComboUI::DoPaint(Canvas& canvas) {
    if (!visible_ || devPos_.Empty()) return;
    UiRect old = canvas.PushClip(devPos_);
    PaintBkColor(canvas);
    PaintBkImage(canvas);
    // The open list keeps the pushed look after the button is released. A state without an image
    // leaves drawn false, and the normal image is used.
    bool drawn = false;
    if (!enabled_)
        drawn = DrawImage(canvas, disabledImage_);
    else if ((state_ & kStatePushed) || dropped_)
        drawn = DrawImage(canvas, pushedImage_);
    else if (state_ & kStateHot)
        drawn = DrawImage(canvas, hotImage_);
    if (!drawn) DrawImage(canvas, normalImage_);
    if (manager_ && curSel_ >= 0) {
        UiColor color = !enabled_ ? manager_->GetDefaultDisabledColor()
                                  : (textColor_ ? textColor_ : manager_->GetDefaultTextColor());
        TextBlock b{font_, color, kTextLeft | kTextVCenter | kTextSingleLine, false};
        DrawTextBlock(canvas, *manager_, devPos_.Deflate(Dev(textPadding_)), GetText(), b);
    }
    PaintBorder(canvas);
    canvas.SetClip(old);
}

void CComboUI::PaintPopup(Canvas& canvas) {
    if (!dropped_ || !manager_) return;
    const UiRect logical = GetPopupRect();
    const UiRect list = Dev(logical);
    // Rows beyond a fixed list height are cut off by this clip. It also replaces the clips of the
    // ancestors' painting for the time of the popup.
    UiRect old = canvas.PushClip(list);
    canvas.FillRect(list, itemBk_);
    for (int i = 0; i < GetCount(); ++i) {
        auto* item = static_cast<CListLabelElementUI*>(items_[i]);
        // Each row is computed in logical pixels and then scaled. Adjacent rows share the same
        // logical edge and so the same device edge, while adding up scaled heights could drift at
        // fractional scales.
        const UiRect r = Dev(UiRect{logical.left, logical.top + i * kItemHeight, logical.right,
                                    logical.top + (i + 1) * kItemHeight});
        UiColor text = itemTextColor_ ? itemTextColor_ : manager_->GetDefaultTextColor();
        // Selection goes before highlight, so moving over the selected row does not change its
        // colour. The other rows use the item's own background.
        if (i == curSel_) {
            canvas.FillRect(r, itemSelectedBk_);
            if (itemSelectedTextColor_) text = itemSelectedTextColor_;
        } else if (i == hotItem_) {
            canvas.FillRect(r, itemHotBk_);
        } else {
            canvas.FillRect(r, item->GetBkColor());
        }
        UiRect pad = item->GetTextPadding();
        // An item without padding of its own takes the left and right padding of the box, which
        // lines its text up with the text shown in the closed combo.
        if (pad == UiRect{}) pad = {textPadding_.left, 0, textPadding_.right, 0};
        int font = item->GetFont() >= 0 ? item->GetFont() : font_;
        // An item's own text colour goes before the selected colour, and that before the list's
        // general one. Of its style just the horizontal alignment counts; rows are single lines,
        // centred vertically.
        TextBlock b{
            font, item->GetTextColor() ? item->GetTextColor() : text,
            (item->GetTextStyle() & (kTextCenter | kTextRight)) | kTextVCenter | kTextSingleLine,
            item->IsShowHtml()};
        DrawTextBlock(canvas, *manager_, r.Deflate(Dev(pad)), item->GetText(), b);
    }
    canvas.DrawBorder(list, DevLine(1), dropBorder_ | 0xFF000000u);
    canvas.SetClip(old);
}

void CComboUI::PopupEvent(TEventUI& event) {
    // Worked out before the switch because ItemAtPoint gives -1 once the list is closed, which the
    // release case does before it selects.
    int index = ItemAtPoint(event.ptMouse);
    switch (event.type) {
        case UiEvent::MouseMove:
            if (index != hotItem_) {
                hotItem_ = index;
                Invalidate();
            }
            return;
        case UiEvent::MouseLeave:
            hotItem_ = -1;
            Invalidate();
            return;
        case UiEvent::ButtonUp:
            // A release beside the rows leaves the list open. On a row, closing comes first, as
            // with the keyboard, so "itemselect" is sent with the list already gone.
            if (index >= 0) {
                ShowDropDown(false);
                SelectItem(index);
            }
            return;
        default:
            return;
    }
}

}  // namespace qyx
