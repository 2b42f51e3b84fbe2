// Containers and lists: the plain container, the vertical and horizontal layouts, and
// the combo box with its list items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/text_controls.h"

namespace qyx {

class CContainerUI : public CControlUI {
  public:
    ~CContainerUI() override;
    std::u16string_view GetClass() const override { return u"Container"; }
    // Takes ownership.
    virtual bool Add(CControlUI* control);
    // Deletes the child.
    virtual bool Remove(CControlUI* control);
    virtual void RemoveAll();
    int GetCount() const { return static_cast<int>(items_.size()); }
    CControlUI* GetItemAt(int index) const;
    int GetItemIndex(CControlUI* control) const;

    void SetPos(const UiRect& rect) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    CControlUI* FindControlAt(UiPoint pt) override;
    CControlUI* FindControlByName(std::u16string_view name) override;
    void DoPaint(Canvas& canvas) override;
    void SetInset(const UiRect& inset) { inset_ = inset; }
    void SetChildPadding(int padding) { childPadding_ = padding; }

  protected:
    // Places the non-floating children inside `inner`; the vertical and horizontal
    // layouts stack them, a plain container gives each the whole area.
    virtual void LayoutChildren(const UiRect& inner);
    std::vector<CControlUI*> items_;
    UiRect inset_;
    int childPadding_ = 0;
};

class CVerticalLayoutUI : public CContainerUI {
  public:
    std::u16string_view GetClass() const override { return u"VerticalLayout"; }

  protected:
    void LayoutChildren(const UiRect& inner) override;
};

class CHorizontalLayoutUI : public CContainerUI {
  public:
    std::u16string_view GetClass() const override { return u"HorizontalLayout"; }

  protected:
    void LayoutChildren(const UiRect& inner) override;
};

class CComboUI;

// One entry of a combo's list.
class CListLabelElementUI : public CLabelUI {
  public:
    std::u16string_view GetClass() const override { return u"ListLabelElement"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    bool IsSelected() const { return selected_; }
    int GetIndex() const { return index_; }

  private:
    friend class CComboUI;
    bool selected_ = false;
    int index_ = -1;
};

// Closed: shows the selected item's text over its face image. Clicking opens the list
// (an overlay drawn above the whole tree, below the box when it fits, else above);
// clicking an item selects it and sends "itemselect", clicking elsewhere closes.
// Keys: Up/Down choose the previous/next item; Alt+Down, Alt+Up or F4 open and close
// the list; in the open list Up/Down move the highlight, Return takes it, Escape
// closes without a change.
class CComboUI : public CContainerUI {
  public:
    CComboUI();
    std::u16string_view GetClass() const override { return u"Combo"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    // Only CListLabelElementUI items (others are refused).
    bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    std::u16string GetText() const override;
    int GetCurSel() const { return curSel_; }
    // Selects item `index` (-1 clears); sends "itemselect" when it changes and `notify`.
    bool SelectItem(int index, bool notify = true);
    // Size of the drop-down list; a zero width means the combo's width, a zero height
    // 30 pixels per item.
    void SetDropBoxSize(UiSize size) { dropBox_ = size; }
    UiSize GetDropBoxSize() const { return dropBox_; }
    void SetItemSelectedBkColor(UiColor color) { itemSelectedBk_ = color; }
    void SetItemHotBkColor(UiColor color) { itemHotBk_ = color; }
    void SetItemTextColor(UiColor color) { itemTextColor_ = color; }
    void SetItemSelectedTextColor(UiColor color) { itemSelectedTextColor_ = color; }
    UiColor GetItemSelectedBkColor() const { return itemSelectedBk_; }
    UiColor GetItemHotBkColor() const { return itemHotBk_; }
    void SetNormalImage(std::u16string_view image) { Assign(normalImage_, image); }
    void SetHotImage(std::u16string_view image) { Assign(hotImage_, image); }
    void SetPushedImage(std::u16string_view image) { Assign(pushedImage_, image); }
    void SetDisabledImage(std::u16string_view image) { Assign(disabledImage_, image); }
    const UiRect& GetTextPadding() const { return textPadding_; }
    void SetTextPadding(const UiRect& padding) { textPadding_ = padding; }
    bool IsDropped() const { return dropped_; }
    void ShowDropDown(bool show);
    // Item under a point of the open list, -1 elsewhere.
    int ItemAtPoint(UiPoint pt) const;
    int GetHotItem() const { return hotItem_; }

    void SetPos(const UiRect& rect) override;
    CControlUI* FindControlAt(UiPoint pt) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(Canvas& canvas) override;
    bool Activate() override;
    bool IsTabStop() const override { return true; }
    bool HasPopup() const override { return dropped_; }
    UiRect GetPopupRect() const override;
    void PaintPopup(Canvas& canvas) override;
    void PopupEvent(TEventUI& event) override;
    void ClosePopup() override { ShowDropDown(false); }

    static constexpr int kItemHeight = 30;

  private:
    void Renumber();
    void DoKey(uint32_t key, bool alt);
    int curSel_ = -1;
    int hotItem_ = -1;
    bool dropped_ = false;
    UiSize dropBox_;
    UiColor itemSelectedBk_ = 0xFF1398F0;
    UiColor itemHotBk_ = 0xFFAFDCFA;
    UiColor itemTextColor_ = 0;
    UiColor itemSelectedTextColor_ = 0;
    UiColor itemBk_ = 0xFFFFFFFF;
    UiColor dropBorder_ = 0xFFA0A0A4;
    int font_ = -1;
    UiColor textColor_ = 0;
    UiRect textPadding_;
    std::u16string normalImage_, hotImage_, pushedImage_, disabledImage_;
};

}  // namespace qyx
