// The kit's real window under Wine: a window of class "QYX" opens from a skin in a
// ZIP resource, is borderless at the skin's size, shows the kit's frame on screen,
// answers the hit test through the kit, and the system font table gives a face that
// draws CJK text. Needs a display (Xvfb); skipped without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/wait_win.h"
#include "ui/kit/font.h"
#include "ui/kit/window_impl_base.h"
#include "uikit/zip_writer.h"

namespace qyx {
namespace {

std::string SolidPng(uint32_t color, int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, color);
    return EncodePng(px.data(), w, h);
}

const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="320,200" caption="0,0,300,32">
  <Font name="微软雅黑" size="12"/>
  <VerticalLayout name="MainLayOut" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#00C0C0C0">
    <Label name="Band" float="true" pos="1,1,319,60" bkcolor="#FF1398F0"/>
    <Button name="Go" float="true" pos="100,100,220,140" normalimage="go.png" text="开始安装"
            textcolor="#00FFFFFF"/>
    <Button name="Close" float="true" pos="300,4,319,24" normalimage="go.png"/>
  </VerticalLayout>
</Window>)";

class WineWindow : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYX"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
    intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg == wm::kNcLButtonDblClk) return 0;
        return WindowImplBase::HandleMessage(msg, wParam, lParam);
    }
    void OnFinalMessage() override { final = true; }
    bool final = false;
};

using test::HaveDisplay;
using test::PumpUntil;

// Colour of a screen pixel of the window, read back from its device context.
uint32_t ScreenPixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

TEST(KitWindowUnderWine, OpensAndShowsTheFrame) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    testing::ZipWriter zip;
    zip.Add("skin.xml", kSkin, true);
    zip.Add("go.png", SolidPng(0xFF2BB24Cu, 8, 8));
    const std::string archive = zip.Finish();
    auto host = CreateNativeWindowHost();
    ASSERT_TRUE(host);
    WineWindow window;
    window.SetResourceResolver([&](std::u16string_view type, int id) -> std::optional<std::string> {
        if (type == u"ZIPRES" && id == 102) return archive;
        return std::nullopt;
    });
    ASSERT_TRUE(window.Create(host.get(), u"Kit window"));
    window.CenterWindow();
    window.ShowWindow(true);
    HWND hwnd = static_cast<HWND>(host->NativeHandle());
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(FindWindowW(L"QYX", nullptr), hwnd);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    UpdateWindow(hwnd);
    // The frame reaches the screen: the band's blue and the button's green.
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(hwnd, 50, 30) == 0xFF1398F0u; }, 5000))
        << std::hex << ScreenPixel(hwnd, 50, 30);
    EXPECT_EQ(ScreenPixel(hwnd, 105, 105), 0xFF2BB24Cu);
    // Hit test through the kit: the band drags, the caption button does not.
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    auto hit = [&](int x, int y) {
        return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(wr.left + x, wr.top + y));
    };
    EXPECT_EQ(hit(50, 10), HTCAPTION);
    EXPECT_EQ(hit(310, 10), HTCLIENT);
    EXPECT_EQ(hit(150, 120), HTCLIENT);
    // Posted work from another thread arrives through the message loop.
    bool ran = false;
    std::thread worker([&] { window.PostTask([&] { ran = true; }); });
    worker.join();
    EXPECT_TRUE(PumpUntil([&] { return ran; }, 5000));
    // A kit timer fires through SetTimer.
    auto& pm = window.GetPaintManager();
    CControlUI* band = pm.FindControl(u"Band");
    ASSERT_TRUE(band);
    struct Counter : INotifyUI {
        int timers = 0;
        void Notify(TNotifyUI& m) override { timers += m.sType == u"timer" && m.wParam == 1988; }
    } counter;
    pm.AddNotifier(&counter);
    ASSERT_TRUE(pm.SetTimer(band, 1988, 10));
    EXPECT_TRUE(PumpUntil([&] { return counter.timers >= 2; }, 5000));
    pm.RemoveNotifier(&counter);
    window.Close();
    EXPECT_TRUE(window.final);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(KitWindowUnderWine, RefusedCreationLeavesNoWindowBehind) {
    // A skin that cannot be loaded makes WM_CREATE fail: the host must not keep the
    // dead handle, or the caller would think the window exists and never free it.
    auto host = CreateNativeWindowHost();
    ASSERT_TRUE(host);
    WineWindow window;
    window.SetResourceResolver(
        [](std::u16string_view, int) { return std::optional<std::string>(); });
    EXPECT_FALSE(window.Create(host.get(), u"Refused window"));
    EXPECT_FALSE(host->IsCreated());
    EXPECT_EQ(host->NativeHandle(), nullptr);
    EXPECT_FALSE(window.IsWindow());
    EXPECT_FALSE(window.PostTask([] {}));  // (PostMessage is renamed by <windows.h>)
    EXPECT_FALSE(window.final);
    EXPECT_EQ(FindWindowW(L"QYX", L"Refused window"), nullptr);
}

TEST(KitWindowUnderWine, SystemFontsDrawTheSkinFaceWithCjkFallback) {
    auto provider = CreateSystemFontProvider();
    auto faces = provider->Faces(u"微软雅黑");
    ASSERT_FALSE(faces.empty());
    bool cjk = false, latin = false;
    for (const auto& f : faces) {
        cjk = cjk || f->HasGlyph(U'\u4E2D');
        latin = latin || f->HasGlyph(U'A');
    }
    EXPECT_TRUE(cjk);
    EXPECT_TRUE(latin);
    UiFont font(faces, 12, false, false);
    Canvas c(40, 20);
    c.Clear(0xFFFFFFFF);
    font.DrawString(c, 2, 15, u"中文", 0xFF000000u);
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) ink += (c.At(x, y) & 0xFF) < 128;
    EXPECT_GT(ink, 20);
}

}  // namespace
}  // namespace qyx
