// The label, the multi-line text and the edit box.
#include "ui/kit/text_controls.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "platform/window_host.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/text_layout.h"

namespace qyx {

namespace {
// Keeps the text, style and colours of the text controls and paints from them; the edit box adds
// caret, selection, keys, mouse and clipboard on top of the label. Its shared state is caret_ and
// anchor_, both UTF-16 indexes into text_, which SetText, SetCaret, SetSel and ReplaceSel keep
// within the text. Typing, deleting, cutting and pasting all end in ReplaceSel, which applies the
// read-only and length rules and then reports the change. PaintText sets scroll_ from the caret,
// and CaretAt reads it back to turn a mouse point into an index.
uint32_t ParseAlign(std::u16string_view v, uint32_t style) {
    std::u16string a = AsciiLower(Trim(v));
    // Both bits are cleared first, so going from "center" to "right" does not leave two set, and
    // "left" or an unknown word ends as left.
    style &= ~(kTextCenter | kTextRight);
    if (a == u"center") style |= kTextCenter;
    if (a == u"right") style |= kTextRight;
    return style;
}
uint32_t ParseVAlign(std::u16string_view v, uint32_t style) {
    std::u16string a = AsciiLower(Trim(v));
    // As above for the vertical bits: "top" or an unknown word leaves both clear.
    style &= ~(kTextVCenter | kTextBottom);
    if (a == u"vcenter" || a == u"center") style |= kTextVCenter;
    if (a == u"bottom") style |= kTextBottom;
    return style;
}
}  // namespace

// --- CLabelUI -----------------------------------------------------------------------

void CLabelUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    // The align, valign and multiline attributes each change only their own style bits, so they
    // may come in either order. A false multiline is not handled here and goes to the base class
    // like an unknown name.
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

// A colour of 0 counts as not set and falls through to the manager's default, or to a fixed colour
// while there is no manager. Black therefore has to be given with its alpha, as 0xFF000000.
UiColor CLabelUI::CurrentTextColor() const {
    if (!enabled_)
        return disabledTextColor_ ? disabledTextColor_
                                  : (manager_ ? manager_->GetDefaultDisabledColor() : 0xFFA7A6AA);
    return textColor_ ? textColor_ : (manager_ ? manager_->GetDefaultTextColor() : 0xFF000000);
}

void CLabelUI::PaintText(Canvas& canvas) {
    // The fonts and the link colour come from the manager, so nothing can be drawn before the
    // control has one.
    if (text_.empty() || !manager_) return;
    TextBlock b{font_, CurrentTextColor(), textStyle_, showHtml_, manager_->GetDefaultLinkColor()};
    DrawTextBlock(canvas, *manager_, devPos_.Deflate(Dev(textPadding_)), text_, b);
}

// --- CTextUI ------------------------------------------------------------------------

CTextUI::CTextUI() {
    // Without kTextSingleLine and with kTextWordBreak, the layout both wraps and honours line
    // breaks.
    textStyle_ = kTextLeft | kTextTop | kTextWordBreak;
}

// --- CEditUI ------------------------------------------------------------------------

CEditUI::CEditUI() {
    // The edit box's own PaintText draws one line from the left edge and does not consult this
    // style.
    textStyle_ = kTextLeft | kTextVCenter | kTextSingleLine;
}

// Handles the edit box's own names and leaves the rest to the label. A maxchar of 0 or less means
// no limit, since ReplaceSel and DoEvent test for a positive value.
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
    // The old indexes may lie beyond the new, shorter text, where substr in GetSelText would
    // throw. The text itself is not cut to maxChar_ here.
    caret_ = anchor_ = static_cast<int>(text_.size());
}

void CEditUI::TextEdited() {
    Invalidate();
    Notify(u"textchanged");
    NotifyAccessible(AccessibleEvent::ValueChange);
}

void CEditUI::SetCaret(int pos) {
    caret_ = anchor_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
    Invalidate();
}

// The two ends are clamped but not sorted: anchor 5 with caret 2 selects units 2 to 5, and the
// next Shift+arrow still moves the caret end.
void CEditUI::SetSel(int anchor, int caret) {
    const int size = static_cast<int>(text_.size());
    anchor_ = std::clamp(anchor, 0, size);
    caret_ = std::clamp(caret, 0, size);
    Invalidate();
}

// Returns the real characters even in password mode; CopySel is what keeps them off the clipboard.
std::u16string CEditUI::GetSelText() const {
    return text_.substr(static_cast<size_t>(SelStart()),
                        static_cast<size_t>(SelEnd() - SelStart()));
}

// One star per UTF-16 unit, not per character, so that caret_, anchor_ and scroll arithmetic work
// on the shown text with the same indexes as on text_.
std::u16string CEditUI::DisplayText() const {
    return password_ ? std::u16string(text_.size(), u'*') : text_;
}

namespace {
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}
}  // namespace

// Only the low half of a pair needs testing. With "a", a pair and "b" (4 units), stepping forward
// from 1 finds a low half at 2 and gives 3; stepping back from 3 finds it at 2 and gives 1.
int CEditUI::StepFrom(int pos, bool forward) const {
    const int size = static_cast<int>(text_.size());
    if (forward) {
        if (pos >= size) return size;
        return pos + 1 + ((pos + 1 < size && IsLowSurrogate(text_[pos + 1])) ? 1 : 0);
    }
    if (pos <= 0) return 0;
    return pos - 1 - ((pos > 1 && IsLowSurrogate(text_[pos - 1])) ? 1 : 0);
}

int CEditUI::CaretAt(UiPoint pt) const {
    // The character boundary nearest the point, in device pixels where the text is
    // measured and drawn.
    const UiFont* font = manager_ ? manager_->GetFont(font_) : nullptr;
    if (!font) return 0;
    const std::u16string shown = DisplayText();
    // Has to start where PaintText starts drawing, scroll included, or clicks would land beside
    // the character seen.
    int x = devPos_.left + Dev(textPadding_.left) - scroll_;
    const int mouseX = Dev(pt).x;
    int best = 0;
    int bestDist = std::abs(mouseX - x);
    for (size_t i = 0; i < shown.size();) {
        x += font->Advance(NextCodepoint(shown, i));
        const int d = std::abs(mouseX - x);
        // NextCodepoint has already moved i past the character, so i is the boundary to its right.
        // With boundaries at 10, 18 and 26, a click at 15 gives index 1; at 14 the distances tie
        // and the strict comparison keeps index 0.
        if (d < bestDist) bestDist = d, best = static_cast<int>(i);
    }
    return best;
}

bool CEditUI::ReplaceSel(std::u16string_view with) {
    if (readOnly_) return false;
    const int start = SelStart(), end = SelEnd();
    std::u16string insert(with);
    // The box holds at most maxChar_ units; a paste is cut to what fits.
    if (maxChar_ > 0) {
        // The selection's units are freed first: with a limit of 10, 8 units of text and 3
        // selected, room is 10 - (8 - 3) = 5. SetText may have stored more than the limit, which
        // makes room negative, hence the max with 0 below.
        const int room = maxChar_ - (static_cast<int>(text_.size()) - (end - start));
        if (room < static_cast<int>(insert.size())) {
            insert.resize(static_cast<size_t>(std::max(0, room)));
            if (!insert.empty() && insert.back() >= 0xD800 && insert.back() < 0xDC00)
                insert.pop_back();  // never half a pair
        }
    }
    // Nothing to remove and nothing to insert, so no change is reported. A selection is still
    // deleted when the insert was cut to nothing.
    if (start == end && insert.empty()) return false;
    text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert);
    caret_ = anchor_ = start + static_cast<int>(insert.size());
    // Comes after the caret is placed, so a "textchanged" handler sees the new text with a valid
    // caret.
    TextEdited();
    return true;
}

WindowHost* CEditUI::Host() const {
    return manager_ ? manager_->GetHost() : nullptr;
}

// The result tells the cut commands whether the clipboard took the text; they delete only on true,
// so a failed copy loses nothing.
bool CEditUI::CopySel() {
    WindowHost* host = Host();
    // A password's characters never reach the clipboard.
    if (!host || password_ || !HasSelection()) return false;
    return host->SetClipboardText(GetSelText());
}

void CEditUI::Paste() {
    WindowHost* host = Host();
    if (!host || readOnly_) return;
    std::optional<std::u16string> text = host->GetClipboardText();
    if (!text) return;
    // One line: what comes before the first line break, tabs as blanks.
    std::u16string line = text->substr(0, text->find_first_of(u"\r\n"));
    // Tabs must become blanks before the control characters are removed, because a tab is itself
    // below 0x20: "a\tb" becomes "a b", not "ab".
    std::replace(line.begin(), line.end(), u'\t', u' ');
    line.erase(
        std::remove_if(line.begin(), line.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }),
        line.end());
    ReplaceSel(line);
}

// Handles caret movement, deletion and the clipboard keys. The modifiers are asked from the host
// at this moment, so without a host both count as up.
void CEditUI::DoKey(uint32_t key) {
    WindowHost* host = Host();
    const bool shift = host && host->IsKeyDown(vk::kShift);
    const bool ctrl = host && host->IsKeyDown(vk::kControl);
    const int size = static_cast<int>(text_.size());
    // Moves the caret; with Shift the selection follows it, without it collapses.
    auto moveTo = [&](int pos) {
        if (shift)
            SetSel(anchor_, pos);
        else
            SetCaret(pos);
    };
    switch (key) {
        case vk::kLeft:
            // A plain arrow first collapses the selection to its near edge: with units 2 to 5
            // selected and the caret at 5, Left goes to 2, not 4.
            if (!shift && HasSelection())
                SetCaret(SelStart());
            else
                moveTo(StepFrom(caret_, false));
            return;
        case vk::kRight:
            if (!shift && HasSelection())
                SetCaret(SelEnd());
            else
                moveTo(StepFrom(caret_, true));
            return;
        case vk::kHome:
            moveTo(0);
            return;
        case vk::kEnd:
            moveTo(size);
            return;
        case vk::kDelete:
            if (readOnly_) return;
            if (shift && !ctrl) {  // Shift+Del cuts, as in Windows' own boxes
                if (HasSelection() && CopySel()) ReplaceSel({});
                return;
            }
            // Deletes the next character by selecting it first. At the end of the text the anchor
            // equals the caret and ReplaceSel does nothing.
            if (!HasSelection()) anchor_ = StepFrom(caret_, true);
            ReplaceSel({});
            return;
        case vk::kInsert:
            if (ctrl)
                CopySel();
            else if (shift)
                Paste();
            return;
        default:
            break;
    }
    if (!ctrl) return;
    switch (key) {
        case 'A':
            SetSel(0, size);
            return;
        case 'C':
            CopySel();
            return;
        case 'X':
            // Read-only is tested before CopySel, so Ctrl+X in such a box leaves the clipboard
            // alone, while Ctrl+C still works.
            if (!readOnly_ && CopySel()) ReplaceSel({});
            return;
        case 'V':
            Paste();
            return;
        default:
            return;
    }
}

// A disabled box leaves every event to the label, so it neither edits nor selects. Events without
// a case here go there too.
void CEditUI::DoEvent(TEventUI& event) {
    if (!enabled_) return CLabelUI::DoEvent(event);
    switch (event.type) {
        case UiEvent::MouseEnter:
            state_ |= kStateHot;
            if (WindowHost* host = Host()) host->SetCursor(HostCursor::IBeam);
            Invalidate();
            return;
        case UiEvent::MouseLeave:
            state_ &= ~kStateHot;
            if (WindowHost* host = Host()) host->SetCursor(HostCursor::Arrow);
            Invalidate();
            return;
        case UiEvent::ButtonDown: {
            // Shift+click extends the selection; a plain click places the caret, and a
            // drag from there selects.
            WindowHost* host = Host();
            const int at = CaretAt(event.ptMouse);
            if (host && host->IsKeyDown(vk::kShift))
                SetSel(anchor_, at);
            else
                SetCaret(at);
            dragging_ = true;
            return;
        }
        case UiEvent::DoubleClick:
            SetSel(0, static_cast<int>(text_.size()));
            return;
        case UiEvent::MouseMove:
            if (dragging_) {
                const int at = CaretAt(event.ptMouse);
                // A point outside the text gives its nearest end, so a drag past the edge selects
                // up to there. The comparison spares a repaint while the caret stays put.
                if (at != caret_) SetSel(anchor_, at);
            }
            return;
        case UiEvent::ButtonUp:
            dragging_ = false;
            return;
        case UiEvent::KeyDown:
            DoKey(event.chKey);
            return;
        case UiEvent::Char: {
            const char16_t c = event.chKey;
            if (readOnly_) return;
            if (c == vk::kBack) {
                // Backspace mirrors Delete: in "abc" with the caret at 3, the anchor goes to 2 and
                // ReplaceSel removes the "c".
                if (!HasSelection()) anchor_ = StepFrom(caret_, false);
                ReplaceSel({});
                return;
            }
            if (c < 0x20 || c == 0x7F) return;  // control keys (Return, Escape, Tab, Ctrl+*)
            // A typed character replaces the selection; a full box takes nothing more.
            if (!HasSelection() && maxChar_ > 0 && static_cast<int>(text_.size()) >= maxChar_)
                return;
            ReplaceSel(std::u16string_view(&c, 1));
            return;
        }
        case UiEvent::KillFocus:
            // Ends the drag here too, or mouse moves after the focus is gone would go on
            // selecting.
            dragging_ = false;
            CLabelUI::DoEvent(event);
            return;
        default:
            CLabelUI::DoEvent(event);
    }
}

// The first image that DrawImage reports as drawn wins, so a state without its own image falls
// through towards the normal one. Focus ranks above hover.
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
    // Once the whole text fits, an old scroll must go, or deleting text would leave its start
    // hidden.
    if (font->MeasureText(shown) <= inner.Width()) scroll_ = 0;
    UiRect old = canvas.PushClip(inner);
    const int baseline = inner.top + (inner.Height() - font->LineHeight()) / 2 + font->Ascent();
    font->DrawString(canvas, inner.left - scroll_, baseline, shown,
                     CurrentTextColor() | 0xFF000000u);
    if (IsFocused() && HasSelection()) {
        // The selection: the system's highlight behind white text.
        const auto part = [&](int n) {
            return font->MeasureText(std::u16string_view(shown).substr(0, static_cast<size_t>(n)));
        };
        const UiRect sel{inner.left + part(SelStart()) - scroll_, inner.top,
                         inner.left + part(SelEnd()) - scroll_, inner.bottom};
        // The whole string is drawn again in white from the same origin, clipped to the selection,
        // so the glyphs cover those of the first pass exactly, even where the edge cuts through
        // one.
        UiRect outer = canvas.PushClip(sel);
        canvas.FillRect(sel, kSelectionColor);
        font->DrawString(canvas, inner.left - scroll_, baseline, shown, 0xFFFFFFFFu);
        canvas.SetClip(outer);
    }
    // A read-only box shows its selection, which can be copied, but no caret.
    if (IsFocused() && !readOnly_) {
        int x = inner.left + caretX - scroll_;
        canvas.FillRect({x, baseline - font->Ascent(), x + DevLine(1), baseline + font->Descent()},
                        CurrentTextColor() | 0xFF000000u);
    }
    canvas.SetClip(old);
}

}  // namespace qyx
