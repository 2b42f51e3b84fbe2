// The kit's browser control over the fake WebView port: the view follows the control's
// place and visibility, creation at once or at the first navigation, the engine check
// that gives up on a browser without documents, the events passed to the handler, and
// the stand-in drawn and driven in the browser's place. Then the scrollable text that
// serves as that stand-in: wheel, keys, scroll bar and link.
#include <gtest/gtest.h>

#include "fakes/fake_web_view.h"
#include "ui/kit/accessible.h"
#include "ui/kit/headless_host.h"
#include "ui/kit/scroll_text.h"
#include "ui/kit/window_impl_base.h"
#include "uikit/zip_writer.h"

namespace qyx {
namespace {

const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200">
  <Font name="微软雅黑" size="12"/>
  <VerticalLayout name="Root" bkcolor="#FFFFFFFF">
    <WebBrowser name="Now" float="true" pos="10,20,210,120" visible="false"
                clsid="{8856F961-340A-11D0-A96B-00C04FD705A2}" delaycreate="false"/>
    <WebBrowser name="Later" float="true" pos="0,150,100,190"
                clsid="{8856F961-340A-11D0-A96B-00C04FD705A2}"/>
  </VerticalLayout>
</Window>)";

class Window : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYX"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
};

struct Handler : CWebBrowserEventHandler {
    void NavigateComplete2(CWebBrowserUI* b, std::u16string_view url) override {
        log.push_back(b->GetName() + u" complete " + std::u16string(url));
    }
    void NavigateError(CWebBrowserUI* b, std::u16string_view url, int status, bool&) override {
        log.push_back(b->GetName() + u" error " + std::u16string(url) + u" " +
                      (status == 404 ? u"404" : u"?"));
    }
    void NavigateUnavailable(CWebBrowserUI* b, std::u16string_view url) override {
        log.push_back(b->GetName() + u" unavailable " + std::u16string(url));
    }
    std::vector<std::u16string> log;
};

class KitBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ZipWriter zip;
        zip.Add("skin.xml", kSkin, true);
        archive_ = zip.Finish();
        window_.SetResourceResolver(
            [this](std::u16string_view type, int id) -> std::optional<std::string> {
                if (type == u"ZIPRES" && id == 102) return archive_;
                return std::nullopt;
            });
        ASSERT_TRUE(window_.Create(&host_, u"Browser test"));
        now_ = Find<CWebBrowserUI>(u"Now");
        later_ = Find<CWebBrowserUI>(u"Later");
        ASSERT_TRUE(now_ && later_);
        now_->SetWebBrowserEventHandler(&handler_);
        later_->SetWebBrowserEventHandler(&handler_);
    }
    template <typename T>
    T* Find(std::u16string_view name) {
        return dynamic_cast<T*>(window_.GetPaintManager().FindControl(name));
    }
    // A stand-in with text in a known colour, placed by the browser.
    CScrollTextUI* GiveStandIn(CWebBrowserUI* browser) {
        auto* text = new CScrollTextUI;
        text->SetBkColor(0xFF00FF00u);
        browser->SetFallback(text);
        return text;
    }

    std::string archive_;
    HeadlessHost host_;
    Window window_;
    FakeWebViews views_;
    Handler handler_;
    CWebBrowserUI* now_ = nullptr;
    CWebBrowserUI* later_ = nullptr;
};

TEST_F(KitBrowser, TheViewFollowsThePlaceAndTheVisibilityOfTheControl) {
    now_->SetWebViews(&views_);
    ASSERT_EQ(views_.views.size(), 1u) << "created at once";
    FakeWebViews::Record& v = views_.At(0);
    EXPECT_EQ(v.classId, u"{8856F961-340A-11D0-A96B-00C04FD705A2}");
    EXPECT_EQ(v.rect.left, 10);
    EXPECT_EQ(v.rect.top, 20);
    EXPECT_EQ(v.rect.right, 210);
    EXPECT_EQ(v.rect.bottom, 120);
    EXPECT_FALSE(v.shown) << "a hidden control keeps its view hidden";

    now_->SetVisible(true);
    EXPECT_TRUE(v.shown);
    now_->SetPos({20, 30, 120, 90});
    EXPECT_EQ(v.rect.left, 20);
    EXPECT_EQ(v.rect.bottom, 90);
    now_->SetVisible(false);
    EXPECT_FALSE(v.shown);
    now_->Navigate2(u"http://example.test/a");
    now_->Refresh();
    EXPECT_EQ(v.calls,
              (std::vector<std::u16string>{u"show", u"rect", u"hide",
                                           u"navigate:http://example.test/a", u"refresh"}));

    later_->SetWebViews(&views_);
    EXPECT_EQ(views_.views.size(), 1u) << "a delayed browser waits for its first page";
    later_->SetHomePage(u"http://example.test/home");
    later_->NavigateHomePage();
    ASSERT_EQ(views_.views.size(), 2u);
    EXPECT_EQ(views_.At(1).navigations, (std::vector<std::u16string>{u"http://example.test/home"}));
    EXPECT_TRUE(views_.At(1).shown) << "a visible control shows its view";
}

TEST_F(KitBrowser, EventsAndHostQuestionsReachTheHandler) {
    now_->SetWebViews(&views_);
    FakeWebViews::Record& v = views_.At(0);
    v.Complete(u"about:blank");
    v.Fail(u"http://example.test/x", 404);
    EXPECT_EQ(handler_.log, (std::vector<std::u16string>{u"Now complete about:blank",
                                                         u"Now error http://example.test/x 404"}));
    // The kit's defaults: the browser's own host information, no context menu.
    WebHostInfo info;
    EXPECT_EQ(v.HostInfo(info), kWebNotImpl);
    EXPECT_EQ(v.ContextMenu(), kWebOk);
    EXPECT_TRUE(now_->IsEngineConfirmed());
}

// How the control decides that its browser cannot show documents.
struct EngineCase {
    const char* name;
    bool refuse;        // no browser can be made
    bool firstArrives;  // the start page completes
    bool firstFails;    // or reports an error
    uint32_t waitMs;    // virtual time after the start page
    bool unavailable;   // the stand-in shows the pages
    bool kept;          // the browser is kept behind it for a later page
};

class KitBrowserEngine : public KitBrowser, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(KitBrowserEngine, GivesUpOnlyOnABrowserWithoutDocuments) {
    const EngineCase& c = GetParam();
    views_.refuse = c.refuse;
    now_->SetWebViews(&views_);
    now_->Navigate2(u"about:blank");
    if (c.firstArrives) views_.At(0).Complete(u"about:blank");
    if (c.firstFails) views_.At(0).Fail(u"about:blank");
    now_->Navigate2(u"http://example.test/page");
    host_.AdvanceTime(c.waitMs);
    EXPECT_EQ(now_->IsBrowserUnavailable(), c.unavailable);
    EXPECT_EQ(now_->HasBrowser(), !c.unavailable);
    EXPECT_EQ(now_->IsBrowserKept(), c.kept);
    if (!c.refuse) {
        EXPECT_EQ(views_.At(0).alive, !c.unavailable || c.kept) << "a useless browser is released";
        EXPECT_EQ(views_.At(0).shown, false) << "hidden: the control is";
    }

    handler_.log.clear();
    now_->Refresh();
    now_->Navigate2(u"http://example.test/next");
    if (c.unavailable) {
        EXPECT_EQ(handler_.log,
                  (std::vector<std::u16string>{u"Now unavailable http://example.test/page",
                                               u"Now unavailable http://example.test/next"}));
    } else {
        EXPECT_TRUE(handler_.log.empty());
    }
    if (!c.unavailable || c.kept) {
        EXPECT_EQ(views_.At(0).navigations.back(), u"http://example.test/next");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KitBrowserEngine,
    ::testing::Values(EngineCase{"works", false, true, false, 10000, false, false},
                      EngineCase{"still_waiting", false, false, false,
                                 CWebBrowserUI::kDefaultEngineCheckMs - 10, false, false},
                      EngineCase{"slow_first_page", false, false, false,
                                 CWebBrowserUI::kDefaultEngineCheckMs, true, true},
                      EngineCase{"start_page_fails", false, false, true, 1, true, false},
                      EngineCase{"no_browser", true, false, false, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A first page slower than the engine check: the stand-in shows the page meanwhile, and
// when the kept browser's page arrives after all, the browser takes its place again.
TEST_F(KitBrowser, ASlowBrowserComesBackWhenItsPageArrives) {
    now_->SetWebViews(&views_);
    CScrollTextUI* text = GiveStandIn(now_);
    now_->SetVisible(true);
    now_->Navigate2(u"http://example.test/licence");
    host_.AdvanceTime(CWebBrowserUI::kDefaultEngineCheckMs);
    ASSERT_TRUE(now_->IsBrowserUnavailable());
    EXPECT_FALSE(views_.At(0).shown);
    EXPECT_EQ(host_.Capture().At(100, 60) | 0xFF000000u, 0xFF00FF00u) << "the stand-in shows";
    EXPECT_EQ(now_->GetParts(), std::vector<CControlUI*>{text});
    views_.At(0).Complete(u"http://example.test/licence");
    EXPECT_TRUE(now_->IsEngineConfirmed());
    EXPECT_TRUE(now_->HasBrowser());
    EXPECT_TRUE(views_.At(0).shown) << "the browser is back in its place";
    EXPECT_TRUE(now_->GetParts().empty()) << "the stand-in is gone for Tab and readers";
    handler_.log.clear();
    now_->Navigate2(u"http://example.test/next");
    EXPECT_TRUE(handler_.log.empty()) << "pages go to the browser alone";
    EXPECT_EQ(views_.At(0).navigations.back(), u"http://example.test/next");
}

// Pages grow with the window: the view's zoom follows the DPI, and each new document
// is given it again (a browser starts every document at 100 %).
TEST_F(KitBrowser, TheViewGetsTheWindowsScale) {
    now_->SetWebViews(&views_);
    FakeWebViews::Record& v = views_.At(0);
    EXPECT_EQ(v.zoom, 100);
    host_.ChangeDpi(144);
    EXPECT_EQ(v.zoom, 150);
    EXPECT_EQ(v.rect.right, 315) << "placed at the new scale too";
    v.zoom = 100;  // what the browser does with a new document
    v.Complete(u"http://example.test/page");
    EXPECT_EQ(v.zoom, 150);
}

TEST_F(KitBrowser, TheStandInTakesThePlaceOfAnUnavailableBrowser) {
    views_.refuse = true;
    now_->SetWebViews(&views_);
    CScrollTextUI* text = GiveStandIn(now_);
    text->SetParagraphs({u"one", u"two"});
    EXPECT_EQ(host_.Capture().At(50, 50) | 0xFF000000u, 0xFFFFFFFFu) << "hidden: not drawn";
    now_->SetVisible(true);
    EXPECT_EQ(text->GetPos(), now_->GetPos());
    EXPECT_EQ(host_.Capture().At(200, 110) | 0xFF000000u, 0xFF00FF00u);
    // Mouse and keys given to the browser reach it.
    text->SetParagraphs(std::vector<std::u16string>(40, u"line"));
    host_.Click(100, 60);
    host_.KeyDown(0x23);  // End
    EXPECT_EQ(text->GetScrollPos(), text->GetScrollRange());
    EXPECT_GT(text->GetScrollRange(), 0);
}

// The stand-in of a browser without documents is for everyone: Tab reaches the text
// (its keys scroll it) and then its link, which Return follows; a screen reader sees a
// read-only text holding all of it and a link.
TEST_F(KitBrowser, TheStandInAndItsLinkAreTabStopsAndReaderItems) {
    views_.refuse = true;
    now_->SetWebViews(&views_);
    CScrollTextUI* text = GiveStandIn(now_);
    text->SetToolTip(u"Licence agreement");
    text->SetParagraphs(std::vector<std::u16string>(40, u"line"));
    int opened = 0;
    text->SetLink(u"Open it {in} your browser", [&] { ++opened; });
    now_->SetVisible(true);
    host_.Capture();  // laid out
    CPaintManagerUI& pm = window_.GetPaintManager();
    const std::vector<CControlUI*> stops = pm.GetTabStops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], text);
    CControlUI* link = stops[1];

    host_.KeyDown(vk::kTab);
    EXPECT_EQ(pm.GetFocus(), text);
    host_.KeyDown(0x22);  // Page Down
    EXPECT_GT(text->GetScrollPos(), 0);
    host_.KeyDown(0x23);  // End
    EXPECT_EQ(text->GetScrollPos(), text->GetScrollRange());
    host_.KeyDown(vk::kTab);
    EXPECT_EQ(pm.GetFocus(), link);
    EXPECT_FALSE(link->GetPos().Empty()) << "on the link line, for the focus mark";
    host_.KeyDown(vk::kReturn);
    host_.KeyDown(vk::kSpace);
    EXPECT_EQ(opened, 2);

    const AccessibleTree& tree = window_.GetAccessibleTree();
    const int textId = tree.ChildIdOf(text), linkId = tree.ChildIdOf(link);
    ASSERT_GT(textId, 0);
    EXPECT_EQ(linkId, textId + 1);
    AccessibleItem item;
    ASSERT_TRUE(window_.GetAccessibleTree().Item(textId, item));
    EXPECT_EQ(item.role, AccessibleRole::EditableText);
    EXPECT_EQ(item.name, u"Licence agreement");
    EXPECT_TRUE(item.state & accstate::kReadOnly);
    EXPECT_TRUE(item.state & accstate::kFocusable);
    EXPECT_EQ(item.value.size(), 40 * 4 + 39 * 2u) << "every paragraph, one a line";
    ASSERT_TRUE(window_.GetAccessibleTree().Item(linkId, item));
    EXPECT_EQ(item.role, AccessibleRole::Link);
    EXPECT_EQ(item.name, u"Open it in your browser");
    EXPECT_TRUE(item.state & accstate::kFocused);

    // No link, no second stop.
    text->SetLink({}, nullptr);
    EXPECT_EQ(pm.GetTabStops().size(), 1u);
}

// --- The scrollable text -----------------------------------------------------------------

class KitScrollText : public KitBrowser {
  protected:
    void SetUp() override {
        KitBrowser::SetUp();
        text_ = new CScrollTextUI;
        text_->SetName(u"Text");
        text_->SetFloat(true);
        auto* root = Find<CContainerUI>(u"Root");
        root->Add(text_);
        text_->SetPos({10, 20, 210, 120});
        std::vector<std::u16string> paragraphs;
        for (int i = 0; i < 30; ++i)
            paragraphs.push_back(u"Paragraph " + std::u16string(1, u'A' + i % 26) +
                                 u" of the agreement, long enough to wrap onto a second line.");
        text_->SetParagraphs(paragraphs);
        text_->SetLink(u"Open it in your browser", [this] { ++opened_; });
    }
    void Wheel(int notches) {
        host_.MouseMove(100, 60);
        host_.Send(wm::kMouseWheel,
                   static_cast<uintptr_t>(static_cast<uint16_t>(-120 * notches)) << 16,
                   PackPoint(100, 60));
    }
    CScrollTextUI* text_ = nullptr;
    int opened_ = 0;
};

TEST_F(KitScrollText, WheelKeysAndScrollBarMoveTheText) {
    const int line = text_->LineHeight();
    const int range = text_->GetScrollRange();
    ASSERT_GT(text_->GetLineCount(), 30) << "paragraphs wrap to the box";
    ASSERT_GT(range, 10 * line);
    const Canvas top = host_.Capture();

    Wheel(1);
    EXPECT_EQ(text_->GetScrollPos(), CScrollTextUI::kWheelLines * line);
    Wheel(-5);
    EXPECT_EQ(text_->GetScrollPos(), 0) << "never above the top";

    host_.Click(100, 60);  // focus
    host_.KeyDown(0x22);   // Page Down
    const int page = text_->GetScrollPos();
    EXPECT_GT(page, 3 * line);
    host_.KeyDown(0x28);  // Down
    EXPECT_EQ(text_->GetScrollPos(), page + line);
    host_.KeyDown(0x23);  // End
    EXPECT_EQ(text_->GetScrollPos(), range);
    host_.KeyDown(0x22);
    EXPECT_EQ(text_->GetScrollPos(), range) << "never below the end";
    host_.KeyDown(0x24);  // Home
    EXPECT_EQ(text_->GetScrollPos(), 0);

    // Dragging the thumb to the bottom of the track, then a click on the track above it.
    const UiRect thumb = text_->GetThumbRect();
    ASSERT_FALSE(thumb.Empty());
    host_.MouseDown((thumb.left + thumb.right) / 2, thumb.top + 2);
    host_.MouseMove((thumb.left + thumb.right) / 2, 119 + 2);
    host_.MouseUp((thumb.left + thumb.right) / 2, 119 + 2);
    EXPECT_EQ(text_->GetScrollPos(), range);
    host_.Click((thumb.left + thumb.right) / 2, 22);
    EXPECT_EQ(text_->GetScrollPos(), range - page);

    // What is drawn moves with the text.
    text_->SetScrollPos(0);
    const Canvas again = host_.Capture();
    text_->SetScrollPos(line * 2);
    const Canvas moved = host_.Capture();
    int same = 0, differ = 0;
    for (int y = 25; y < 115; ++y)
        for (int x = 15; x < 195; ++x) {
            if (again.At(x, y) != moved.At(x, y)) ++differ;
            if (top.At(x, y) == again.At(x, y)) ++same;
        }
    EXPECT_EQ(same, 90 * 180) << "the top looks the same every time";
    EXPECT_GT(differ, 100);
}

TEST_F(KitScrollText, TheLinkLineRunsItsAction) {
    host_.Click(100, 60);
    host_.KeyDown(0x23);  // End: the link line is the last one
    const UiRect link = text_->GetLinkRect();
    ASSERT_FALSE(link.Empty());
    ASSERT_LE(link.bottom, 120);
    host_.Click(link.left + 5, (link.top + link.bottom) / 2);
    EXPECT_EQ(opened_, 1);
    host_.Click(link.left + 5, link.top - 20);  // the text above it
    EXPECT_EQ(opened_, 1);
}

}  // namespace
}  // namespace qyx
