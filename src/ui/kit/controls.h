// The control classes of the kit: the base control with position, visibility, colours,
// images and border; containers (vertical and horizontal layouts); label, button,
// option/check box, multi-line text, edit box, progress bar, combo box with its list
// items (the embedded browser is web_browser.h). Controls belong to one CPaintManagerUI and
// live in a tree; a container owns its children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "ui/kit/canvas.h"
#include "ui/kit/ui_types.h"

namespace qyx {

class CControlUI;
class CPaintManagerUI;

// A notification from a control to the window ("click", "selectchanged", "itemselect",
// "timer", "setfocus", "killfocus", "textchanged", "dropdown", "link").
struct TNotifyUI {
    std::u16string sType;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    UiPoint ptMouse;
    // "timer": the timer id. "itemselect": the new index (lParam the old one).
    // "selectchanged": 1 when now selected, 0 when not. "link": the link index.
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class INotifyUI {
  public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees every window message before the kit's own dispatch; set `handled` to consume it.
class IMessageFilterUI {
  public:
    virtual ~IMessageFilterUI() = default;
    virtual intptr_t MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                    bool& handled) = 0;
};

enum class UiEvent {
    MouseEnter,
    MouseLeave,
    MouseMove,
    ButtonDown,
    ButtonUp,
    DoubleClick,
    ScrollWheel,
    KeyDown,
    Char,
    SetFocus,
    KillFocus,
    Timer,
};

struct TEventUI {
    UiEvent type = UiEvent::MouseMove;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    UiPoint ptMouse;
    char16_t chKey = 0;  // Char: the character; KeyDown: the virtual key
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Text alignment flags (the Win32 DT_* values the kit understands).
inline constexpr uint32_t kTextLeft = 0x0;
inline constexpr uint32_t kTextCenter = 0x1;
inline constexpr uint32_t kTextRight = 0x2;
inline constexpr uint32_t kTextTop = 0x0;
inline constexpr uint32_t kTextVCenter = 0x4;
inline constexpr uint32_t kTextBottom = 0x8;
inline constexpr uint32_t kTextWordBreak = 0x10;
inline constexpr uint32_t kTextSingleLine = 0x20;

// Control state bits.
inline constexpr uint32_t kStateHot = 0x1;
inline constexpr uint32_t kStatePushed = 0x2;
inline constexpr uint32_t kStateFocused = 0x4;
inline constexpr uint32_t kStateDisabled = 0x8;
inline constexpr uint32_t kStateSelected = 0x10;

class CControlUI {
  public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::u16string_view GetClass() const { return u"Control"; }

    const std::u16string& GetName() const { return name_; }
    void SetName(std::u16string_view name) { name_ = name; }
    virtual std::u16string GetText() const { return text_; }
    virtual void SetText(std::u16string_view text);

    // Placed rectangle in client coordinates (logical pixels).
    const UiRect& GetPos() const { return pos_; }
    // The same rectangle in device pixels at the manager's scale, made at the last
    // layout; painting and native child windows use it.
    const UiRect& GetDevicePos() const { return devPos_; }
    // Places the control (and lays out its children). For a floating control this also
    // becomes its fixed rectangle, kept across later layouts.
    virtual void SetPos(const UiRect& rect);
    bool IsFloat() const { return float_; }
    void SetFloat(bool value) { float_ = value; }
    // Rectangle from the skin ("pos"), for floating controls in client coordinates.
    const UiRect& GetFixedRect() const { return fixed_; }
    int GetFixedWidth() const { return fixed_.Width(); }
    int GetFixedHeight() const { return fixed_.Height(); }
    void SetFixedWidth(int cx);
    void SetFixedHeight(int cy);

    // Own flag; IsVisible is also false while an ancestor is hidden.
    bool IsVisible() const;
    bool GetVisibleFlag() const { return visible_; }
    virtual void SetVisible(bool visible = true);
    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled = true);
    bool IsFocused() const;
    void SetFocus();
    bool IsMouseEnabled() const { return mouseEnabled_; }
    void SetMouseEnabled(bool value) { mouseEnabled_ = value; }

    UiColor GetBkColor() const { return bkColor_; }
    void SetBkColor(UiColor color);
    const std::u16string& GetBkImage() const { return bkImage_; }
    void SetBkImage(std::u16string_view image);
    UiColor GetBorderColor() const { return borderColor_; }
    void SetBorderColor(UiColor color);
    int GetBorderSize() const { return borderSize_; }
    void SetBorderSize(int size);

    uintptr_t GetTag() const { return tag_; }
    void SetTag(uintptr_t tag) { tag_ = tag; }
    const std::u16string& GetUserData() const { return userData_; }
    void SetUserData(std::u16string_view data) { userData_ = data; }

    // Skin attribute by name (see skin_loader.h for the list); unknown names are ignored.
    virtual void SetAttribute(std::u16string_view name, std::u16string_view value);
    // "name=\"value\" name2=\"value\"" (single or double quotes).
    void ApplyAttributeList(std::u16string_view list);

    CPaintManagerUI* GetManager() const { return manager_; }
    CControlUI* GetParent() const { return parent_; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

    // Deepest visible control under `pt` that takes the mouse (null outside).
    virtual CControlUI* FindControlAt(UiPoint pt);
    virtual CControlUI* FindControlByName(std::u16string_view name);

    virtual void DoEvent(TEventUI& event);
    virtual void DoPaint(Canvas& canvas);
    void Invalidate();

    // True when the control takes clicks (visible and enabled).
    virtual bool Activate();
    // Whether Tab stops at this kind of control (buttons, check boxes, the combo, the
    // edit box); the paint manager adds the visible, enabled and on-screen tests.
    virtual bool IsTabStop() const { return false; }
    // Shown on hover by hosts that show tips; also the accessible name of a control
    // without text.
    const std::u16string& GetToolTip() const { return toolTip_; }
    void SetToolTip(std::u16string_view text) { toolTip_ = text; }

    // Drop-down surface drawn above the whole tree (the combo's list).
    virtual bool HasPopup() const { return false; }
    virtual UiRect GetPopupRect() const { return {}; }
    virtual void PaintPopup(Canvas&) {}
    virtual void PopupEvent(TEventUI&) {}
    virtual void ClosePopup() {}

  protected:
    virtual void PaintBkColor(Canvas& canvas);
    virtual void PaintBkImage(Canvas& canvas);
    virtual void PaintStatusImage(Canvas& canvas);
    virtual void PaintText(Canvas& canvas);
    virtual void PaintBorder(Canvas& canvas);
    // Draws an image description (see skin_loader.h) into `dest` (the control's rect
    // when empty); false when the image is missing.
    bool DrawImage(Canvas& canvas, std::u16string_view desc, const UiRect& dest = {});
    void Notify(std::u16string_view type, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Tells screen readers (through the manager) that this control changed.
    void NotifyAccessible(AccessibleEvent event);
    // Logical lengths, rectangles and points in device pixels at the manager's scale.
    int Dev(int v) const;
    UiRect Dev(const UiRect& r) const;
    UiPoint Dev(UiPoint p) const;
    // A line width that stays at least one pixel.
    int DevLine(int v) const;

    std::u16string name_;
    std::u16string text_;
    UiRect pos_;
    UiRect devPos_;
    UiRect fixed_;
    bool float_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    uint32_t state_ = 0;
    UiColor bkColor_ = 0;
    std::u16string bkImage_;
    UiColor borderColor_ = 0;
    int borderSize_ = 0;
    uintptr_t tag_ = 0;
    std::u16string userData_;
    std::u16string toolTip_;
    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
};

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

class CLabelUI : public CControlUI {
  public:
    std::u16string_view GetClass() const override { return u"Label"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    UiColor GetTextColor() const { return textColor_; }
    void SetTextColor(UiColor color);
    void SetDisabledTextColor(UiColor color);
    int GetFont() const { return font_; }
    void SetFont(int index);
    uint32_t GetTextStyle() const { return textStyle_; }
    void SetTextStyle(uint32_t style);
    const UiRect& GetTextPadding() const { return textPadding_; }
    void SetTextPadding(const UiRect& padding);
    bool IsShowHtml() const { return showHtml_; }
    void SetShowHtml(bool value);

  protected:
    void PaintText(Canvas& canvas) override;
    // Text colour for the current state.
    virtual UiColor CurrentTextColor() const;
    UiColor textColor_ = 0;  // 0: the manager's default
    UiColor disabledTextColor_ = 0;
    int font_ = -1;
    uint32_t textStyle_ = kTextLeft | kTextVCenter | kTextSingleLine;
    UiRect textPadding_;
    bool showHtml_ = false;
};

class CButtonUI : public CLabelUI {
  public:
    CButtonUI();
    std::u16string_view GetClass() const override { return u"Button"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    // Space (and Return, through the paint manager) presses a focused button.
    void DoEvent(TEventUI& event) override;
    bool Activate() override;
    bool IsTabStop() const override { return true; }
    void SetNormalImage(std::u16string_view image);
    void SetHotImage(std::u16string_view image);
    void SetPushedImage(std::u16string_view image);
    void SetDisabledImage(std::u16string_view image);
    void SetFocusedImage(std::u16string_view image);
    const std::u16string& GetNormalImage() const { return normalImage_; }
    const std::u16string& GetHotImage() const { return hotImage_; }
    const std::u16string& GetPushedImage() const { return pushedImage_; }
    const std::u16string& GetDisabledImage() const { return disabledImage_; }
    void SetHotTextColor(UiColor color) { hotTextColor_ = color; }
    void SetPushedTextColor(UiColor color) { pushedTextColor_ = color; }
    bool IsHot() const { return (state_ & kStateHot) != 0; }
    bool IsPushed() const { return (state_ & kStatePushed) != 0; }

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    UiColor CurrentTextColor() const override;
    std::u16string normalImage_, hotImage_, pushedImage_, disabledImage_, focusedImage_;
    UiColor hotTextColor_ = 0, pushedTextColor_ = 0;
};

// A button with a selected state; clicking toggles it (a check box). Options with the
// same non-empty group behave as radio buttons.
class COptionUI : public CButtonUI {
  public:
    std::u16string_view GetClass() const override { return u"Option"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    bool Activate() override;
    bool IsSelected() const { return selected_; }
    // Sends "selectchanged" when the state changes and `notify` is set.
    virtual void Selected(bool selected, bool notify = true);
    void SetSelectedImage(std::u16string_view image);
    void SetSelectedHotImage(std::u16string_view image);
    const std::u16string& GetGroup() const { return group_; }
    void SetGroup(std::u16string_view group) { group_ = group; }

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    bool selected_ = false;
    std::u16string selectedImage_, selectedHotImage_, group_;
};

class CCheckBoxUI : public COptionUI {
  public:
    std::u16string_view GetClass() const override { return u"CheckBox"; }
    void SetCheck(bool check, bool notify = true) { Selected(check, notify); }
    bool GetCheck() const { return IsSelected(); }
};

// Multi-line label: wraps at word boundaries (and between CJK characters).
class CTextUI : public CLabelUI {
  public:
    CTextUI();
    std::u16string_view GetClass() const override { return u"Text"; }
};

class CEditUI : public CLabelUI {
  public:
    CEditUI();
    std::u16string_view GetClass() const override { return u"Edit"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    void SetText(std::u16string_view text) override;
    void DoEvent(TEventUI& event) override;
    bool IsTabStop() const override { return true; }
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    int GetMaxChar() const { return maxChar_; }
    void SetMaxChar(int value) { maxChar_ = value; }
    bool IsPasswordMode() const { return password_; }
    void SetPasswordMode(bool value);
    // Caret position in UTF-16 units.
    int GetCaret() const { return caret_; }
    void SetCaret(int pos);

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    void PaintText(Canvas& canvas) override;
    std::u16string DisplayText() const;
    // The user changed the text: "textchanged" and a value change for readers.
    void TextEdited();
    bool readOnly_ = false;
    bool password_ = false;
    int maxChar_ = 255;
    int caret_ = 0;
    int scroll_ = 0;  // pixels the text is shifted left to keep the caret visible
    std::u16string normalImage_, hotImage_, focusedImage_, disabledImage_;
};

class CProgressUI : public CLabelUI {
  public:
    std::u16string_view GetClass() const override { return u"Progress"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    int GetValue() const { return value_; }
    void SetMinValue(int value);
    void SetMaxValue(int value);
    // Clamped to [min, max].
    void SetValue(int value);
    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool value) { horizontal_ = value; }
    void SetForeImage(std::u16string_view image);

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    int min_ = 0, max_ = 100, value_ = 0;
    bool horizontal_ = true;
    std::u16string foreImage_;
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
    void SetNormalImage(std::u16string_view image);
    void SetHotImage(std::u16string_view image);
    void SetPushedImage(std::u16string_view image);
    void SetDisabledImage(std::u16string_view image);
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
