// Fuzz harness for the skin: a window opens its skin archive, reads "skin.xml", builds
// the controls (attributes, image descriptions, inline markup), decodes the images it
// names and paints one frame into the headless host's canvas. The input is used twice:
// as the archive itself, and as the files of an archive the harness makes (so the XML
// and the images are reached without the archive's checksums): the skin XML, then after
// each byte 0x1F the next image, named "1.png", "2.png" and so on.
// A window that is created paints a frame of its client size. Browsers named as the
// product's two are given web views as the window gives them and go through a page's
// life: the first gets its page, the second none, so its engine check gives the view up.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "scripted_network.h"
#include "support/fakes/fake_web_view.h"
#include "ui/kit/font.h"
#include "ui/kit/headless_host.h"
#include "ui/kit/web_browser.h"
#include "ui/kit/window_impl_base.h"
#include "uikit/zip_writer.h"

namespace {

using namespace qyx;

class SkinWindow : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYXFUZZ"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
};

void DriveBrowsers(SkinWindow& window, HeadlessHost& host, FakeWebViews& views) {
    constexpr uint32_t kCheckMs = 100;
    const std::u16string_view page = u"http://pages.test/banner.html";
    std::vector<std::pair<FakeWebViews::Record*, bool>> made;  // a view, and whether its page came
    for (const char16_t* name : {u"AdvertisingIE", u"LicenseIE"}) {
        auto* browser = dynamic_cast<CWebBrowserUI*>(window.GetPaintManager().FindControl(name));
        if (!browser) continue;
        const size_t before = views.views.size();
        browser->SetEngineCheckMs(kCheckMs);
        browser->SetWebViews(&views);
        browser->SetVisible(true);
        browser->Navigate2(page);
        if (views.views.size() > before) {
            FakeWebViews::Record* view = views.views.back().get();
            QYX_REQUIRE(!view->navigations.empty() && view->navigations.back() == page);
            const bool pageComes = made.empty();
            if (pageComes) view->Complete(page);
            made.emplace_back(view, pageComes);
        }
        browser->Refresh();
    }
    host.AdvanceTime(2 * kCheckMs);
    host.Capture();
    // A slow first page is no failure: once the engine check ends, a view whose page never
    // came is kept, hidden behind the stand-in, for a later page; one whose page came stays.
    for (const auto& [view, pageCame] : made) {
        QYX_REQUIRE(view->alive);
        if (!pageCame) QYX_REQUIRE(!view->shown);
    }
}

void OpenAndPaint(const std::string& archive, FontProvider* fonts) {
    FakeWebViews views;  // outlives the window's browsers and their views
    HeadlessHost host;
    SkinWindow window;
    window.SetFontProvider(fonts);
    window.SetResourceResolver(
        [&archive](std::u16string_view type, int id) -> std::optional<std::string> {
            if (type == u"ZIPRES" && id == 102) return archive;
            return std::nullopt;
        });
    // A skin may ask for any size; frames beyond kMaxSide a side are not painted (one of
    // 4096 x 4096 is 64 MB already).
    constexpr int kMaxSide = 4096;
    if (window.Create(&host, u"skin")) {
        const UiSize size = window.GetPaintManager().GetClientSize();
        if (size.cx <= kMaxSide && size.cy <= kMaxSide) {
            const Canvas frame = host.Capture();
            QYX_REQUIRE(frame.Width() == std::max(0, size.cx) &&
                        frame.Height() == std::max(0, size.cy));
            DriveBrowsers(window, host, views);
        }
    }
    window.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fonts are loaded once: they are the host's, not input.
    static std::unique_ptr<FontProvider> fonts = CreateSystemFontProvider();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    OpenAndPaint(std::string(input), fonts.get());

    const std::vector<std::string_view> files = fuzz::SplitAt(input, '\x1f');
    testing::ZipWriter zip;
    zip.Add("skin.xml", files[0]);
    for (size_t i = 1; i < files.size(); ++i) zip.Add(std::to_string(i) + ".png", files[i]);
    OpenAndPaint(zip.Finish(), fonts.get());
    return 0;
}
