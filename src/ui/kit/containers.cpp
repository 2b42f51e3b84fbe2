// Containers (placing floating and stacked children, hit testing, painting children in
// order) and the combo box with its drop-down list.
#include "ui/kit/containers.h"

#include <algorithm>

#include "base/text.h"
#include "platform/window_host.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/text_layout.h"

namespace qyx {

// --- Containers -----------------------------------------------------------------------

CContainerUI::~CContainerUI() {
    // The container owns its children: they are deleted here, in Remove or in RemoveAll, so a
    // control belongs in one container and only once.
    for (CControlUI* c : items_) delete c;
}

// Takes ownership when it returns true. Until a manager is set, positions wait for a later SetPos.
bool CContainerUI::Add(CControlUI* control) {
    if (!control) return false;
    items_.push_back(control);
    control->SetManager(manager_, this);
    if (manager_) SetPos(pos_);
    return true;
}

// Looks among direct children only and deletes the one found, so the caller's pointer is dead
// after true. The entry leaves items_ first, and the new layout then runs without it.
bool CContainerUI::Remove(CControlUI* control) {
    auto it = std::find(items_.begin(), items_.end(), control);
    if (it == items_.end()) return false;
    items_.erase(it);
    delete control;
    SetPos(pos_);
    return true;
}

void CContainerUI::RemoveAll() {
    // The list is moved out first, so items_ is already empty while the destructors run.
    auto items = std::move(items_);
    items_.clear();
    for (CControlUI* c : items) delete c;
    Invalidate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(items_.begin(), items_.end(), control);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Floating children get their own fixed rectangle; the rest share the area inside the inset
// through the virtual LayoutChildren, the step the layout classes replace.
void CContainerUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    for (CControlUI* c : items_)
        if (c->IsFloat()) c->SetPos(c->GetFixedRect());
    LayoutChildren(pos_.Deflate(inset_));
}

void CContainerUI::LayoutChildren(const UiRect& inner) {
    for (CControlUI* c : items_)
        if (!c->IsFloat()) c->SetPos(inner);
}

// Counts first, then places. Children without a fixed height share what is left: in a height of
// 100 with padding 10 and heights 20, 0, 0, free is 100 - 20 - 20 = 60, each is 30, and the
// children span 0-20, 30-60 and 70-100. Floating and hidden children take neither room nor
// padding.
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
    int free = inner.Height() - fixedSum - std::max(0, count - 1) * childPadding_;
    int each = stretch ? std::max(0, free) / stretch : 0;
    int y = inner.top;
    for (CControlUI* c : items_) {
        if (c->IsFloat() || !c->GetVisibleFlag()) continue;
        int h = c->GetFixedHeight() > 0 ? c->GetFixedHeight() : each;
        int w =
            c->GetFixedWidth() > 0 ? std::min(c->GetFixedWidth(), inner.Width()) : inner.Width();
        c->SetPos({inner.left, y, inner.left + w, y + h});
        y += h + childPadding_;
    }
}

// The vertical scheme with the axes exchanged: a width of 200 with padding 5 and widths 50, 0, 0
// leaves 140, so the children span 0-50, 55-125 and 130-200.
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

// Passes the manager on to the whole subtree, so children added before the container had one get
// it now.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    for (CControlUI* c : items_) c->SetManager(manager, this);
}

CControlUI* CContainerUI::FindControlAt(UiPoint pt) {
    if (!visible_ || !pos_.Contains(pt)) return nullptr;
    // Later children are drawn on top, so they are asked first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
    // With the mouse disabled the container itself lets hits through, though its children can
    // still be found.
    return mouseEnabled_ ? this : nullptr;
}

CControlUI* CContainerUI::FindControlByName(std::u16string_view name) {
    if (name_ == name) return this;
    for (CControlUI* c : items_)
        if (CControlUI* hit = c->FindControlByName(name)) return hit;
    return nullptr;
}

void CContainerUI::DoPaint(Canvas& canvas) {
    if (!visible_) return;
    CControlUI::DoPaint(canvas);
    // Floating children are positioned in window coordinates and may lie outside this
    // container, so they are clipped by the canvas only.
    for (CControlUI* c : items_) c->DoPaint(canvas);
}

// --- Combo and its items --------------------------------------------------------------

void CListLabelElementUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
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

// Keeps index_ equal to the position in items_ after an insertion or removal. The cast relies on
// Add letting in no other type.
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
    // SelectItem sets the flag again and unselects the previous item. Of several preselected items
    // the last one added wins, and no itemselect is sent.
    if (item->selected_) {
        item->selected_ = false;
        SelectItem(item->index_, false);
    }
    Invalidate();
    return true;
}

bool CComboUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    if (index < 0) return false;
    items_.erase(items_.begin() + index);
    delete control;
    Renumber();
    // Keeps the selection on the same item: with 3 selected, removing 1 makes it 2 and removing 3
    // clears it. No itemselect is sent either way.
    if (curSel_ == index)
        curSel_ = -1;
    else if (curSel_ > index)
        --curSel_;
    hotItem_ = -1;
    Invalidate();
    return true;
}

void CComboUI::RemoveAll() {
    ShowDropDown(false);
    CContainerUI::RemoveAll();
    curSel_ = -1;
    hotItem_ = -1;
}

std::u16string CComboUI::GetText() const {
    CControlUI* item = GetItemAt(curSel_);
    return item ? item->GetText() : std::u16string();
}

// An index of -1 clears the selection. Choosing the current item again succeeds without any event,
// and an index outside the list changes nothing and returns false.
bool CComboUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= GetCount()) return false;
    if (index == curSel_) return true;
    int old = curSel_;
    if (auto* prev = static_cast<CListLabelElementUI*>(GetItemAt(old))) prev->selected_ = false;
    curSel_ = index;
    if (auto* now = static_cast<CListLabelElementUI*>(GetItemAt(index))) now->selected_ = true;
    Invalidate();
    NotifyAccessible(AccessibleEvent::ValueChange);
    // Sent after the flags and curSel_ are updated, so a listener sees the new state. A cleared
    // selection arrives as -1 cast to uintptr_t.
    if (notify) Notify(u"itemselect", static_cast<uintptr_t>(index), old);
    return true;
}

// Opening is refused for a hidden, disabled or empty combo; closing is not. dropped_ changes
// before the manager is called, so a nested call asking for the same state returns at once.
void CComboUI::ShowDropDown(bool show) {
    if (show == dropped_) return;
    if (show && (!IsVisible() || !enabled_ || GetCount() == 0)) return;
    dropped_ = show;
    hotItem_ = -1;
    if (manager_) {
        if (show)
            manager_->SetPopupOwner(this);
        else if (manager_->GetPopupOwner() == this)
            manager_->SetPopupOwner(nullptr);
    }
    if (show) {
        UiRect list = GetPopupRect();
        for (int i = 0; i < GetCount(); ++i)
            items_[i]->SetPos({list.left, list.top + i * kItemHeight, list.right,
                               list.top + (i + 1) * kItemHeight});
        Notify(u"dropdown");
    }
    Invalidate();
    NotifyAccessible(AccessibleEvent::StateChange);
}

// Unset sizes fall back to the combo's width and one row per item. A combo at 300-324 in a window
// 400 high with a list of 120 would reach 444, so the list goes above, at 180-300. If neither side
// has room it stays below.
UiRect CComboUI::GetPopupRect() const {
    int w = dropBox_.cx > 0 ? dropBox_.cx : pos_.Width();
    int h = dropBox_.cy > 0 ? dropBox_.cy : kItemHeight * GetCount();
    int clientH = manager_ ? manager_->GetClientSize().cy : 0;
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
    int index = (pt.y - list.top) / kItemHeight;
    // A drop box set taller than its items has blank space at the end, which counts as no item.
    return index < GetCount() ? index : -1;
}

// The drop-down places the items, so the container layout is skipped. When open, dropped_ is
// cleared to get past the same-state check in ShowDropDown, which recomputes the rows, resets the
// highlight and sends dropdown again.
void CComboUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    if (dropped_) {
        dropped_ = false;
        ShowDropDown(true);
    }
}

// Skips the container's search through the children, so the items are never hit; the open list is
// served by PopupEvent instead.
CControlUI* CComboUI::FindControlAt(UiPoint pt) {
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

// When closed, Up and Down change the selection at once and notify. When open they only move
// hotItem_, and the selection changes when Return, F4 or Alt with an arrow closes the list; Escape
// closes it and keeps the old selection.
void CComboUI::DoKey(uint32_t key, bool alt) {
    const bool toggle = key == vk::kF4 || (alt && (key == vk::kDown || key == vk::kUp));
    if (!dropped_) {
        if (toggle) {
            ShowDropDown(true);
            // Must follow ShowDropDown, which resets hotItem_ to -1.
            hotItem_ = curSel_;
        } else if (key == vk::kUp && curSel_ > 0) {
            SelectItem(curSel_ - 1);
        } else if (key == vk::kDown && curSel_ + 1 < GetCount()) {
            SelectItem(curSel_ + 1);
        }
        return;
    }
    if (key == vk::kEscape) {
        ShowDropDown(false);
    } else if (toggle || key == vk::kReturn) {
        // Closing from the keyboard takes the highlighted item, as a click on it would.
        const int chosen = hotItem_;
        // Closing resets hotItem_ too, hence the copy in `chosen`.
        ShowDropDown(false);
        if (chosen >= 0) SelectItem(chosen);
    } else if ((key == vk::kUp || key == vk::kDown) && GetCount() > 0) {
        // Without a highlight the first key press goes to the selected item, or to item 0 when
        // there is none, as the clamp lifts -1. Down on the last of five items gives 5, clamped
        // back to 4, and nothing is repainted.
        int next = hotItem_ < 0 ? curSel_ : hotItem_ + (key == vk::kUp ? -1 : 1);
        next = std::clamp(next, 0, GetCount() - 1);
        if (next != hotItem_) {
            hotItem_ = next;
            Invalidate();
        }
    }
}

void CComboUI::DoPaint(Canvas& canvas) {
    if (!visible_ || devPos_.Empty()) return;
    UiRect old = canvas.PushClip(devPos_);
    PaintBkColor(canvas);
    PaintBkImage(canvas);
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

// Drawn apart from DoPaint, whose clip is the box itself while the list lies outside it. Rows are
// computed in logical units as in ItemAtPoint and only then converted with Dev, so what is painted
// matches what is hit.
void CComboUI::PaintPopup(Canvas& canvas) {
    if (!dropped_ || !manager_) return;
    const UiRect logical = GetPopupRect();
    const UiRect list = Dev(logical);
    UiRect old = canvas.PushClip(list);
    canvas.FillRect(list, itemBk_);
    for (int i = 0; i < GetCount(); ++i) {
        auto* item = static_cast<CListLabelElementUI*>(items_[i]);
        const UiRect r = Dev(UiRect{logical.left, logical.top + i * kItemHeight, logical.right,
                                    logical.top + (i + 1) * kItemHeight});
        UiColor text = itemTextColor_ ? itemTextColor_ : manager_->GetDefaultTextColor();
        if (i == curSel_) {
            canvas.FillRect(r, itemSelectedBk_);
            if (itemSelectedTextColor_) text = itemSelectedTextColor_;
        } else if (i == hotItem_) {
            canvas.FillRect(r, itemHotBk_);
        } else {
            canvas.FillRect(r, item->GetBkColor());
        }
        UiRect pad = item->GetTextPadding();
        // A padding of all zeros counts as unset and takes the combo's left and right values.
        if (pad == UiRect{}) pad = {textPadding_.left, 0, textPadding_.right, 0};
        int font = item->GetFont() >= 0 ? item->GetFont() : font_;
        TextBlock b{
            font, item->GetTextColor() ? item->GetTextColor() : text,
            (item->GetTextStyle() & (kTextCenter | kTextRight)) | kTextVCenter | kTextSingleLine,
            item->IsShowHtml(), manager_->GetDefaultLinkColor()};
        DrawTextBlock(canvas, *manager_, r.Deflate(Dev(pad)), item->GetText(), b);
    }
    // Forces full alpha, so a colour given without one, such as 0x00112233, is still drawn, as
    // 0xFF112233.
    canvas.DrawBorder(list, DevLine(1), dropBorder_ | 0xFF000000u);
    canvas.SetClip(old);
}

void CComboUI::PopupEvent(TEventUI& event) {
    // Taken before the list may close, because ItemAtPoint gives -1 once dropped_ is false.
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
            if (index >= 0) {
                // Closed before selecting, so a listener to itemselect already finds the list
                // shut. A release off the rows leaves it open.
                ShowDropDown(false);
                SelectItem(index);
            }
            return;
        default:
            return;
    }
}

}  // namespace qyx
