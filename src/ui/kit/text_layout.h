// Lays out and draws a control's text: plain or with inline markup, one line or
// wrapped, aligned inside a rectangle, each run in its own font and colour.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/kit/canvas.h"
#include "ui/kit/ui_types.h"

namespace qyx {

class CPaintManagerUI;

struct TextBlock {
    int font = -1;
    UiColor color = 0xFF000000;
    uint32_t style = 0;  // kText* flags
    bool html = false;
};

// Draws `text` in `rect` (clipped to it). Returns the laid-out height.
int DrawTextBlock(Canvas& canvas, CPaintManagerUI& manager, const UiRect& rect,
                  std::u16string_view text, const TextBlock& block);
// Width and height the text needs (single line unless kTextWordBreak with `maxWidth`).
UiSize MeasureTextBlock(CPaintManagerUI& manager, std::u16string_view text, const TextBlock& block,
                        int maxWidth);

}  // namespace qyx
