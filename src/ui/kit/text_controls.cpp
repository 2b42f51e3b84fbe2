// The label, the multi-line text and the edit box.
#include "ui/kit/text_controls.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "platform/window_host.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/text_layout.h"

namespace qyx {

namespace {
uint32_t ParseAlign(std::u16string_view v, uint32_t style) {
    std::u16string a = AsciiLower(Trim(v));
    style &= ~(kTextCenter | kTextRight);
    if (a == u"center") style |= kTextCenter;
    if (a == u"right") style |= kTextRight;
    return style;
}
uint32_t ParseVAlign(std::u16string_view v, uint32_t style) {
    std::u16string a = AsciiLower(Trim(v));
    style &= ~(kTextVCenter | kTextBottom);
    if (a == u"vcenter" || a == u"center") style |= kTextVCenter;
    if (a == u"bottom") style |= kTextBottom;
    return style;
}
}  // namespace

// --- CLabelUI -----------------------------------------------------------------------

void CLabelUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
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

UiColor CLabelUI::CurrentTextColor() const {
    if (!enabled_)
        return disabledTextColor_ ? disabledTextColor_
                                  : (manager_ ? manager_->GetDefaultDisabledColor() : 0xFFA7A6AA);
    return textColor_ ? textColor_ : (manager_ ? manager_->GetDefaultTextColor() : 0xFF000000);
}

void CLabelUI::PaintText(Canvas& canvas) {
    if (text_.empty() || !manager_) return;
    TextBlock b{font_, CurrentTextColor(), textStyle_, showHtml_, manager_->GetDefaultLinkColor()};
    DrawTextBlock(canvas, *manager_, devPos_.Deflate(Dev(textPadding_)), text_, b);
}

// --- CTextUI ------------------------------------------------------------------------

CTextUI::CTextUI() {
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

void CEditUI::SetText(std::u16string_view text) {
    CLabelUI::SetText(text);
    caret_ = static_cast<int>(text_.size());
}

void CEditUI::TextEdited() {
    Notify(u"textchanged");
    NotifyAccessible(AccessibleEvent::ValueChange);
}

void CEditUI::SetCaret(int pos) {
    caret_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
    Invalidate();
}

std::u16string CEditUI::DisplayText() const {
    return password_ ? std::u16string(text_.size(), u'*') : text_;
}

void CEditUI::DoEvent(TEventUI& event) {
    if (!enabled_) return CLabelUI::DoEvent(event);
    const int size = static_cast<int>(text_.size());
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
            if (font) {
                int bestDist = std::abs(mouseX - x);
                for (size_t i = 0; i < shown.size();) {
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
                    if (caret_ > 0)
                        SetCaret(caret_ - 1 - ((caret_ > 1 && isLow(text_[caret_ - 1])) ? 1 : 0));
                    return;
                case vk::kRight:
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
            if (readOnly_) return;
            if (c == vk::kBack) {
                if (caret_ > 0) {
                    int n = (caret_ > 1 && isLow(text_[caret_ - 1])) ? 2 : 1;
                    text_.erase(static_cast<size_t>(caret_ - n), static_cast<size_t>(n));
                    caret_ -= n;
                    Invalidate();
                    TextEdited();
                }
                return;
            }
            if (c < 0x20 || c == 0x7F) return;  // control keys (Return, Escape, Tab)
            if (maxChar_ > 0 && size >= maxChar_) return;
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
    if (!enabled_ && DrawImage(canvas, disabledImage_)) return;
    if ((state_ & kStateFocused) && DrawImage(canvas, focusedImage_)) return;
    if ((state_ & kStateHot) && DrawImage(canvas, hotImage_)) return;
    DrawImage(canvas, normalImage_);
}

void CEditUI::PaintText(Canvas& canvas) {
    if (!manager_) return;
    const UiFont* font = manager_->GetFont(font_);
    if (!font) return;
    UiRect inner = devPos_.Deflate(Dev(textPadding_));
    std::u16string shown = DisplayText();
    int caretX =
        font->MeasureText(std::u16string_view(shown).substr(0, static_cast<size_t>(caret_)));
    // Keep the caret inside the box: scroll just enough.
    if (caretX - scroll_ > inner.Width() - 1) scroll_ = caretX - inner.Width() + 1;
    if (caretX - scroll_ < 0) scroll_ = caretX;
    if (font->MeasureText(shown) <= inner.Width()) scroll_ = 0;
    UiRect old = canvas.PushClip(inner);
    const int baseline = inner.top + (inner.Height() - font->LineHeight()) / 2 + font->Ascent();
    font->DrawString(canvas, inner.left - scroll_, baseline, shown,
                     CurrentTextColor() | 0xFF000000u);
    if (IsFocused() && !readOnly_) {
        int x = inner.left + caretX - scroll_;
        canvas.FillRect({x, baseline - font->Ascent(), x + DevLine(1), baseline + font->Descent()},
                        CurrentTextColor() | 0xFF000000u);
    }
    canvas.SetClip(old);
}

}  // namespace qyx
