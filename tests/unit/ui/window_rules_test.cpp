// Hit test, big-button image set and brand picture of the installer window.
#include "ui/window_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qyx {
namespace {

struct HitCase {
    const char16_t* control;
    UiPoint pt;
    HitArea want;
};

TEST(WindowHitTest, BackgroundsAndCaptionBandDragButtonsDoNot) {
    const HitCase cases[] = {
        // the four background layouts drag wherever they are
        {u"MainLayOut", {640, 540}, HitArea::Caption},
        {u"BannerLayOut", {300, 150}, HitArea::Caption},
        {u"MidLayOut", {500, 360}, HitArea::Caption},
        {u"ExtLayout", {600, 500}, HitArea::Caption},
        // any control inside the band left of x 598 and above y 32
        {u"Caption_Icon", {20, 10}, HitArea::Caption},
        {u"", {0, 0}, HitArea::Caption},
        {u"Caption_Icon", {597, 31}, HitArea::Caption},
        // the band's right and bottom edges are exclusive
        {u"Caption_Icon", {598, 10}, HitArea::Client},
        {u"Caption_Icon", {20, 32}, HitArea::Client},
        // caption buttons stay clickable
        {u"Caption_Minimal", {610, 12}, HitArea::Client},
        {u"Caption_Close", {630, 12}, HitArea::Client},
        // controls below the band
        {u"Btn_Install", {300, 240}, HitArea::Client},
        {u"Product_Logo", {300, 120}, HitArea::Client},
        {u"Edit_InstallFolder", {300, 440}, HitArea::Client},
        // names compare exactly
        {u"bannerlayout", {300, 150}, HitArea::Client},
        // left and top of the band are not tested
        {u"Caption_Icon", {-5, -5}, HitArea::Caption},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowHitTest(c.control, c.pt), c.want)
            << std::string(c.control, c.control + std::char_traits<char16_t>::length(c.control))
            << " at " << c.pt.x << "," << c.pt.y;
    }
}

TEST(BigButtonImages, SkinValueChoosesColourSet) {
    struct Case {
        const char16_t* skin;
        const char16_t* colour;
    } const cases[] = {
        {u" Blue ", u"blue"}, {u"blue", u"blue"},   {u"BLUE", u"blue"}, {u"", u"green"},
        {u"   ", u"green"},   {u"Green", u"green"}, {u"red", u"red"},
    };
    for (const auto& c : cases) {
        std::u16string col = c.colour;
        auto images = BigButtonImages(c.skin);
        EXPECT_EQ(images[0], u"btn_normal_" + col + u".png");
        EXPECT_EQ(images[1], u"btn_hot_" + col + u".png");
        EXPECT_EQ(images[2], u"btn_pushed_" + col + u".png");
        EXPECT_EQ(images[3], u"btn_disabled_" + col + u".png");
    }
}

TEST(BrandImageName, LowerCasedTrimmedWithDefault) {
    EXPECT_EQ(BrandImageName(u"Brandname"), u"brandname.png");
    EXPECT_EQ(BrandImageName(u"  PelMarch "), u"pelmarch.png");
    EXPECT_EQ(BrandImageName(u""), u"pelmarch.png");
    EXPECT_EQ(BrandImageName(u" \t"), u"pelmarch.png");
}

}  // namespace
}  // namespace qyx
