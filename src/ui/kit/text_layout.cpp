// Text layout: runs become per-character items with their font and colour, lines are
// filled greedily (breaking after blanks and between CJK characters when wrapping),
// and each line is placed on a common baseline.
#include "ui/kit/text_layout.h"

#include <algorithm>
#include <vector>

#include "ui/kit/control.h"
#include "ui/kit/font.h"
#include "ui/kit/markup.h"

namespace qyx {

namespace {
// Lays out text in three steps: BuildItems flattens plain or marked-up text into one item per
// character, BuildLines cuts the items into lines, and the two public functions measure or draw
// those lines. Both go through the same steps, so a text measured at some width breaks the same
// way when drawn at that width. A line holds only indexes into the item vector, so the vector has
// to outlive the lines and stay unchanged. Items without a font take no width and are not drawn.
struct Item {
    char32_t cp;
    const UiFont* font;
    UiColor color;
    int advance;
    bool lineBreak;
};
// The range is half open, begin to end. The width leaves out blanks at a wrap, so it can be less
// than the sum of the advances.
struct Line {
    size_t begin, end;
    int width, ascent, descent;
};

// True for every code point from U+2E80 up, so an emoji such as U+1F600 also allows a break beside
// it, while Latin or Cyrillic words break only at blanks.
bool IsBreakable(char32_t cp) {
    return cp >= 0x2E80;
}

std::vector<Item> BuildItems(FontLookup& m, std::u16string_view text, const TextBlock& b) {
    std::vector<TextRun> runs;
    if (b.html) {
        runs = ParseMarkup(text);
    } else {
        TextRun r;
        r.text = text;
        runs.push_back(std::move(r));
    }
    std::vector<Item> items;
    for (const TextRun& r : runs) {
        // A run's own font wins over the block's; the colour below goes by the run's colour, then
        // the link colour, then the block's.
        const UiFont* font = m.GetFont(r.font >= 0 ? r.font : b.font, r.underline);
        // Text ignores the alpha byte: skins write opaque text as #00RRGGBB too.
        UiColor color =
            (r.hasColor ? r.color : (r.link >= 0 ? b.linkColor : b.color)) | 0xFF000000u;
        if (r.lineBreak) {
            items.push_back({U'\n', font, color, 0, true});
            continue;
        }
        for (size_t i = 0; i < r.text.size();) {
            char32_t cp = NextCodepoint(r.text, i);
            // Dropping the carriage return makes a CR LF pair count as one line break.
            if (cp == U'\r') continue;
            if (cp == U'\n') {
                items.push_back({cp, font, color, 0, true});
                continue;
            }
            if (cp == U'\t') cp = U' ';
            items.push_back({cp, font, color, font ? font->Advance(cp) : 0, false});
        }
    }
    return items;
}

// Each turn of the loop fills one line from begin and finds where it ends and where the next one
// starts. The two differ when a line break or blanks in between are swallowed.
std::vector<Line> BuildLines(const std::vector<Item>& items, bool wrap, bool multi, int maxWidth,
                             const UiFont* base) {
    std::vector<Line> lines;
    size_t begin = 0;
    while (true) {
        Line line{begin, begin, 0, 0, 0};
        size_t lastBreak = std::string::npos;
        size_t i = begin;
        // Widths are summed in 64 bits: a skin's font may be as large as its positions.
        int64_t width = 0;
        bool forced = false;
        for (; i < items.size(); ++i) {
            const Item& it = items[i];
            if (it.lineBreak && multi) {
                forced = true;
                break;
            }
            // In single-line mode a break takes no space: "a\nb" comes out as "ab".
            if (it.lineBreak) continue;
            // The test i > begin keeps at least one item on each line, even one wider than
            // maxWidth; otherwise the loop could not advance.
            if (wrap && width + it.advance > maxWidth && i > begin) {
                if (it.cp == U' ') {
                    lastBreak = i;  // break at this blank and swallow it
                } else if (IsBreakable(it.cp)) {
                    lastBreak = i;
                } else if (lastBreak == std::string::npos) {
                    lastBreak = i;  // an overlong word: cut it
                }
                break;
            }
            width += it.advance;
            // A break after this item is possible, so the index of the next one is kept. With
            // advances of 10 and a width of 45, "ab cd" overflows at "d"; lastBreak is 3, so "ab "
            // ends the line and "cd" starts the next.
            if (it.cp == U' ' || IsBreakable(it.cp)) lastBreak = i + 1;
        }
        size_t end = i;
        size_t next = i;
        if (forced) {
            next = i + 1;
        } else if (i < items.size() && lastBreak != std::string::npos) {
            end = lastBreak;
            // Further blanks after the break are skipped as well, so that a wrapped line does not
            // start indented.
            next = lastBreak;
            while (next < items.size() && items[next].cp == U' ' && !items[next].lineBreak) ++next;
        }
        line.end = end;
        int64_t lineWidth = 0;
        for (size_t k = begin; k < end; ++k) {
            if (items[k].lineBreak) continue;
            lineWidth += items[k].advance;
        }
        // Blanks at a wrap do not count for alignment; blanks the text itself ends a line
        // with do (a centred "Install  " sits left of the middle, as the skin expects).
        const bool wrapped = !forced && i < items.size();
        for (size_t k = end; wrapped && k > begin && items[k - 1].cp == U' '; --k)
            lineWidth -= items[k - 1].advance;
        line.width = static_cast<int>(std::min<int64_t>(lineWidth, kMaxSkinCoordinate * 2));
        for (size_t k = begin; k < end; ++k) {
            if (!items[k].font) continue;
            line.ascent = std::max(line.ascent, items[k].font->Ascent());
            line.descent = std::max(line.descent, items[k].font->Descent());
        }
        // A line without characters takes the base font's height, so the empty middle line of
        // "a\n\nb" keeps its space.
        if (line.ascent == 0 && base) {
            line.ascent = base->Ascent();
            line.descent = base->Descent();
        }
        lines.push_back(line);
        if (next >= items.size() && !forced) break;
        // Text ending in a line break gets one more empty line: "a\n" counts as two.
        if (next >= items.size() && forced) {
            begin = next;
            Line empty{next, next, 0, base ? base->Ascent() : 0, base ? base->Descent() : 0};
            lines.push_back(empty);
            break;
        }
        if (next == begin) next = begin + 1;  // always make progress
        begin = next;
    }
    return lines;
}
}  // namespace

// Gives the widest line and the sum of the line heights. maxWidth matters only with
// kTextWordBreak; without it the result may be wider.
UiSize MeasureTextBlock(FontLookup& m, std::u16string_view text, const TextBlock& b, int maxWidth) {
    const bool wrap = (b.style & kTextWordBreak) != 0;
    const bool multi = wrap || (b.style & kTextSingleLine) == 0;
    auto items = BuildItems(m, text, b);
    auto lines = BuildLines(items, wrap, multi, maxWidth, m.GetFont(b.font, false));
    UiSize s;
    for (const Line& l : lines) {
        s.cx = std::max(s.cx, l.width);
        s.cy += l.ascent + l.descent;
    }
    return s;
}

int DrawTextBlock(Canvas& canvas, FontLookup& m, const UiRect& rect, std::u16string_view text,
                  const TextBlock& b) {
    if (rect.Empty() || text.empty()) return 0;
    const bool wrap = (b.style & kTextWordBreak) != 0;
    const bool multi = wrap || (b.style & kTextSingleLine) == 0;
    auto items = BuildItems(m, text, b);
    auto lines = BuildLines(items, wrap, multi, rect.Width(), m.GetFont(b.font, false));
    int total = 0;
    // The full height is needed before the first line can be placed. When it exceeds the
    // rectangle, centring starts above it: a total of 30 in a height of 20 starts 5 above the top,
    // and the clip trims both ends.
    for (const Line& l : lines) total += l.ascent + l.descent;
    int y = rect.top;
    if (b.style & kTextVCenter)
        y = rect.top + (rect.Height() - total) / 2;
    else if (b.style & kTextBottom)
        y = rect.bottom - total;
    UiRect old = canvas.PushClip(rect);
    for (const Line& l : lines) {
        int x = rect.left;
        if (b.style & kTextCenter)
            x = rect.left + (rect.Width() - l.width) / 2;
        else if (b.style & kTextRight)
            x = rect.right - l.width;
        const int baseline = y + l.ascent;
        for (size_t k = l.begin; k < l.end; ++k) {
            const Item& it = items[k];
            if (it.lineBreak || !it.font) continue;
            char16_t buf[2];
            std::u16string_view one;
            // Splits the code point into a surrogate pair for the UTF-16 string: U+1F600 leaves
            // 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            if (it.cp >= 0x10000) {
                buf[0] = static_cast<char16_t>(0xD800 + ((it.cp - 0x10000) >> 10));
                buf[1] = static_cast<char16_t>(0xDC00 + ((it.cp - 0x10000) & 0x3FF));
                one = {buf, 2};
            } else {
                buf[0] = static_cast<char16_t>(it.cp);
                one = {buf, 1};
            }
            // DrawString returns where the next character starts, which lets each item have its
            // own font and colour.
            x = it.font->DrawString(canvas, x, baseline, one, it.color);
        }
        y += l.ascent + l.descent;
    }
    canvas.SetClip(old);
    return total;
}

}  // namespace qyx
