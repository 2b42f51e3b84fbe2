// The progress bar.
#include "ui/kit/progress.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace qyx {

// --- CProgressUI ----------------------------------------------------------------------

void CProgressUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    // Values are stored unchecked and without a repaint, so min, max and value may come in any
    // order; PaintStatusImage clamps the value when drawing.
    if (n == u"min")
        min_ = LeadingInt(v);
    else if (n == u"max")
        max_ = LeadingInt(v);
    else if (n == u"value")
        value_ = LeadingInt(v);
    else if (n == u"hor")
        horizontal_ = ParseBool(v);
    else if (n == u"foreimage")
        foreImage_ = v;
    else
        CLabelUI::SetAttribute(n, v);
}

void CProgressUI::SetValue(int value) {
    // The bounds are sorted first because std::clamp needs low <= high, and min_ may be set above
    // max_.
    value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    if (value == value_) return;
    value_ = value;
    Invalidate();
}

void CProgressUI::PaintStatusImage(Canvas& canvas) {
    // Past this check the range is positive, so the division below cannot be by zero.
    if (max_ <= min_ || foreImage_.empty()) return;
    // In 64 bits: a range from a skin's extreme min to its extreme max exceeds an int.
    const int64_t v = int64_t{std::clamp(value_, min_, max_)} - min_;
    const int64_t range = int64_t{max_} - min_;
    // A horizontal bar grows from the left, a vertical one from the bottom: 200 pixels wide, range
    // 0 to 100, value 25 fills 50 pixels.
    UiRect part = devPos_;
    if (horizontal_)
        part.right = devPos_.left + static_cast<int>(devPos_.Width() * v / range);
    else
        part.top = devPos_.bottom - static_cast<int>(devPos_.Height() * v / range);
    if (!part.Empty()) DrawImage(canvas, foreImage_, part);
}

}  // namespace qyx
