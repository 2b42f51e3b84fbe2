// The accessible items of a kit window: which controls are items, their names (with the
// on-screen label of a control without text), roles, states and default actions.
#include "ui/kit/accessible.h"

#include <climits>

#include "base/text.h"
#include "ui/kit/markup.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/scroll_text.h"
#include "ui/kit/web_browser.h"

namespace qyx {

namespace {

// How far a label may stand from the control it names.
constexpr int kLabelGap = 40;
// How far an icon may stand from the text button it belongs to.
constexpr int kIconGap = 4;

bool IsLabelKind(const CControlUI& c) {
    // Labels, texts, buttons and check boxes show their text; an edit box's text is its
    // value and a progress bar's is unused.
    return dynamic_cast<const CLabelUI*>(&c) && !dynamic_cast<const CEditUI*>(&c) &&
           !dynamic_cast<const CProgressUI*>(&c);
}

std::u16string ShownText(const CControlUI& c) {
    return IsLabelKind(c) ? Trim(StripMarkup(c.GetText())) : std::u16string();
}

bool HasLink(const CControlUI& c) {
    const auto* label = dynamic_cast<const CLabelUI*>(&c);
    if (!label || !label->IsShowHtml()) return false;
    for (const TextRun& run : ParseMarkup(c.GetText()))
        if (run.link >= 0) return true;
    return false;
}

int VerticalOverlap(const UiRect& a, const UiRect& b) {
    return std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
}

bool Contains(const UiRect& outer, const UiRect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

bool IsItemControl(const CControlUI& c) {
    if (dynamic_cast<const CScrollTextUI*>(&c)) return true;
    if (dynamic_cast<const CButtonUI*>(&c) || dynamic_cast<const CEditUI*>(&c) ||
        dynamic_cast<const CComboUI*>(&c) || dynamic_cast<const CProgressUI*>(&c))
        return true;
    // Labels that show something; bare lines and frames are decoration.
    if (dynamic_cast<const CLabelUI*>(&c))
        return !ShownText(c).empty() || !c.GetBkImage().empty() || !c.GetToolTip().empty();
    return false;
}

}  // namespace

std::vector<CControlUI*> AccessibleTree::Controls() const {
    std::vector<CControlUI*> items;
    std::function<void(CControlUI*)> walk = [&](CControlUI* c) {
        // A decorative picture belongs to its neighbour; a browser is a window of its
        // own, but its stand-in is ours.
        if (!c || c->IsDecorative()) return;
        const bool item = !dynamic_cast<CWebBrowserUI*>(c) && IsItemControl(*c);
        if (item) items.push_back(c);
        for (CControlUI* part : c->GetParts()) walk(part);
        if (item) return;  // a combo's list entries belong to its value
        if (auto* container = dynamic_cast<CContainerUI*>(c))
            for (int i = 0; i < container->GetCount(); ++i) walk(container->GetItemAt(i));
    };
    walk(manager_.GetRoot());
    return items;
}

int AccessibleTree::ChildIdOf(const CControlUI* control) const {
    if (!control) return 0;
    const std::vector<CControlUI*> items = Controls();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == control) return static_cast<int>(i) + 1;
    return 0;
}

CControlUI* AccessibleTree::ControlOf(int childId) const {
    const std::vector<CControlUI*> items = Controls();
    if (childId < 1 || childId > static_cast<int>(items.size())) return nullptr;
    return items[static_cast<size_t>(childId - 1)];
}

bool AccessibleTree::InSight(const CControlUI& c) const {
    const UiRect& r = c.GetPos();
    if (r.Empty()) return false;
    // Controls the window's current height cuts off are not there for the user.
    const UiSize client = manager_.GetClientSize();
    const UiPoint centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return UiRect{0, 0, client.cx, client.cy}.Contains(centre);
}

bool AccessibleTree::Available(const CControlUI& c) const {
    return c.IsVisible() && c.IsEnabled() && InSight(c);
}

std::u16string AccessibleTree::NameOf(const CControlUI& c) const {
    std::u16string name = ShownText(c);
    if (name.empty()) name = Trim(c.GetToolTip());
    if (!name.empty()) return name;
    // The text that labels the control on screen: right of a check box, left of an edit
    // box, combo or bar, or the text button an icon lies on or beside.
    const bool box = dynamic_cast<const COptionUI*>(&c) != nullptr;
    const bool icon = !box && dynamic_cast<const CButtonUI*>(&c) != nullptr;
    const UiRect& r = c.GetPos();
    int best = INT_MAX;
    for (const CControlUI* other : Controls()) {
        if (other == &c) continue;
        const UiRect& o = other->GetPos();
        if (VerticalOverlap(r, o) <= 0) continue;
        std::u16string text = ShownText(*other);
        if (text.empty()) continue;
        int gap;
        if (box) {
            if (o.left < r.right - 2) continue;
            gap = o.left - r.right;
            if (gap > kLabelGap) continue;
        } else if (icon) {
            if (!dynamic_cast<const CButtonUI*>(other) || dynamic_cast<const COptionUI*>(other))
                continue;
            gap = Contains(o, r) ? -kLabelGap : std::max(o.left - r.right, r.left - o.right);
            if (gap > kIconGap) continue;
        } else {
            if (dynamic_cast<const CButtonUI*>(other) || o.right > r.left + 8) continue;
            gap = r.left - o.right;
            if (gap > kLabelGap) continue;
        }
        // A label that shows and hides with the control comes first.
        if (other->IsVisible() != c.IsVisible()) gap += 1000;
        if (gap < best) {
            best = gap;
            name = std::move(text);
        }
    }
    return name;
}

AccessibleItem AccessibleTree::Describe(const CControlUI& c) const {
    AccessibleItem item;
    item.name = NameOf(c);
    // The port's client coordinates are the window's device pixels.
    const UiRect& r = c.GetDevicePos();
    item.rect = {r.left, r.top, r.right, r.bottom};
    if (!c.IsVisible())
        item.state |= accstate::kInvisible;
    else if (!InSight(c))
        item.state |= accstate::kInvisible | accstate::kOffscreen;
    if (!c.IsEnabled()) item.state |= accstate::kUnavailable;
    if (manager_.IsTabStopNow(&c)) item.state |= accstate::kFocusable;
    if (manager_.GetFocus() == &c) item.state |= accstate::kFocused;

    if (const auto* option = dynamic_cast<const COptionUI*>(&c)) {
        const bool radio = !option->GetGroup().empty();
        item.role = radio ? AccessibleRole::RadioButton : AccessibleRole::CheckButton;
        if (option->IsSelected()) item.state |= accstate::kChecked;
        item.defaultAction = option->IsSelected() && !radio ? u"Uncheck" : u"Check";
    } else if (dynamic_cast<const CButtonUI*>(&c)) {
        if (HasLink(c)) {
            item.role = AccessibleRole::Link;
            item.state |= accstate::kLinked;
            item.defaultAction = u"Jump";
        } else {
            item.role = AccessibleRole::PushButton;
            item.defaultAction = u"Press";
        }
    } else if (const auto* combo = dynamic_cast<const CComboUI*>(&c)) {
        item.role = AccessibleRole::ComboBox;
        item.value = Trim(combo->GetText());
        item.state |= combo->IsDropped() ? accstate::kExpanded : accstate::kCollapsed;
        item.defaultAction = combo->IsDropped() ? u"Close" : u"Open";
    } else if (const auto* edit = dynamic_cast<const CEditUI*>(&c)) {
        item.role = AccessibleRole::EditableText;
        if (edit->IsPasswordMode()) {
            item.state |= accstate::kProtected;
            item.value.assign(edit->GetText().size(), u'*');
        } else {
            item.value = edit->GetText();
        }
        if (edit->IsReadOnly()) item.state |= accstate::kReadOnly;
    } else if (const auto* text = dynamic_cast<const CScrollTextUI*>(&c)) {
        // A read-only text whose value is all of it, as readers expect of a document.
        item.role = AccessibleRole::EditableText;
        item.state |= accstate::kReadOnly;
        item.value = text->GetWholeText();
    } else if (const auto* bar = dynamic_cast<const CProgressUI*>(&c)) {
        item.role = AccessibleRole::ProgressBar;
        item.state |= accstate::kReadOnly;
        const int span = bar->GetMaxValue() - bar->GetMinValue();
        const int percent = span > 0 ? (bar->GetValue() - bar->GetMinValue()) * 100 / span : 0;
        item.value = Format(u"%d%%", percent);
    } else {
        item.role = ShownText(c).empty() ? AccessibleRole::Graphic : AccessibleRole::StaticText;
        item.state |= accstate::kReadOnly;
    }
    return item;
}

AccessibleItem AccessibleTree::Window() const {
    AccessibleItem item;
    item.name = windowName_;
    item.role = AccessibleRole::Client;
    item.state = accstate::kFocusable;
    const UiSize size = manager_.GetDeviceClientSize();
    item.rect = {0, 0, size.cx, size.cy};
    return item;
}

int AccessibleTree::ItemCount() const {
    return static_cast<int>(Controls().size());
}

bool AccessibleTree::Item(int childId, AccessibleItem& item) const {
    const CControlUI* c = ControlOf(childId);
    if (!c) return false;
    item = Describe(*c);
    return true;
}

int AccessibleTree::ItemAt(int x, int y) const {
    // Later controls are painted over earlier ones. The point is in device pixels.
    const UiPoint p = manager_.GetScale().PixelToLogical(UiPoint{x, y});
    const std::vector<CControlUI*> items = Controls();
    for (size_t i = items.size(); i-- > 0;) {
        const CControlUI* c = items[i];
        if (c->IsVisible() && InSight(*c) && c->GetPos().Contains(p))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

int AccessibleTree::FocusedItem() const {
    return ChildIdOf(manager_.GetFocus());
}

bool AccessibleTree::DoDefaultAction(int childId) {
    CControlUI* c = ControlOf(childId);
    if (!c || Describe(*c).defaultAction.empty() || !Available(*c) || !poster_) return false;
    // Activate is the path of a click and of Space and Return, so the window's handlers
    // (and the usage they record) cannot tell a reader from the mouse. The control is
    // looked up again when the task runs: the tree may have changed in between.
    return poster_([this, c] {
        if (ChildIdOf(c) > 0 && Available(*c)) c->Activate();
    });
}

bool AccessibleTree::TakeFocus(int childId) {
    CControlUI* c = ControlOf(childId);
    if (!c || !manager_.IsTabStopNow(c)) return false;
    manager_.SetFocus(c);
    return true;
}

}  // namespace qyx
