// Small decisions of the installer window that need no window: where the borderless
// window can be dragged, which big-button image set and which brand picture it uses.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/kit/ui_types.h"

namespace qyx {

enum class HitArea { Client, Caption };

// The skin's caption band: only its right and bottom edges are tested.
constexpr UiRect kCaptionBand{0, 0, 598, 32};

// Where a press at `client` (client coordinates) lands, given the name of the topmost
// visible control under it (empty when none). The four background layouts drag the
// window; elsewhere only the caption band left of the caption buttons does.
HitArea WindowHitTest(std::u16string_view controlName, UiPoint client,
                      const UiRect& caption = kCaptionBand);

// Normal, hot, pushed and disabled images of Btn_Install and Btn_Run for the
// descriptor's skin value: lower-cased and trimmed, "green" when that leaves nothing.
std::array<std::u16string, 4> BigButtonImages(std::u16string_view productSkin);

// The picture shown in place of the advertising view: the brand lower-cased and
// trimmed, "pelmarch" when empty, plus ".png".
std::u16string BrandImageName(std::u16string_view productBrand);

}  // namespace qyx
