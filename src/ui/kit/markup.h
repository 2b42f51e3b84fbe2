// The inline text markup of skin and language texts: {f n} switches to font n,
// {c #AARRGGBB} (or #RRGGBB) to a colour, {u} underlines, {l} marks a link; {/f}, {/c},
// {/u}, {/l} close the innermost one. {n} is a line break. Unknown or unterminated tags
// are kept as literal text, so a stray brace never eats the rest of a string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/ui_types.h"

namespace qyx {

struct TextRun {
    std::u16string text;
    int font = -1;      // -1: the control's own font
    UiColor color = 0;  // 0: the control's own text colour
    bool hasColor = false;
    bool underline = false;
    int link = -1;           // index of the {l} span, -1 outside links
    bool lineBreak = false;  // a run that only breaks the line
};

std::vector<TextRun> ParseMarkup(std::u16string_view text);
// The text without its tags (what a reader sees).
std::u16string StripMarkup(std::u16string_view text);

}  // namespace qyx
