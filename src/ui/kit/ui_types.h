// Small value types of the UI kit: rectangles, points, sizes, ARGB colours, and the
// parsers for the skin's "l,t,r,b" and "#AARRGGBB" attribute texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qyx {

struct UiPoint {
    int x = 0, y = 0;
    bool operator==(const UiPoint&) const = default;
};

struct UiSize {
    int cx = 0, cy = 0;
    bool operator==(const UiSize&) const = default;
};

struct UiRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(UiPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    UiRect Intersect(const UiRect& o) const;
    UiRect Deflate(const UiRect& pad) const {
        return {left + pad.left, top + pad.top, right - pad.right, bottom - pad.bottom};
    }
    bool operator==(const UiRect&) const = default;
};

// 0xAARRGGBB, as the skin writes it.
using UiColor = uint32_t;

// Positions and sizes a skin gives are held to this range, so the layout's sums and
// differences of them cannot overflow.
inline constexpr int kMaxSkinCoordinate = 32767;
// A position or size: the leading integer, held to +-kMaxSkinCoordinate.
int ParseCoordinate(std::u16string_view text);
// "1,2,3,4" -> rectangle of ParseCoordinate values; missing numbers are 0.
UiRect ParseRect(std::u16string_view text);
// "#FF1398F0", "FF1398F0" or "0xFF1398F0" -> 0xFF1398F0; "#RRGGBB" gets alpha FF.
UiColor ParseColor(std::u16string_view text);
// "true"/"1" (case-insensitive) -> true.
bool ParseBool(std::u16string_view text);

}  // namespace qyx
