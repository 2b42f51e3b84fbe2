// The scrollable read-only text: wrapping paragraphs at the box's width, the scroll bar
// with its thumb and track, wheel and keys, and the link line.
#include "ui/kit/scroll_text.h"

#include <algorithm>

#include "ui/kit/font.h"
#include "ui/kit/paint_manager.h"

namespace qyx {

namespace {

// Virtual keys (Win32 VK_* values).
constexpr uint32_t kKeyPageUp = 0x21;
constexpr uint32_t kKeyPageDown = 0x22;
constexpr uint32_t kKeyEnd = 0x23;
constexpr uint32_t kKeyHome = 0x24;
constexpr uint32_t kKeyUp = 0x26;
constexpr uint32_t kKeyDown = 0x28;

// Logical pixels; GetThumbRect scales it to the device.
constexpr int kMinThumb = 16;
constexpr UiColor kTrackColor = 0xFFF0F0F0;
constexpr UiColor kThumbColor = 0xFFC2C2C2;

bool BreaksAnywhere(char32_t cp) {
    return cp >= 0x2E80;  // CJK and later scripts wrap between characters
}

// Splits one paragraph into lines no wider than `width` (a word wider than that is cut).
std::vector<std::u16string> Wrap(const UiFont& font, std::u16string_view text, int width) {
    // Leading spaces of every line are skipped, so an empty or all-space text gives no lines at
    // all.
    std::vector<std::u16string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ') ++i;
        if (i >= text.size()) break;
        const size_t start = i;
        // lastBreak is the index where the next line would start if this one were broken there.
        size_t j = i, lastBreak = std::u16string_view::npos;
        int used = 0;
        while (j < text.size()) {
            size_t k = j;
            const char32_t cp = NextCodepoint(text, k);
            const int advance = font.Advance(cp);
            // The j > start test lets at least one character onto each line, so the loop still
            // advances when a single glyph is wider than the box.
            if (used + advance > width && j > start) break;
            // A space breaks after itself and is trimmed from the line's end below; a CJK
            // character breaks before itself.
            if (cp == U' ') lastBreak = k;
            if (BreaksAnywhere(cp) && j > start) lastBreak = j;
            used += advance;
            j = k;
        }
        // With 10-pixel glyphs and a width of 40, "ab cd" stops at j = 4 with lastBreak = 3: the
        // line becomes "ab" and the next one starts at "cd". Without a break inside the line, the
        // word is cut at j.
        size_t end = j;
        if (j < text.size() && lastBreak != std::u16string_view::npos && lastBreak > start)
            end = lastBreak;
        std::u16string line(text.substr(start, end - start));
        while (!line.empty() && line.back() == u' ') line.pop_back();
        out.push_back(std::move(line));
        i = end;
    }
    return out;
}

}  // namespace

CScrollTextUI::CScrollTextUI() {
    bkColor_ = 0xFFFFFFFF;
}

void CScrollTextUI::SetParagraphs(std::vector<std::u16string> paragraphs) {
    paragraphs_ = std::move(paragraphs);
    // Layout returns early while width and DPI are unchanged, so whatever else affects the
    // wrapping has to reset this width to force a new pass.
    laidOutWidth_ = -1;
    scroll_ = 0;
    PlaceLinkPart();
    Invalidate();
}

void CScrollTextUI::SetLink(std::u16string text, std::function<void()> action) {
    linkText_ = std::move(text);
    linkAction_ = std::move(action);
    laidOutWidth_ = -1;
    // A link for readers (the markup makes it one); its name is the line's text.
    std::u16string escaped;
    for (char16_t c : linkText_) {
        // Braces delimit the markup, so they are left out of the part's text; the drawn line uses
        // linkText_ and keeps them.
        if (c == u'{' || c == u'}') continue;
        escaped += c;
    }
    linkPart_.SetShowHtml(true);
    linkPart_.SetText(linkText_.empty() ? std::u16string() : u"{l}" + escaped + u"{/l}");
    PlaceLinkPart();
    Invalidate();
}

bool CScrollTextLinkUI::Activate() {
    // The base control decides first: when it refuses, the link's action does not run.
    if (!CControlUI::Activate()) return false;
    owner_.FollowLink();
    return true;
}

void CScrollTextLinkUI::DoEvent(TEventUI& event) {
    // The link is the last line: shown when the keyboard comes to it.
    if (event.type == UiEvent::SetFocus) owner_.SetScrollPos(owner_.GetScrollRange());
    CButtonUI::DoEvent(event);
}

void CScrollTextUI::FollowLink() {
    if (linkAction_) linkAction_();
}

std::u16string CScrollTextUI::GetWholeText() const {
    std::u16string all;
    for (const std::u16string& p : paragraphs_) {
        if (!all.empty()) all += u"\r\n";
        all += p;
    }
    return all;
}

std::vector<CControlUI*> CScrollTextUI::GetParts() const {
    // Without a link the part is not listed. The cast is needed because this method is const while
    // the list holds mutable pointers.
    if (linkText_.empty()) return {};
    return {const_cast<CScrollTextLinkUI*>(&linkPart_)};
}

void CScrollTextUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    // The part is a member, not a child in a container, so the manager has to be handed on here,
    // with this text as its parent.
    linkPart_.SetManager(manager, this);
}

void CScrollTextUI::PlaceLinkPart() {
    // Without a manager there is no scale to convert with, and without a link there is no line to
    // cover; both leave the part an empty rectangle.
    if (!manager_ || linkText_.empty()) {
        linkPart_.SetPos({});
        return;
    }
    // The line in device pixels, back to the tree's logical ones.
    UiRect r = GetLinkRect();
    // GetLinkRect follows the scrolling and may lie partly or wholly outside the box, so it is cut
    // to the box here.
    r.left = std::max(r.left, devPos_.left);
    r.right = std::min(r.right, devPos_.right);
    r.top = std::max(r.top, devPos_.top);
    r.bottom = std::min(r.bottom, devPos_.bottom);
    if (r.Empty()) {
        // Scrolled out of sight: the part waits on the box's last line (Tab still
        // reaches it and then shows the link there).
        const UiRect area = TextArea();
        r = {area.left, std::max(area.top, area.bottom - lineHeight_), area.right, area.bottom};
    }
    const DpiScale& scale = manager_->GetScale();
    const UiPoint a = scale.PixelToLogical(UiPoint{r.left, r.top});
    const UiPoint b = scale.PixelToLogical(UiPoint{r.right, r.bottom});
    const UiRect logical{a.x, a.y, b.x, b.y};
    // This runs on every paint, so the part is only moved when its place really changed.
    if (!(logical == linkPart_.GetPos())) linkPart_.SetPos(logical);
}

void CScrollTextUI::SetFont(int index) {
    font_ = index;
    laidOutWidth_ = -1;
    Invalidate();
}

void CScrollTextUI::SetTextColor(UiColor color) {
    textColor_ = color;
    Invalidate();
}

void CScrollTextUI::SetLinkColor(UiColor color) {
    linkColor_ = color;
    Invalidate();
}

void CScrollTextUI::SetPadding(const UiRect& padding) {
    padding_ = padding;
    laidOutWidth_ = -1;
    Invalidate();
}

void CScrollTextUI::SetPos(const UiRect& rect) {
    // The base places the control first, since TextArea and the scroll range are computed from
    // devPos_.
    CControlUI::SetPos(rect);
    SetScrollPos(scroll_);  // keeps it inside the new range
    // Called again because SetScrollPos returns before placing the part when the position is
    // unchanged, which is also the case when Layout has already clamped scroll_.
    PlaceLinkPart();
}

UiRect CScrollTextUI::TextArea() const {
    UiRect r = devPos_.Deflate(Dev(padding_));
    r.right -= Dev(kScrollBarWidth);
    return r;
}

UiRect CScrollTextUI::TrackRect() const {
    const int inset = borderSize_ > 0 ? DevLine(borderSize_) : 0;
    return {devPos_.right - inset - Dev(kScrollBarWidth), devPos_.top + inset,
            devPos_.right - inset, devPos_.bottom - inset};
}

int CScrollTextUI::ViewHeight() const {
    return std::max(0, TextArea().Height());
}

// Wraps all text into lines_ with tops relative to the content, not the screen, so scrolling needs
// no new layout. The height is not part of the cache check because wrapping depends only on the
// width, the font and the scale.
void CScrollTextUI::Layout() {
    const int width = TextArea().Width();
    const int dpi = manager_ ? manager_->GetScale().Dpi() : DpiScale::kBaseDpi;
    if (width == laidOutWidth_ && dpi == laidOutDpi_) return;
    laidOutWidth_ = width;
    laidOutDpi_ = dpi;
    lines_.clear();
    contentHeight_ = 0;
    const UiFont* font = manager_ ? manager_->GetFont(font_) : nullptr;
    if (!font || font->Empty() || width <= 0) return;
    // The two extra pixels leave one above the glyphs, which DoPaint adds to the baseline, and one
    // below.
    lineHeight_ = std::max(1, font->LineHeight() + 2);
    // With a line height of 20 the gap is 10: two one-line paragraphs get tops 0 and 30 and a
    // content height of 50. An empty paragraph between others adds only its gap.
    const int gap = lineHeight_ / 2;
    int y = 0;
    for (const std::u16string& p : paragraphs_) {
        if (y > 0) y += gap;
        for (std::u16string& text : Wrap(*font, p, width)) {
            lines_.push_back({std::move(text), y, false});
            y += lineHeight_;
        }
    }
    if (!linkText_.empty()) {
        if (y > 0) y += gap;
        for (std::u16string& text : Wrap(*font, linkText_, width)) {
            lines_.push_back({std::move(text), y, true});
            y += lineHeight_;
        }
    }
    contentHeight_ = y;
    // New text, a new width or a new scale can shorten the content, so the old position is pulled
    // back into range.
    scroll_ = std::clamp(scroll_, 0, std::max(0, contentHeight_ - ViewHeight()));
}

int CScrollTextUI::GetScrollRange() {
    Layout();
    return std::max(0, contentHeight_ - ViewHeight());
}

void CScrollTextUI::SetScrollPos(int pos) {
    // GetScrollRange lays out first, so the limit matches the current text and width, and callers
    // may pass values beyond either end.
    const int next = std::clamp(pos, 0, GetScrollRange());
    if (next == scroll_) return;
    scroll_ = next;
    PlaceLinkPart();
    Invalidate();
}

int CScrollTextUI::LineHeight() {
    Layout();
    return lineHeight_;
}

int CScrollTextUI::GetLineCount() {
    Layout();
    return static_cast<int>(lines_.size());
}

UiRect CScrollTextUI::GetThumbRect() {
    const int range = GetScrollRange();
    if (range <= 0) return {};
    const UiRect track = TrackRect();
    // The thumb's share of the track is the view's share of the content: track 200, view 200 and
    // content 800 give a height of 50. Taking the smaller of the minimum and the track height
    // keeps the clamp's bounds in order on a very short track.
    const int h = std::clamp(track.Height() * ViewHeight() / std::max(1, contentHeight_),
                             std::min(Dev(kMinThumb), track.Height()), track.Height());
    // Scroll 0 puts the thumb at the track's top and the full range at its bottom: in that example
    // the range is 600, so scroll 300 gives an offset of 150 * 300 / 600 = 75.
    const int top = track.top + (track.Height() - h) * scroll_ / range;
    return {track.left + 1, top, track.right - 1, top + h};
}

UiRect CScrollTextUI::GetLinkRect() {
    Layout();
    UiRect r;
    bool any = false;
    const UiRect area = TextArea();
    for (const Line& line : lines_) {
        if (!line.link) continue;
        const int top = area.top + line.top - scroll_;
        // A wrapped link spans several lines: the first sets the top, and each later one only
        // extends the bottom.
        if (!any) r = {area.left, top, area.right, top + lineHeight_};
        r.bottom = top + lineHeight_;
        any = true;
    }
    return any ? r : UiRect{};
}

void CScrollTextUI::DoEvent(TEventUI& event) {
    // A page is one line less than the view, so a line of the old text stays visible, but it is
    // never less than one line.
    const int page = std::max(lineHeight_, ViewHeight() - lineHeight_);
    // The text is laid out, scrolled and hit in device pixels.
    const UiPoint pt = Dev(event.ptMouse);
    switch (event.type) {
        case UiEvent::ScrollWheel: {
            // The wheel movement is the signed high word of wParam. One notch up is 120, so with a
            // line height of 20 the text moves 120 * 3 * 20 / 120 = 60 pixels towards the top.
            const int delta = static_cast<int16_t>(static_cast<uint32_t>(event.wParam) >> 16);
            SetScrollPos(scroll_ - delta * kWheelLines * LineHeight() / 120);
            return;
        }
        case UiEvent::KeyDown:
            switch (event.wParam) {
                case kKeyUp:
                    SetScrollPos(scroll_ - LineHeight());
                    return;
                case kKeyDown:
                    SetScrollPos(scroll_ + LineHeight());
                    return;
                case kKeyPageUp:
                    SetScrollPos(scroll_ - page);
                    return;
                case kKeyPageDown:
                    SetScrollPos(scroll_ + page);
                    return;
                case kKeyHome:
                    SetScrollPos(0);
                    return;
                case kKeyEnd:
                    SetScrollPos(GetScrollRange());
                    return;
                default:
                    return;
            }
        case UiEvent::ButtonDown:
        case UiEvent::DoubleClick: {
            const UiRect thumb = GetThumbRect();
            const UiRect track = TrackRect();
            // The thumb lies inside the track, so it is tested first. When all the text fits the
            // thumb is empty and neither test can match.
            if (!thumb.Empty() && thumb.Contains(pt)) {
                dragging_ = true;
                // Remembering where the thumb was gripped keeps it from jumping to the pointer on
                // the first move.
                dragOffset_ = pt.y - thumb.top;
            } else if (!thumb.Empty() && track.Contains(pt)) {
                SetScrollPos(scroll_ + (pt.y < thumb.top ? -page : page));
            } else if (GetLinkRect().Contains(pt) && TextArea().Contains(pt)) {
                // The press only arms the link; the action runs on release, if the pointer is
                // still over the line.
                linkPressed_ = true;
            }
            return;
        }
        case UiEvent::MouseMove:
            if (dragging_) {
                const UiRect track = TrackRect();
                // The inverse of GetThumbRect: a track of 200 and a thumb of 50 leave 150 to
                // travel, so a thumb top 75 below the track's top gives 75 * 600 / 150 = 300. A
                // thumb that fills the track leaves nothing to divide by.
                const int free = track.Height() - GetThumbRect().Height();
                if (free > 0)
                    SetScrollPos((pt.y - dragOffset_ - track.top) * GetScrollRange() / free);
            }
            return;
        case UiEvent::ButtonUp: {
            dragging_ = false;
            // The flag is copied and cleared before the action is called, so the callback finds no
            // press pending.
            const bool wasPressed = linkPressed_;
            linkPressed_ = false;
            if (wasPressed && GetLinkRect().Contains(pt) && linkAction_) linkAction_();
            return;
        }
        default:
            CControlUI::DoEvent(event);
            return;
    }
}

void CScrollTextUI::DoPaint(Canvas& canvas) {
    if (!visible_ || devPos_.Empty()) return;
    // SetFont, SetPadding and a new DPI leave the layout stale, so it is brought up to date here
    // and the link part is moved to match before drawing.
    Layout();
    PlaceLinkPart();
    const UiRect old = canvas.PushClip(devPos_);
    if (!canvas.Clip().Empty()) {
        PaintBkColor(canvas);
        const UiRect area = TextArea();
        const UiFont* font = manager_ ? manager_->GetFont(font_) : nullptr;
        const UiFont* linkFont = manager_ ? manager_->GetFont(font_, true) : nullptr;
        if (font && !font->Empty()) {
            // The narrower clip keeps half-scrolled lines out of the padding and the scroll bar;
            // it is undone before the bar is drawn, which lies outside the text area.
            const UiRect textClip = canvas.PushClip(area);
            for (const Line& line : lines_) {
                const int top = area.top + line.top - scroll_;
                if (top + lineHeight_ <= area.top) continue;
                // Tops only increase through lines_, so nothing after the first line below the
                // area can be visible.
                if (top >= area.bottom) break;
                const UiFont* f = line.link && linkFont ? linkFont : font;
                const int baseline = top + 1 + f->Ascent();
                // The alpha byte is forced to opaque, whatever alpha the set color carries.
                f->DrawString(canvas, area.left, baseline, line.text,
                              (line.link ? linkColor_ : textColor_) | 0xFF000000u);
            }
            canvas.SetClip(textClip);
        }
        const UiRect thumb = GetThumbRect();
        if (!thumb.Empty()) {
            canvas.FillRect(TrackRect(), kTrackColor);
            canvas.FillRect(thumb, kThumbColor);
        }
        PaintBorder(canvas);
    }
    // The caller's clip is restored even when nothing was drawn.
    canvas.SetClip(old);
}

}  // namespace qyx
