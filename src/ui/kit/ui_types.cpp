// Parsers for the skin's rectangle, colour and boolean attribute texts.
#include "ui/kit/ui_types.h"

#include <algorithm>

#include "base/text.h"

namespace qyx {

UiRect UiRect::Intersect(const UiRect& o) const {
    UiRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
             std::min(bottom, o.bottom)};
    // Rectangles that do not meet collapse to zero size instead of a negative one: spans 10..20
    // and 30..40 give left 30, right 20, and right is then raised to 30.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

int ParseCoordinate(std::u16string_view text) {
    // The clamp runs in 64 bits, before the narrowing, so a huge number ends at the limit instead
    // of wrapping.
    return static_cast<int>(
        std::clamp<int64_t>(LeadingInt64(text), -kMaxSkinCoordinate, kMaxSkinCoordinate));
}

UiRect ParseRect(std::u16string_view text) {
    int v[4] = {0, 0, 0, 0};
    size_t i = 0;
    // After a trailing comma i equals text.size(), where substr still yields an empty part; text
    // past a fourth number is ignored.
    for (int n = 0; n < 4 && i <= text.size(); ++n) {
        size_t comma = text.find(u',', i);
        std::u16string_view part = text.substr(
            i, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - i);
        v[n] = ParseCoordinate(part);
        if (comma == std::u16string_view::npos) break;
        i = comma + 1;
    }
    return {v[0], v[1], v[2], v[3]};
}

UiColor ParseColor(std::u16string_view text) {
    std::u16string t = Trim(text);
    // s only views t, so t must outlive it.
    std::u16string_view s = t;
    if (!s.empty() && s[0] == u'#') s.remove_prefix(1);
    if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) s.remove_prefix(2);
    uint32_t value = 0;
    size_t digits = 0;
    for (char16_t c : s) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        value = (value << 4) | static_cast<uint32_t>(d);
        if (++digits == 8) break;
    }
    // Counts digits, not value: "#00FFFFFF" keeps alpha 0, while text without hex digits becomes
    // opaque black.
    if (digits <= 6) value |= 0xFF000000u;
    return value;
}

bool ParseBool(std::u16string_view text) {
    std::u16string t = AsciiLower(Trim(text));
    return t == u"true" || t == u"1" || t == u"yes";
}

}  // namespace qyx
