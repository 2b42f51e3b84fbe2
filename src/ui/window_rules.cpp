// Hit test, button colour and brand picture of the installer window.
#include "ui/window_rules.h"

#include "base/text.h"

namespace qyx {

// Layout names are compared case-sensitively and win anywhere in the window. The band's right and
// bottom edges are exclusive: by default (597, 31) gives Caption, (598, 31) gives Client.
HitArea WindowHitTest(std::u16string_view controlName, UiPoint client, const UiRect& caption) {
    if (controlName == u"MainLayOut" || controlName == u"BannerLayOut" ||
        controlName == u"MidLayOut" || controlName == u"ExtLayout")
        return HitArea::Caption;
    if (client.x < caption.right && client.y < caption.bottom) return HitArea::Caption;
    return HitArea::Client;
}

std::array<std::u16string, 4> BigButtonImages(std::u16string_view productSkin) {
    // Trimming comes before the empty test, so a value of blanks alone also falls back; " Blue "
    // gives btn_normal_blue.png as the first name.
    std::u16string colour = Trim(AsciiLower(productSkin));
    if (colour.empty()) colour = u"green";
    return {Format(u"btn_normal_%s.png", colour), Format(u"btn_hot_%s.png", colour),
            Format(u"btn_pushed_%s.png", colour), Format(u"btn_disabled_%s.png", colour)};
}

std::u16string BrandImageName(std::u16string_view productBrand) {
    std::u16string brand = Trim(AsciiLower(productBrand));
    if (brand.empty()) brand = u"pelmarch";
    return brand + u".png";
}

}  // namespace qyx
