// Inline markup parser: a stack of font, colour, underline and link states turns a
// tagged text into runs of uniformly styled characters.
#include "ui/kit/markup.h"

#include "base/text.h"

namespace qyx {

namespace {
// Reads a tagged string once from left to right and emits runs of equal style. An opening tag
// pushes a copy of the top Style with one property changed, and a closer cuts the stack back, so
// the top entry is the complete style of the text being read. The bottom entry holds the defaults
// and is never popped. StripMarkup runs the same parser and keeps only the characters, so both
// agree on what counts as a tag.
struct Style {
    char16_t tag;
    int font;
    UiColor color;
    bool hasColor;
    bool underline;
    int link;
};
}  // namespace

std::vector<TextRun> ParseMarkup(std::u16string_view text) {
    std::vector<TextRun> runs;
    std::vector<Style> stack{{0, -1, 0, false, false, -1}};
    int links = 0;
    // Extends the previous run when the style is equal, so literal braces do not split a text:
    // "a{x}b" arrives in three pieces and ends as one run. A line break run is never extended.
    auto append = [&](std::u16string_view piece) {
        const Style& s = stack.back();
        if (!runs.empty() && !runs.back().lineBreak && runs.back().font == s.font &&
            runs.back().color == s.color && runs.back().hasColor == s.hasColor &&
            runs.back().underline == s.underline && runs.back().link == s.link) {
            runs.back().text.append(piece);
            return;
        }
        TextRun r;
        r.text = piece;
        r.font = s.font;
        r.color = s.color;
        r.hasColor = s.hasColor;
        r.underline = s.underline;
        r.link = s.link;
        runs.push_back(std::move(r));
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'{') {
            size_t next = text.find(u'{', i);
            if (next == std::u16string_view::npos) next = text.size();
            append(text.substr(i, next - i));
            i = next;
            continue;
        }
        size_t close = text.find(u'}', i);
        if (close == std::u16string_view::npos) {
            append(text.substr(i));
            break;
        }
        std::u16string_view tag = text.substr(i + 1, close - i - 1);
        bool ok = true;
        if (tag.size() >= 2 && tag[0] == u'/' && tag.size() == 2) {
            char16_t t = tag[1];
            // Close the innermost tag of that kind (and whatever was opened inside it).
            size_t at = stack.size();
            while (at > 1 && stack[at - 1].tag != t) --at;
            // Index 0 is the base style, so at == 1 means no match. In "{f 1}{u}{/f}" the f entry
            // sits at index 1 and resize(1) drops the underline with it; a later {/u} is then a
            // stray closer.
            if (at > 1)
                stack.resize(at - 1);
            else
                ok = (t == u'f' || t == u'c' || t == u'u' || t == u'l');  // stray closer: drop
        } else if (!tag.empty() && (tag.size() == 1 || tag[1] == u' ')) {
            Style s = stack.back();
            s.tag = tag[0];
            std::u16string arg = Trim(tag.substr(1));
            switch (tag[0]) {
                case u'f':
                    s.font = arg.empty() ? -1 : LeadingInt(arg);
                    break;
                case u'c':
                    if (arg.empty()) {
                        ok = false;
                        break;
                    }
                    s.color = ParseColor(arg);
                    s.hasColor = true;
                    break;
                case u'u':
                    s.underline = true;
                    break;
                case u'l':
                    s.link = links++;
                    break;
                case u'n': {
                    TextRun r;
                    r.lineBreak = true;
                    runs.push_back(r);
                    i = close + 1;
                    // This continues the while loop, past the code after the switch, so i has to
                    // be advanced here. Nothing is pushed: {n} needs no closer and leaves the
                    // style as it was.
                    continue;
                }
                default:
                    ok = false;
            }
            if (ok) stack.push_back(s);
        } else {
            ok = false;
        }
        if (!ok) {
            append(text.substr(i, close - i + 1));
        }
        i = close + 1;
    }
    return runs;
}

std::u16string StripMarkup(std::u16string_view text) {
    std::u16string out;
    for (const TextRun& r : ParseMarkup(text)) out += r.lineBreak ? u"\n" : r.text;
    return out;
}

}  // namespace qyx
