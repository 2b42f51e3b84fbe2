// What a screen reader sees of a kit window: its controls as a flat list of accessible
// items in the skin's document order (buttons, check boxes, links, the combo, edit boxes,
// texts, pictures, progress bars), each with its name, role, state, place and default
// action. Names are the control's visible text, else its tooltip, else the text that
// labels it on screen (the text right of a check box, left of an edit box or combo, the
// text button an icon lies on or beside). Hidden and cut-off controls stay in the list,
// marked invisible, so the numbering only changes with the tree.
#pragma once

#include <functional>
#include <vector>

#include "platform/accessibility.h"
#include "ui/kit/controls.h"

namespace qyx {

class CPaintManagerUI;

class AccessibleTree : public AccessibleSource {
  public:
    // Runs a closure on the window's thread after the current message; false when it
    // cannot be queued.
    using Poster = std::function<bool(std::function<void()>)>;
    AccessibleTree(CPaintManagerUI& manager, Poster poster)
        : manager_(manager), poster_(std::move(poster)) {}

    void SetWindowName(std::u16string name) { windowName_ = std::move(name); }
    // The controls that are items, in order (item i has child id i + 1).
    std::vector<CControlUI*> Controls() const;
    // The child id of a control, 0 when it is no item.
    int ChildIdOf(const CControlUI* control) const;
    // The item of one control of the tree.
    AccessibleItem Describe(const CControlUI& control) const;

    // AccessibleSource.
    AccessibleItem Window() const override;
    int ItemCount() const override;
    bool Item(int childId, AccessibleItem& item) const override;
    int ItemAt(int x, int y) const override;
    int FocusedItem() const override;
    bool DoDefaultAction(int childId) override;
    bool TakeFocus(int childId) override;

  private:
    CControlUI* ControlOf(int childId) const;
    // Inside the client area (a page's height may cut controls off).
    bool InSight(const CControlUI& control) const;
    // A control on screen that takes clicks now.
    bool Available(const CControlUI& control) const;
    std::u16string NameOf(const CControlUI& control) const;
    CPaintManagerUI& manager_;
    Poster poster_;
    std::u16string windowName_;
};

}  // namespace qyx
