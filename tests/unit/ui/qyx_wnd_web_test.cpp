// The window's two browsers over the fake WebView port: start-up pages, the host
// answers per browser, the banner rules while the download runs (and after Finished),
// the licence page's address and pages, and the licence text read by the window itself
// where no browser can show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/html_text.h"
#include "ui/kit/scroll_text.h"
#include "wnd_fixture.h"

namespace qyx {
namespace {

using test::Reply;
using test::ServedFile;
using test::WndFixture;
using test::WndOptions;

// The fallback test compares the window's text with HtmlToParagraphs of this same page, so it
// shows that the fetched page reaches the licence box, not that the conversion itself is right.
// The entity, the list item and the script make the page more than plain paragraphs.
const char kLicencePage[] =
    "<html><head><title>Licence</title></head><body><h1>Licence agreement</h1>"
    "<p>You may install this product &amp; use it.</p><ul><li>No warranty.</li></ul>"
    "<script>var hidden = 1;</script></body></html>";

// What the local server offers a test. The defaults give a banner, a served licence page and a
// download that stays open, so Serve(f, {}) is the normal case and a test names only the field it
// changes.
struct Service {
    bool banner = true;
    bool stallDownload = true;  // the download never ends: the Progress page stays
    bool licence = true;        // the licence page is served (else 404)
};

// Sets up the server's routes and points the window's manager at them. The descriptor is built
// here because its addresses need the running server's base URL. Tests call it after Ready() but
// before they pump messages or click Btn_Install, since the work that reads these values starts
// there.
void Serve(WndFixture& f, const Service& s) {
    const std::string base = f.server().BaseUrl();
    std::string extra = "<oiap_url>" + base + "/license.html</oiap_url>";
    // Without a banner the element is left out altogether rather than sent empty; the no_address
    // case depends on that.
    if (s.banner) extra += "<banner_url>" + base + "/banner.html</banner_url>";
    f.server().Route(
        "/files/xml/a1_web.xml",
        Reply::Status(200,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kmzt><downloader><runtime>"
                      "<name>Sample Tool</name><version>3.2.1</version>"
                      "<download_url>" +
                          base + "/files/setup.exe</download_url>" + extra +
                          "</runtime></downloader></kmzt>"));
    f.server().Route("/rest/v2/downloader/track", Reply::Status(200, "ok"));
    f.server().Route("/license.html",
                     s.licence ? Reply::Status(200, kLicencePage) : Reply::Status(404, "not here"));
    ServedFile setup;
    setup.body = std::string(64 * 1024, 'S');
    // The body has 65536 bytes, so stopping at 1024 leaves the download started but never
    // complete.
    if (s.stallDownload) setup.stallAfter = 1024;
    f.server().Serve("/files/setup.exe", setup);
    f.mgr().appId = u"a1";
    f.mgr().channel = u"web";
    f.mgr().downUrl = FromAscii(base) + u"/files/setup.exe";
    f.mgr().installTime = 1;
    f.trust().files[f.data().Path(u"setup.exe")] = {};
    // The folder is created before its path goes into the edit box, so the install folder named
    // there exists and lies within the fixture's own data.
    std::filesystem::create_directories(f.data().Native("target"));
    f.As<CEditUI>(u"Edit_InstallFolder")->SetText(f.data().Path(u"target"));
}

// Uses the same base as Serve, so the result can be compared character for character with the
// addresses in the descriptor.
std::u16string Url(WndFixture& f, const char* path) {
    return FromAscii(f.server().BaseUrl()) + FromAscii(path);
}

// Looks through the view's whole history, not just its latest page, for an exact match. A null
// view counts as not navigated, which lets the function serve as a pump condition.
bool Navigated(FakeWebViews::Record* view, const std::u16string& url) {
    if (!view) return false;
    for (const auto& n : view->navigations)
        if (n == url) return true;
    return false;
}

// Tells whether the server itself was asked for the target. The fake views only record their
// navigations, so a hit here means that the window's own code fetched the page.
bool Requested(WndFixture& f, const std::string& target) {
    for (const auto& r : f.server().Requests())
        if (r.target == target) return true;
    return false;
}

// With browsersAfterFirstFrame set, set-up must leave no views behind; both appear during the
// first pump, each starting on about:blank.
TEST(WndWeb, BrowsersAfterTheFirstFrameAreTheFirstPostedStep) {
    WndOptions o;
    o.browsersAfterFirstFrame = true;
    o.engine = false;  // nothing to complete before the views exist
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    EXPECT_TRUE(f.webViews().views.empty());
    // The browsers' task, then UM_PREPARE (and what the preparation posts meanwhile).
    EXPECT_GE(f.host().PumpMessages(), 2);
    ASSERT_EQ(f.webViews().views.size(), 2u);
    for (auto* view : {f.BannerView(), f.LicenceView()}) {
        ASSERT_FALSE(view->navigations.empty());
        EXPECT_EQ(view->navigations.front(), u"about:blank");
    }
    // The set-up's 10 ms timer reloads the licence view that came after it.
    f.host().AdvanceTime(10);
    EXPECT_EQ(f.LicenceView()->refreshes, 1);
}

// Follows the licence view from its blank start page, through the single reload and the address
// from the descriptor, to being shown on the Licence page and hidden again on Compact.
TEST(WndWeb, StartPagesLicenceAddressAndLicenceLayout) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    ASSERT_EQ(f.webViews().views.size(), 2u);
    for (auto* view : {f.BannerView(), f.LicenceView()}) {
        EXPECT_EQ(view->classId, u"{8856F961-340A-11D0-A96B-00C04FD705A2}");
        ASSERT_FALSE(view->navigations.empty());
        EXPECT_EQ(view->navigations.front(), u"about:blank");
    }
    EXPECT_FALSE(f.BannerView()->shown);
    // The Initial page shows the licence view below its 366-pixel edge, out of sight.
    EXPECT_GE(f.LicenceView()->rect.top, f.wnd().GetHeight());
    // The one-shot 10 ms timer reloads the licence view once.
    f.host().AdvanceTime(10);
    // A repeating 10 ms timer would have fired 101 times after these 1010 ms, so a count of one
    // proves that it stopped.
    f.host().AdvanceTime(1000);
    EXPECT_EQ(f.LicenceView()->refreshes, 1);

    // The preparation thread gives the licence view the runtime's address and loads it.
    Serve(f, {});
    const std::u16string licence = Url(f, "/license.html");
    // The address comes from another thread, so messages have to be pumped until the navigation
    // shows up.
    ASSERT_TRUE(f.PumpUntil([&] { return Navigated(f.LicenceView(), licence); }));
    EXPECT_EQ(f.wnd().LicencePage(), licence);

    // The Licence page loads it again and shows the view at its skin position.
    const size_t before = f.LicenceView()->navigations.size();
    f.ClickOn(u"Btn_License");
    EXPECT_EQ(f.wnd().GetHeight(), 546);
    // Exactly one more navigation: opening the page loads the licence once, even though the view
    // already has that address.
    EXPECT_EQ(f.LicenceView()->navigations.size(), before + 1);
    EXPECT_EQ(f.LicenceView()->navigations.back(), licence);
    EXPECT_TRUE(f.LicenceView()->shown);
    // The box is 608 by 132 pixels and ends 22 pixels above the window's bottom edge at 546. The
    // fallback test below scans the inside of this same box.
    EXPECT_EQ(f.LicenceView()->rect.left, 21);
    EXPECT_EQ(f.LicenceView()->rect.top, 392);
    EXPECT_EQ(f.LicenceView()->rect.right, 629);
    EXPECT_EQ(f.LicenceView()->rect.bottom, 524);
    f.ClickOn(u"Btn_License");  // back to Compact
    EXPECT_FALSE(f.LicenceView()->shown);
    EXPECT_FALSE(f.BannerView()->shown);
}

// The flags are the bits the host must add to the browser's own, and menu is the value its context
// menu handler must return.
struct HostCase {
    const char* name;
    bool banner;
    uint32_t flags;
    int32_t menu;
};

class WndWebHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(WndWebHost, HostFlagsAndContextMenuPerBrowser) {
    const HostCase& c = GetParam();
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    FakeWebViews::Record* view = c.banner ? f.BannerView() : f.LicenceView();
    ASSERT_TRUE(view);
    // The structure starts with values the host has to change: size goes from 0 to 20 and
    // doubleClick from 2 to 0. The flags are merged instead of replaced, so the banner ends with
    // 0x1024000F and the licence view with 0x1028000C.
    WebHostInfo info;
    info.size = 0;
    info.flags = 0x10000000;  // the browser's own flags stay
    info.doubleClick = 2;
    EXPECT_EQ(view->HostInfo(info), kWebOk);
    EXPECT_EQ(info.size, 20u);
    EXPECT_EQ(info.flags, 0x10000000u | c.flags);
    EXPECT_EQ(info.doubleClick, 0u);
    EXPECT_EQ(view->ContextMenu(), c.menu);
}

// GoogleTest makes the case name part of the test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WndWebHost,
                         ::testing::Values(HostCase{"banner", true, 0x24000F, kWebOk},
                                           HostCase{"licence", false, 0x28000C, kWebFalse}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The banner while the download runs ----------------------------------------------------

enum class Who { Banner, Licence };
enum class What { Complete, Fail };
// One event to replay on a fake view. The path is completed with the server's base address when
// the step runs.
struct Step {
    Who who;
    What what;
    const char* path;
};
// The steps run in the order given, and shown is the state expected after the last one. When
// address is false, the descriptor carries no banner.
struct BannerCase {
    const char* name;
    bool address;
    std::vector<Step> steps;
    bool shown;
};

class WndWebBanner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(WndWebBanner, BannerShowsOnlyForItsOwnExactPage) {
    const BannerCase& c = GetParam();
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    Serve(f, {.banner = c.address});
    const std::u16string banner = Url(f, "/banner.html");
    f.ClickOn(u"Btn_Install");
    // The steps may start only once the Progress page is up and the banner's fate is known: either
    // its view has been sent to the address, or, with no address, the wait has ended as failed.
    // Earlier events could arrive before the window knows which page to expect.
    ASSERT_TRUE(f.PumpUntil([&] {
        return f.wnd().GetHeight() == 396 &&
               (c.address ? Navigated(f.BannerView(), banner)
                          : f.wnd().bannerFinished.load() && f.wnd().bannerFailed.load());
    }));
    EXPECT_TRUE(f.Control(u"Lbl_IEDefault")->IsVisible()) << "the brand image first";
    for (const Step& s : c.steps) {
        FakeWebViews::Record* view = s.who == Who::Banner ? f.BannerView() : f.LicenceView();
        if (s.what == What::Complete)
            view->Complete(Url(f, s.path));
        else
            view->Fail(Url(f, s.path));
    }
    auto bannerShown = [&] { return f.Control(u"AdvertisingIE")->IsVisible(); };
    // A banner that should appear ends the wait as soon as it is visible. One that should stay
    // hidden uses up the whole limit, so that limit is much shorter.
    if (c.shown) {
        ASSERT_TRUE(f.PumpUntil(bannerShown, 5000));
        EXPECT_FALSE(f.Control(u"Lbl_IEDefault")->IsVisible());
        EXPECT_TRUE(f.BannerView()->shown);
    } else {
        EXPECT_FALSE(f.PumpUntil(bannerShown, 300));
        EXPECT_TRUE(f.Control(u"Lbl_IEDefault")->IsVisible());
        EXPECT_FALSE(f.BannerView()->shown);
    }
    if (!c.address) {
        EXPECT_EQ(f.BannerView()->navigations, (std::vector<std::u16string>{u"about:blank"}));
    }
}

// A completion counts only if it comes from the banner's own view and names the exact address. A
// failure reported by the licence view changes nothing, even with the banner's path, while a
// failure in the banner's view is final: the later completion does not bring the banner back.
INSTANTIATE_TEST_SUITE_P(
    Cases, WndWebBanner,
    ::testing::Values(
        BannerCase{"no_address", false, {}, false},
        BannerCase{"exact_page", true, {{Who::Banner, What::Complete, "/banner.html"}}, true},
        BannerCase{"redirected", true, {{Who::Banner, What::Complete, "/elsewhere.html"}}, false},
        BannerCase{"licence_error_is_not_the_banners",
                   true,
                   {{Who::Licence, What::Fail, "/banner.html"},
                    {Who::Banner, What::Complete, "/banner.html"}},
                   true},
        BannerCase{"banner_error",
                   true,
                   {{Who::Banner, What::Fail, "/banner.html"},
                    {Who::Banner, What::Complete, "/banner.html"}},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WndWeb, ABannerArrivingAfterFinishedStaysHidden) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    Serve(f, {.stallDownload = false});
    f.ClickOn(u"Btn_Install");
    // The download must be able to finish here, and a height of 316 marks the Finished page. The
    // banner's completion is held back until then, which makes it the late arrival under test.
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().GetHeight() == 316; }, 30000));
    ASSERT_TRUE(Navigated(f.BannerView(), Url(f, "/banner.html")));
    f.BannerView()->Complete(Url(f, "/banner.html"));
    EXPECT_FALSE(f.PumpUntil([&] { return f.Control(u"AdvertisingIE")->IsVisible(); }, 500));
    // Finished shows neither picture, so the late banner must not bring the brand image back
    // either.
    EXPECT_FALSE(f.Control(u"Lbl_IEDefault")->IsVisible());
    EXPECT_FALSE(f.BannerView()->shown);
}

// --- No browser that can show the licence ---------------------------------------------------

struct FallbackCase {
    const char* name;
    // False means that no view can be created. True gives a view which, with the engine off, never
    // completes its start page.
    bool browser;
    bool licenceServed;
};

class WndWebFallback : public ::testing::TestWithParam<FallbackCase> {};

// Checks both ways of lacking a usable browser, then that the window fetches the licence itself,
// shows the text or an error in its place, and opens the address when the link is clicked.
TEST_P(WndWebFallback, TheLicenceTextStandsInForTheBrowser) {
    const FallbackCase& c = GetParam();
    WndOptions o;
    o.browser = c.browser;
    o.engine = false;  // a made browser never shows its start page
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    if (c.browser) {
        ASSERT_TRUE(f.LicenceView());
        // Once this time has passed without a start page, the browser counts as unavailable.
        f.host().AdvanceTime(CWebBrowserUI::kDefaultEngineCheckMs);
        // A browser whose first page is late is kept, hidden, for a later page; the
        // text stands in meanwhile.
        EXPECT_TRUE(f.As<CWebBrowserUI>(u"LicenseIE")->IsBrowserUnavailable());
        EXPECT_TRUE(f.As<CWebBrowserUI>(u"LicenseIE")->IsBrowserKept());
        EXPECT_FALSE(f.LicenceView()->shown);
        EXPECT_TRUE(f.As<CWebBrowserUI>(u"AdvertisingIE")->IsBrowserUnavailable());
    } else {
        EXPECT_TRUE(f.webViews().views.empty());
        // One attempt for each of the two browsers, with no retry so far.
        EXPECT_EQ(f.webViews().attempts, 2);
    }
    Serve(f, {.licence = c.licenceServed});
    const std::u16string licence = Url(f, "/license.html");
    // The fallback is looked up again on each check because it may not exist yet or may have
    // changed. The link text marks the end of a fetch, since success and failure both set it,
    // while the paragraphs stay empty after a failure.
    auto* text = dynamic_cast<CScrollTextUI*>(f.As<CWebBrowserUI>(u"LicenseIE")->GetFallback());
    auto settled = [&] {
        text = dynamic_cast<CScrollTextUI*>(f.As<CWebBrowserUI>(u"LicenseIE")->GetFallback());
        return text && !text->GetLinkText().empty();
    };
    ASSERT_TRUE(f.PumpUntil(settled));
    EXPECT_TRUE(Requested(f, "/license.html"));
    if (c.licenceServed) {
        EXPECT_EQ(text->GetParagraphs(), HtmlToParagraphs(kLicencePage));
        EXPECT_EQ(text->GetLinkText(), u"Open the licence agreement in your browser: " + licence);
    } else {
        EXPECT_TRUE(text->GetParagraphs().empty());
        EXPECT_EQ(text->GetLinkText(),
                  u"The licence agreement could not be loaded from " + licence);
    }

    // The Licence page shows it in the browser's box; the link opens the address.
    f.ClickOn(u"Btn_License");
    ASSERT_EQ(f.wnd().GetHeight(), 546);
    ASSERT_TRUE(f.PumpUntil(settled)) << "a failed fetch is tried again for the Licence page";
    const Canvas frame = f.host().Capture();
    // Counts pixels with a red part below 0x80, which black and blue have and a white background
    // does not. The scan stays one pixel inside the box and covers 606 by 130, or 78780 pixels, of
    // which more than 50 must be dark.
    int dark = 0;
    for (int y = 393; y < 523; ++y)
        for (int x = 22; x < 628; ++x)
            if (((frame.At(x, y) >> 16) & 0xFF) < 0x80) ++dark;  // black text, blue link
    EXPECT_GT(dark, 50) << "text is drawn in the licence box";
    const UiRect link = text->GetLinkRect();
    ASSERT_FALSE(link.Empty());
    // The link may lie below the box's lower edge at 524, out of reach of a click, so it is tried
    // only when it is fully inside.
    if (link.bottom <= 524) {
        f.host().Click(link.left + 4, (link.top + link.bottom) / 2);
        ASSERT_EQ(f.processes().opened.size(), 1u);
        EXPECT_EQ(f.processes().opened[0].file, licence);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WndWebFallback,
                         ::testing::Values(FallbackCase{"no_browser", false, true},
                                           FallbackCase{"no_document", true, true},
                                           FallbackCase{"fetch_fails", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the fallback cases: here the start page worked, so an error on a later page
// must neither remove the view nor make the window fetch the text.
TEST(WndWeb, AFailingPageInAWorkingBrowserKeepsTheBrowser) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    Serve(f, {});
    const std::u16string licence = Url(f, "/license.html");
    ASSERT_TRUE(f.PumpUntil([&] { return Navigated(f.LicenceView(), licence); }));
    f.LicenceView()->Fail(licence, 500);
    // Gives pending timers the chance to act on the failure before the page is opened.
    f.host().AdvanceTime(10000);
    f.ClickOn(u"Btn_License");
    EXPECT_TRUE(f.LicenceView()->alive);
    EXPECT_TRUE(f.LicenceView()->shown);
    EXPECT_FALSE(f.As<CWebBrowserUI>(u"LicenseIE")->GetFallback());
    EXPECT_FALSE(Requested(f, "/license.html")) << "the browser's own error page stays";
}

// Unlike the no_address case, the descriptor does offer a banner here, but there is no view to
// load it. The wait must still end, marked as failed, so that nothing goes on waiting for a page
// that cannot come.
TEST(WndWeb, WithoutABrowserTheBrandImageStaysAndTheBannerWaitEnds) {
    WndOptions o;
    o.browser = false;
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    Serve(f, {});
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().bannerFinished.load(); }));
    EXPECT_TRUE(f.wnd().bannerFailed.load());
    EXPECT_TRUE(f.Control(u"Lbl_IEDefault")->IsVisible());
    EXPECT_FALSE(f.Control(u"AdvertisingIE")->IsVisible());
    EXPECT_FALSE(Requested(f, "/banner.html")) << "the banner is not fetched";
}

}  // namespace
}  // namespace qyx
