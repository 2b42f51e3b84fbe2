// The text family: the label (one line or wrapped, plain or with markup), the multi-line
// text and the one-line edit box.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/kit/control.h"

namespace qyx {

class WindowHost;

class CLabelUI : public CControlUI {
  public:
    std::u16string_view GetClass() const override { return u"Label"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    UiColor GetTextColor() const { return textColor_; }
    void SetTextColor(UiColor color) { Assign(textColor_, color); }
    void SetDisabledTextColor(UiColor color) { Assign(disabledTextColor_, color); }
    int GetFont() const { return font_; }
    void SetFont(int index) { Assign(font_, index); }
    uint32_t GetTextStyle() const { return textStyle_; }
    void SetTextStyle(uint32_t style) { Assign(textStyle_, style); }
    const UiRect& GetTextPadding() const { return textPadding_; }
    void SetTextPadding(const UiRect& padding) { Assign(textPadding_, padding); }
    bool IsShowHtml() const { return showHtml_; }
    void SetShowHtml(bool value) { Assign(showHtml_, value); }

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
    void SetPasswordMode(bool value) { Assign(password_, value); }
    // Caret position in UTF-16 units; setting it clears the selection.
    int GetCaret() const { return caret_; }
    void SetCaret(int pos);
    // The selection runs from the anchor to the caret (either way round); the keys and
    // the mouse make it as Windows' own boxes do: Shift with the arrows, Home and End,
    // a drag or Shift+click, Ctrl+A; Ctrl+C, Ctrl+X and Ctrl+V (and Ctrl+Insert,
    // Shift+Del, Shift+Insert) go through the host's clipboard. Typing replaces it.
    void SetSel(int anchor, int caret);
    int SelStart() const { return std::min(anchor_, caret_); }
    int SelEnd() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }
    std::u16string GetSelText() const;
    // Replaces the selection (or inserts at the caret); false when nothing changed.
    bool ReplaceSel(std::u16string_view text);

    static constexpr UiColor kSelectionColor = 0xFF3399FF;

  protected:
    AccessibleEvent TextChangeEvent() const override { return AccessibleEvent::ValueChange; }
    void PaintStatusImage(Canvas& canvas) override;
    void PaintText(Canvas& canvas) override;
    std::u16string DisplayText() const;
    // The user changed the text: a repaint, "textchanged" and a value change for readers.
    void TextEdited();

  private:
    void DoKey(uint32_t key);
    // The position one character (a surrogate pair counts as one) before or after.
    int StepFrom(int pos, bool forward) const;
    int CaretAt(UiPoint pt) const;
    WindowHost* Host() const;
    bool CopySel();
    void Paste();
    bool readOnly_ = false;
    bool password_ = false;
    bool dragging_ = false;
    int maxChar_ = 255;
    int caret_ = 0;
    int anchor_ = 0;
    int scroll_ = 0;  // pixels the text is shifted left to keep the caret visible
    std::u16string normalImage_, hotImage_, focusedImage_, disabledImage_;
};

}  // namespace qyx
