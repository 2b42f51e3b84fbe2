// A kit window at the window's DPI: the scale's rounding, the layout and the mouse in
// device pixels, the caption area, images from the set drawn at twice the size (and the
// smooth filter between), fonts at the device size, the accessible items' places, and a
// DPI change on the way.
#include <gtest/gtest.h>
#include <climits>

#include <algorithm>
#include <memory>

#include "ui/kit/dpi_scale.h"
#include "ui/kit/headless_host.h"
#include "ui/kit/window_impl_base.h"
#include "uikit/zip_writer.h"

namespace qyx {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

std::string SolidPng(uint32_t color, int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, color);
    return EncodePng(px.data(), w, h);
}

// A w x h image with a red frame `edge` pixels wide around a blue middle.
std::string FramedPng(int w, int h, int edge) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] =
                x < edge || y < edge || x >= w - edge || y >= h - edge ? kRed : kBlue;
    return EncodePng(px.data(), w, h);
}

TEST(DpiScale, RoundsEveryEdgeTheSameWayAndHitsAgreeWithTheDrawing) {
    struct Case {
        int dpi, logical, device;
    } const cases[] = {
        {96, 0, 0},
        {96, 651, 651},
        {120, 1, 1},
        {120, 2, 3},
        {144, 1, 2},
        {144, 3, 5},
        {144, 652, 978},
        {144, -1, -1},
        {144, -3, -4},
        {192, 7, 14},
        {168, 366, 641},
        {240, 1, 3},
        // Skin numbers near the int limits stay at the limits instead of wrapping.
        {96, INT_MAX, INT_MAX},
        {144, INT_MAX, INT_MAX},
        {144, INT_MIN, INT_MIN},
        {192, -1908874292, INT_MIN},
    };
    for (const Case& c : cases) {
        const DpiScale s(c.dpi);
        EXPECT_EQ(s.ToDevice(c.logical), c.device) << c.dpi << " " << c.logical;
    }
    EXPECT_TRUE(DpiScale(96).IsIdentity());
    EXPECT_EQ(DpiScale(0).Dpi(), 96);  // nonsense falls back to 100 %
    EXPECT_EQ(DpiScale(144).Percent(), 150);
    EXPECT_EQ(DpiScale(96).ImageSet(), 1);
    EXPECT_EQ(DpiScale(120).ImageSet(), 2);
    // Every device pixel belongs to the logical pixel whose drawn span holds it, and
    // device lengths made from logical ones come back exactly.
    for (const int dpi : {96, 120, 144, 168, 192, 288}) {
        const DpiScale s(dpi);
        for (int d = -50; d < 1500; ++d) {
            const int l = s.PixelToLogical(d);
            ASSERT_LE(s.ToDevice(l), d) << dpi << " " << d;
            ASSERT_GT(s.ToDevice(l + 1), d) << dpi << " " << d;
        }
        for (int l = 0; l < 1000; ++l) ASSERT_EQ(s.LengthToLogical(s.ToDevice(l)), l) << dpi;
    }
}

TEST(KeepInside, MovesARectByTheLeastIntoTheArea) {
    const HostRect area{0, 0, 1280, 984};
    struct Case {
        const char* name;
        HostRect rect, want;
    } const cases[] = {
        {"inside stays", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"past the bottom moves up", {151, 237, 1129, 1056}, {151, 165, 1129, 984}},
        {"past the right moves left", {1000, 10, 1400, 110}, {880, 10, 1280, 110}},
        {"taller than the area keeps its top", {10, 100, 110, 1100}, {10, 0, 110, 1000}},
        {"above the top moves down", {10, -50, 110, 50}, {10, 0, 110, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRect got = KeepInside(c.rect, area);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.top, c.want.top);
        EXPECT_EQ(got.right, c.want.right);
        EXPECT_EQ(got.bottom, c.want.bottom);
    }
}

TEST(ResampleImage, SmoothBetweenSizesAndNoColourFromTransparentPixels) {
    // A one-pixel black and white checker shrunk by a quarter: a nearest pick gives only
    // black and white, the filter gives greys.
    UiImage checker;
    checker.width = checker.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            checker.pixels.push_back((x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    auto small = ResampleImage(checker, 12, 12);
    ASSERT_TRUE(small);
    ASSERT_EQ(small->width, 12);
    int greys = 0;
    for (uint32_t p : small->pixels) {
        const int v = static_cast<int>(p & 0xFF);
        if (v > 40 && v < 215) ++greys;
    }
    EXPECT_GT(greys, 100);
    // Opaque red beside fully transparent (black) pixels stays red where it is seen.
    UiImage half;
    half.width = 8;
    half.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) half.pixels.push_back(x < 4 ? kRed : 0x00000000u);
    auto scaled = ResampleImage(half, 6, 2);
    ASSERT_TRUE(scaled);
    for (uint32_t p : scaled->pixels) {
        if (p >> 24) {
            EXPECT_EQ(p & 0x00FFFFFFu, 0x00FF0000u) << std::hex << p;
        }
    }
    // A flat image stays flat.
    UiImage flat;
    flat.width = 10;
    flat.height = 10;
    flat.pixels.assign(100, kGreen);
    auto grown = ResampleImage(flat, 15, 15);
    ASSERT_TRUE(grown);
    for (uint32_t p : grown->pixels) ASSERT_EQ(p, kGreen);
}

const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200" caption="0,0,250,30">
  <Font name="any" size="12"/>
  <VerticalLayout name="Root" bkcolor="#FFFFFFFF">
    <Button name="Btn" float="true" pos="10,40,110,70" normalimage="face.png"/>
    <Button name="CapBtn" float="true" pos="230,4,249,24" normalimage="face.png"/>
    <Label name="Frame" float="true" pos="10,80,70,120"
           bkimage="file='framed.png' corner='2,2,2,2'"/>
    <Label name="Only1x" float="true" pos="120,80,140,100" bkimage="green.png"/>
    <Label name="Logo" float="true" pos="150,80,170,100" bkimage="res=104"/>
    <Label name="Line" float="true" pos="0,130,300,131" bordersize="1" bordercolor="#FF0000FF"/>
    <Label name="Text" float="true" pos="10,140,290,190" text="HHHH"/>
  </VerticalLayout>
</Window>)";

class TestWindow : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYX"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
    void OnClick(TNotifyUI& msg) override { clicks.push_back(msg.pSender->GetName()); }
    std::vector<std::u16string> clicks;
};

class KitDpi : public ::testing::Test {
  protected:
    // A new window (after closing the last one) at `dpi`.
    void Open(int dpi) {
        window_.reset();
        host_ = std::make_unique<HeadlessHost>();
        window_ = std::make_unique<TestWindow>();
        testing::ZipWriter zip;
        zip.Add("skin.xml", kSkin, true);
        zip.Add("face.png", SolidPng(kRed, 4, 4));
        zip.Add("face@2x.png", SolidPng(kBlue, 8, 8));
        zip.Add("framed.png", FramedPng(10, 10, 2));
        zip.Add("framed@2x.png", FramedPng(20, 20, 4));
        zip.Add("green.png", SolidPng(kGreen, 4, 4));
        archive_ = zip.Finish();
        window_->SetResourceResolver(
            [this](std::u16string_view type, int id) -> std::optional<std::string> {
                if (type == u"ZIPRES" && id == 102) return archive_;
                if (type == u"PNG" && id == 104) return SolidPng(kRed, 20, 20);
                if (type == u"PNG2X" && id == 104) return SolidPng(kGreen, 40, 40);
                return std::nullopt;
            });
        host_->SetDpi(dpi);
        ASSERT_TRUE(window_->Create(host_.get(), u"Kit test"));
    }
    void TearDown() override {
        window_.reset();
        host_.reset();
    }
    CControlUI* Find(std::u16string_view name) {
        return window_->GetPaintManager().FindControl(name);
    }
    // Height in rows of the dark ink in a device rectangle.
    static int InkRows(const Canvas& f, const UiRect& r) {
        int rows = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if ((f.At(x, y) & 0xFF) < 128) {
                    ++rows;
                    break;
                }
        return rows;
    }

    std::string archive_;
    std::unique_ptr<HeadlessHost> host_;
    std::unique_ptr<TestWindow> window_;
};

TEST_F(KitDpi, LaysOutAndHitsInDevicePixels) {
    Open(144);
    EXPECT_EQ(host_->GetWindowRect().Width(), 450);
    EXPECT_EQ(host_->GetWindowRect().Height(), 300);
    EXPECT_EQ(window_->GetPaintManager().GetClientSize(), (UiSize{300, 200}));
    CControlUI* btn = Find(u"Btn");
    EXPECT_EQ(btn->GetPos(), (UiRect{10, 40, 110, 70}));  // the layout stays logical
    EXPECT_EQ(btn->GetDevicePos(), (UiRect{15, 60, 165, 105}));
    // The mouse arrives in device pixels: the button's last device column is on it, the
    // next one is not.
    host_->Click(164, 104);
    host_->Click(165, 80);
    ASSERT_EQ(window_->clicks.size(), 1u);
    EXPECT_EQ(window_->clicks[0], u"Btn");
    // The caption band is 250 x 30 logical: 375 x 45 device, the caption button excepted.
    EXPECT_EQ(host_->HitTest(370, 44), kHtCaption);
    EXPECT_EQ(host_->HitTest(370, 46), kHtClient);
    EXPECT_EQ(host_->HitTest(350, 10), kHtClient);  // CapBtn at 345..374
    // A one-pixel line is drawn (two device pixels at 150 %).
    Canvas f = host_->Capture();
    EXPECT_EQ(f.Width(), 450);
    EXPECT_EQ(f.At(100, 195), kBlue);
    EXPECT_EQ(f.At(100, 196), kBlue);
    // Screen readers get device pixels too, and find the control under a device point.
    AccessibleTree& tree = window_->GetAccessibleTree();
    const int id = tree.ChildIdOf(btn);
    ASSERT_GT(id, 0);
    AccessibleItem item;
    ASSERT_TRUE(tree.Item(id, item));
    EXPECT_EQ(item.rect.left, 15);
    EXPECT_EQ(item.rect.bottom, 105);
    EXPECT_EQ(tree.ItemAt(164, 104), id);
    EXPECT_EQ(tree.Window().rect.Width(), 450);
    // Resizing in logical pixels resizes the window in device pixels.
    window_->ResizeClient(-1, 100);
    EXPECT_EQ(host_->GetWindowRect().Height(), 150);
    EXPECT_EQ(host_->Capture().Height(), 150);
}

TEST_F(KitDpi, ImagesComeFromTheSetForTheScale) {
    struct Case {
        int dpi;
        uint32_t face;  // from face.png (red) or face@2x.png (blue)
        int frame;      // device width of framed.png's two-pixel edge
    } const cases[] = {{96, kRed, 2}, {144, kBlue, 3}, {192, kBlue, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        Open(c.dpi);
        const DpiScale s(c.dpi);
        Canvas f = host_->Capture();
        EXPECT_EQ(f.At(s.ToDevice(60), s.ToDevice(55)) | 0xFF000000u, c.face);
        // The corner keeps its scaled width (the filter softens its inner edge at 150 %);
        // the middle is stretched.
        const UiRect frame = Find(u"Frame")->GetDevicePos();
        const int mid = (frame.top + frame.bottom) / 2;
        auto reddish = [&](int x) {
            const uint32_t p = f.At(x, mid);
            return ((p >> 16) & 0xFF) > (p & 0xFF) + 128;
        };
        auto bluish = [&](int x) {
            const uint32_t p = f.At(x, mid);
            return (p & 0xFF) > ((p >> 16) & 0xFF) + 128;
        };
        EXPECT_TRUE(reddish(frame.left + c.frame - 1));
        EXPECT_TRUE(bluish(frame.left + c.frame));
        EXPECT_TRUE(bluish((frame.left + frame.right) / 2));
        // Without a twice-size image the skin's image is enlarged; the resource image
        // has its own twice-size twin of type PNG2X.
        EXPECT_EQ(f.At(s.ToDevice(130), s.ToDevice(90)) | 0xFF000000u, kGreen);
        EXPECT_EQ(f.At(s.ToDevice(160), s.ToDevice(90)) | 0xFF000000u, c.dpi == 96 ? kRed : kGreen);
    }
}

TEST_F(KitDpi, TextIsDrawnAtTheDeviceSizeAndADpiChangeRelaysOut) {
    Open(96);
    const int rows100 = InkRows(host_->Capture(), Find(u"Text")->GetDevicePos());
    ASSERT_GT(rows100, 5);
    host_->MoveTo(40, 30);
    host_->ChangeDpi(192);
    // The suggested rectangle: the window's at twice the size, where it was.
    EXPECT_EQ(host_->GetWindowRect().left, 40);
    EXPECT_EQ(host_->GetWindowRect().Width(), 600);
    EXPECT_EQ(host_->GetWindowRect().Height(), 400);
    EXPECT_EQ(window_->GetPaintManager().GetClientSize(), (UiSize{300, 200}));
    EXPECT_EQ(Find(u"Btn")->GetDevicePos(), (UiRect{20, 80, 220, 140}));
    Canvas f = host_->Capture();
    EXPECT_EQ(f.Width(), 600);
    EXPECT_EQ(f.At(60, 100) | 0xFF000000u, kBlue);  // the twice-size face now
    // The glyphs are made anew at 24 pixels, not stretched from 12: twice as tall.
    const int rows200 = InkRows(f, Find(u"Text")->GetDevicePos());
    EXPECT_GE(rows200, 2 * rows100 - 2);
    EXPECT_LE(rows200, 2 * rows100 + 2);
    host_->Click(210, 130);
    EXPECT_EQ(window_->clicks.size(), 1u);
}

}  // namespace
}  // namespace qyx
