// Lays out and draws a control's text: plain or with inline markup, one line or
// wrapped, aligned inside a rectangle, each run in its own font and colour.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/kit/canvas.h"
#include "ui/kit/ui_types.h"

namespace qyx {

class UiFont;

// Where text finds its fonts: the skin's font by index (out of range: the default one),
// plain or underlined (links).
class FontLookup {
  public:
    virtual const UiFont* GetFont(int index, bool underline) = 0;

  protected:
    ~FontLookup() = default;
};

struct TextBlock {
    int font = -1;
    UiColor color = 0xFF000000;
    uint32_t style = 0;  // kText* flags
    bool html = false;
    UiColor linkColor = 0xFF0000FF;  // markup links without a colour of their own
};

// Draws `text` in `rect` (clipped to it). Returns the laid-out height.
int DrawTextBlock(Canvas& canvas, FontLookup& fonts, const UiRect& rect, std::u16string_view text,
                  const TextBlock& block);
// Width and height the text needs (single line unless kTextWordBreak with `maxWidth`).
UiSize MeasureTextBlock(FontLookup& fonts, std::u16string_view text, const TextBlock& block,
                        int maxWidth);

}  // namespace qyx
