// The base of every control of the kit: position, visibility, colours, images and
// border, events and notifications. Controls belong to one CPaintManagerUI and live in
// a tree; a container owns its children. The families are in their own headers
// (text_controls.h, buttons.h, containers.h, progress.h; controls.h has them all).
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
    KeyUp,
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
    char16_t chKey = 0;  // Char: the character; KeyDown, KeyUp: the virtual key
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
    void SetBkColor(UiColor color) { Assign(bkColor_, color); }
    const std::u16string& GetBkImage() const { return bkImage_; }
    void SetBkImage(std::u16string_view image) { Assign(bkImage_, image); }
    UiColor GetBorderColor() const { return borderColor_; }
    void SetBorderColor(UiColor color) { Assign(borderColor_, color); }
    int GetBorderSize() const { return borderSize_; }
    void SetBorderSize(int size) { Assign(borderSize_, size); }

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
    // Controls inside this one that are no layout children (a browser's stand-in, the link
    // line of a text): Tab and screen readers visit them right after this control.
    virtual std::vector<CControlUI*> GetParts() const { return {}; }
    // A picture that belongs to a control beside it (an arrow on a button): it still
    // takes clicks, but it is neither a tab stop nor an item for screen readers.
    bool IsDecorative() const { return decorative_; }
    void SetDecorative(bool value) { decorative_ = value; }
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
    // The setters' one shape: a field that only changes the look is assigned, then the
    // control is repainted.
    template <typename Field, typename Value>
    void Assign(Field& field, const Value& value) {
        field = value;
        Invalidate();
    }
    // What a change of the text means to screen readers: a control's text names it.
    virtual AccessibleEvent TextChangeEvent() const { return AccessibleEvent::NameChange; }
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
    bool decorative_ = false;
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

}  // namespace qyx
