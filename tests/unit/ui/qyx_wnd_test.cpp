// The installer window on the headless host with the real skin: set-up, pages, bottom
// line, hit test on the live control tree, language box and check boxes.
#include <gtest/gtest.h>

#include "fakes/fake_taskbar.h"
#include "ui/window_rules.h"
#include "wnd_fixture.h"

namespace qyx {
namespace {

using test::WndFixture;
using test::WndOptions;

TEST(QyxWnd, StartsOnInitialPageAndPostsPreparation) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    EXPECT_EQ(f.host().ClassName(), u"QYX");
    EXPECT_EQ(f.wnd().GetHeight(), 366);
    EXPECT_EQ(f.host().GetWindowRect().Width(), 652);
    EXPECT_EQ(f.host().GetWindowRect().Height(), 366);
    EXPECT_EQ(f.wnd().GetActionIndex(), 1);
    EXPECT_TRUE(f.Control(u"Btn_Install")->IsVisible());
    EXPECT_FALSE(f.Control(u"Btn_Run")->IsVisible());
    EXPECT_FALSE(f.Control(u"Progress_Install")->IsVisible());
    // Initial selects both boxes; the experience box reports it, so the run opts in.
    EXPECT_TRUE(f.As<CCheckBoxUI>(u"CheckBox_License")->GetCheck());
    EXPECT_TRUE(f.As<CCheckBoxUI>(u"CheckBox_JoinUserExp")->GetCheck());
    EXPECT_EQ(f.mgr().joinUserExperience, 1);
    EXPECT_EQ(f.usage().isjoinexp, 1);
    EXPECT_EQ(f.Control(u"Edit_InstallFolder")->GetText(), f.mgr().installPath);
    // Localized texts replace the skin's placeholders.
    EXPECT_EQ(f.Control(u"Btn_Install")->GetText(), u"Install  ");
    EXPECT_EQ(f.Control(u"Lbl_InstallFolder")->GetText(), u"Installation Path:");
    EXPECT_EQ(f.Control(u"Lbl_ProgressTip")->GetText(), u"Installing, please wait(0% finished.)");
    EXPECT_NE(f.Control(u"Btn_License")->GetText().find(u"Brandname License Agreement"),
              std::u16string::npos);
    EXPECT_EQ(f.Control(u"Lbl_IEDefault")->GetBkImage(), u"brandname.png");
    // No resumed download: the licence reload timer runs instead, and the window stays.
    EXPECT_EQ(f.host().PumpMessages(), 1);  // UM_PREPARE
    EXPECT_EQ(f.wnd().GetHeight(), 366);
    EXPECT_FALSE(f.wnd().GetResumeFlag());
}

TEST(QyxWnd, ResumedDownloadGoesToProgressWithoutClick) {
    WndOptions o;
    o.status = 2;
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    EXPECT_TRUE(f.wnd().GetResumeFlag());
    EXPECT_EQ(f.usage().resumedown, 1);
    EXPECT_NE(f.usage().downstart, 0);
    f.host().PumpMessages();  // UM_PREPARE, UM_DOWNLOAD
    EXPECT_EQ(f.wnd().GetHeight(), 396);
    EXPECT_EQ(f.wnd().GetActionIndex(), 2);
    EXPECT_TRUE(f.Control(u"Progress_Install")->IsVisible());
    EXPECT_FALSE(f.Control(u"Btn_Install")->IsVisible());
}

TEST(QyxWnd, BigButtonsTakeTheDescriptorsColour) {
    struct Case {
        const char16_t* skin;
        const char16_t* normal;
        const char16_t* hot;
        const char16_t* pushed;
        const char16_t* disabled;
    } const cases[] = {
        {u" Blue ", u"btn_normal_blue.png", u"btn_hot_blue.png", u"btn_pushed_blue.png",
         u"btn_disabled_blue.png"},
        {u"", u"btn_normal_green.png", u"btn_hot_green.png", u"btn_pushed_green.png",
         u"btn_disabled_green.png"},
    };
    for (const auto& c : cases) {
        WndOptions o;
        o.skin = c.skin;
        WndFixture f(o);
        ASSERT_TRUE(f.Ready());
        for (const char16_t* name : {u"Btn_Install", u"Btn_Run"}) {
            auto* b = f.As<CButtonUI>(name);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetNormalImage(), c.normal);
            EXPECT_EQ(b->GetHotImage(), c.hot);
            EXPECT_EQ(b->GetPushedImage(), c.pushed);
            EXPECT_EQ(b->GetDisabledImage(), c.disabled);
        }
        // The named images exist in the skin archive.
        ASSERT_NE(f.wnd().GetSkinArchive(), nullptr);
        EXPECT_TRUE(f.wnd().GetSkinArchive()->Read("btn_normal_blue.png").has_value());
        EXPECT_TRUE(f.wnd().GetSkinArchive()->Read("btn_normal_green.png").has_value());
    }
}

TEST(QyxWnd, BottomLineFollowsEveryHeight) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    auto* bottom = f.Control(u"Lbl_Bottom");
    struct Step {
        const char16_t* click;
        int height;
    } const steps[] = {
        {u"Btn_Modify", 502},    // Customize
        {u"Btn_DownIcon", 366},  // back to Compact
        {u"Btn_License", 546},   // Licence
        {u"Btn_License", 366},   // Compact again
        {u"Btn_RightIcon", 502},
    };
    for (const auto& s : steps) {
        f.ClickOn(s.click);
        EXPECT_EQ(f.wnd().GetHeight(), s.height);
        EXPECT_EQ(f.host().GetWindowRect().Height(), s.height);
        EXPECT_EQ(bottom->GetPos(), (UiRect{1, s.height - 1, 651, s.height}));
        EXPECT_TRUE(bottom->IsVisible());
    }
    EXPECT_EQ(f.usage().firstuiaction & 0x0060, 0x0060);
}

TEST(QyxWnd, PagesShowTheirControls) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    EXPECT_TRUE(f.Control(u"Edit_InstallFolder")->IsVisible());
    EXPECT_TRUE(f.Control(u"Btn_DownIcon")->IsVisible());
    EXPECT_FALSE(f.Control(u"Btn_RightIcon")->IsVisible());
    EXPECT_FALSE(f.Control(u"LicenseIE")->IsVisible());
    f.wnd().ShowLayout(Layout::Licence);
    EXPECT_FALSE(f.Control(u"Edit_InstallFolder")->IsVisible());
    EXPECT_TRUE(f.Control(u"Lbl_LicenseIELine")->IsVisible());
    // A page with the height the window already has changes nothing.
    f.Control(u"Lbl_LicenseIELine")->SetVisible(false);
    f.wnd().ShowLayout(Layout::Licence);
    EXPECT_FALSE(f.Control(u"Lbl_LicenseIELine")->IsVisible());
    f.wnd().ShowLayout(Layout::Progress);
    EXPECT_EQ(f.Control(u"ExtLayout")->GetBkColor(), 0xFFFFFFFFu);
    f.wnd().ShowLayout(Layout::Finished);
    EXPECT_EQ(f.wnd().GetHeight(), 316);
    EXPECT_EQ(f.wnd().GetActionIndex(), 3);
    EXPECT_TRUE(f.Control(u"Btn_Run")->IsVisible());
    EXPECT_FALSE(f.Control(u"CheckBox_SoftBoundInstall")->IsVisible());
}

TEST(QyxWnd, OnlyTheFinishedPageSaysTheProductIsInstalled) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    EXPECT_EQ(f.Control(u"Lbl_Installed")->GetText(),
              u"Brandname Sample Tool has been installed on your computer.");
    for (Layout page : {Layout::Initial, Layout::Progress, Layout::Finished}) {
        f.wnd().ShowLayout(page);
        EXPECT_EQ(f.Control(u"Lbl_Installed")->IsVisible(), page == Layout::Finished)
            << LayoutName(page);
    }
}

TEST(QyxWnd, TheWindowsEndLetsTheTaskbarObjectGoAfterItsLastUse) {
    // The entry point shuts COM down once the window is gone; the shell's object must
    // not outlive the window.
    FakeTaskbar taskbar;
    {
        WndFixture f({}, &taskbar);
        ASSERT_TRUE(f.Ready());
        f.host().Send(FakeTaskbar::kButtonCreated);
        ASSERT_FALSE(taskbar.shown.empty());
        EXPECT_EQ(taskbar.forgotAfter, -1) << "kept while the window lives";
    }
    EXPECT_EQ(taskbar.forgotAfter, static_cast<int>(taskbar.shown.size()));
}

TEST(QyxWnd, FinishedOffersTheCompanionWhenItIsToBeInstalled) {
    WndOptions o;
    o.softBound = true;
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Finished);
    EXPECT_EQ(f.wnd().GetHeight(), 375);
    EXPECT_TRUE(f.Control(u"Txt_SoftBoundTip")->IsVisible());
    EXPECT_TRUE(f.As<CCheckBoxUI>(u"CheckBox_SoftBoundInstall")->GetCheck());
}

TEST(QyxWnd, HitTestOnTheLiveTree) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    struct Case {
        int x, y, want;
    } const cases[] = {
        {300, 60, kHtCaption},   // empty white banner
        {600, 400, kHtCaption},  // grey extension area
        {40, 12, kHtCaption},    // caption logo inside the band
        {634, 14, kHtClient},    // Caption_Close
        {612, 14, kHtClient},    // Caption_Minimal
        {300, 240, kHtClient},   // Btn_Install
        {300, 440, kHtClient},   // Edit_InstallFolder
    };
    for (const auto& c : cases) EXPECT_EQ(f.host().HitTest(c.x, c.y), c.want) << c.x << "," << c.y;
}

// At 150 % the pages keep their logical heights and the window is 1.5 times as large;
// clicks and the caption band work in the window's pixels; moving to a 200 % monitor
// lays the window out again at that scale.
TEST(QyxWnd, PagesClicksAndCaptionAtTheWindowsDpi) {
    WndOptions o;
    o.dpi = 144;
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    const auto deviceCentre = [&](std::u16string_view name) {
        const UiRect r = f.Control(name)->GetDevicePos();
        return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    EXPECT_EQ(f.host().GetWindowRect().Width(), 978);
    EXPECT_EQ(f.host().GetWindowRect().Height(), 549);
    const UiPoint modify = deviceCentre(u"Btn_Modify");
    f.host().Click(modify.x, modify.y);
    EXPECT_EQ(f.wnd().GetHeight(), 502);
    EXPECT_EQ(f.host().GetWindowRect().Height(), 753);
    EXPECT_EQ(f.Control(u"Lbl_Bottom")->GetPos(), (UiRect{1, 501, 651, 502}));
    EXPECT_EQ(f.Control(u"Lbl_Bottom")->GetDevicePos().bottom, 753);
    struct Case {
        int x, y, want;
    } const cases[] = {
        {450, 90, kHtCaption},  // empty white banner
        {60, 18, kHtCaption},   // caption logo inside the band (598 x 32: 897 x 48)
        {896, 10, kHtCaption},  // the band's last column, left of the caption buttons
        {951, 21, kHtClient},   // Caption_Close
        {918, 21, kHtClient},   // Caption_Minimal
        {450, 360, kHtClient},  // Btn_Install
    };
    for (const auto& c : cases) EXPECT_EQ(f.host().HitTest(c.x, c.y), c.want) << c.x << "," << c.y;

    f.host().ChangeDpi(192);
    EXPECT_EQ(f.host().GetWindowRect().Width(), 1304);
    EXPECT_EQ(f.host().GetWindowRect().Height(), 1004);
    EXPECT_EQ(f.wnd().GetHeight(), 502);
    const UiPoint back = deviceCentre(u"Btn_DownIcon");
    f.host().Click(back.x, back.y);  // back to Compact
    EXPECT_EQ(f.wnd().GetHeight(), 366);
    EXPECT_EQ(f.host().GetWindowRect().Height(), 732);
    EXPECT_EQ(f.host().Capture().Width(), 1304);
}

// 144 dpi on a 1280 x 1024 screen whose taskbar takes 40 pixels: the Licence page (978 x
// 819) grows the centred window past the work area's bottom, so it moves up; a DPI change
// takes the suggested rectangle in one step.
TEST(QyxWnd, AGrowingWindowStaysInsideTheWorkArea) {
    WndOptions o;
    o.dpi = 144;
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    const HostRect work{0, 0, 1280, 984};
    f.host().SetWorkArea(work);
    f.host().MoveTo((1280 - 978) / 2, (1024 - 549) / 2);
    f.wnd().ShowLayout(Layout::Licence);
    const HostRect r = f.host().GetWindowRect();
    EXPECT_EQ(r.Height(), 819);
    EXPECT_EQ(r.left, (1280 - 978) / 2);
    EXPECT_EQ(r.bottom, work.bottom);
    EXPECT_GE(r.top, work.top);
    // Back to the small page: the window stays where it was moved to.
    f.wnd().ShowLayout(Layout::Compact);
    EXPECT_EQ(f.host().GetWindowRect().top, r.top);
    const int calls = f.host().WindowRectCalls();
    f.host().ChangeDpi(96);
    EXPECT_EQ(f.host().WindowRectCalls(), calls + 1);
    EXPECT_EQ(f.host().GetWindowRect().Width(), 652);
}

TEST(QyxWnd, CaptionDoubleClickIsSwallowed) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    EXPECT_EQ(f.host().Send(wm::kNcLButtonDblClk, kHtCaption, PackPoint(100, 10)), 0);
    EXPECT_EQ(f.host().GetWindowRect().Height(), 366);
    EXPECT_FALSE(f.host().IsMinimized());
}

TEST(QyxWnd, LanguageBoxKeepsOfferedLanguagesAndRecordsTheChoice) {
    struct Case {
        const char16_t* languages;
        const char16_t* selectLang;
        uint32_t lcid;
        std::vector<std::u16string> items;
        const char16_t* selected;
        bool isSelectLang;
    } const cases[] = {
        // the descriptor's order, not the skin's
        {u"Deutsch,English", u"", 0x0409, {u"Deutsch", u"English"}, u"English", false},
        {u"日本語,Français,English,Français",
         u"Français",
         0x0409,
         {u"日本語", u"Français", u"English"},
         u"Français",
         true},
        // a German system picks German
        {u"English,Deutsch", u"", 0x0407, {u"English", u"Deutsch"}, u"Deutsch", false},
        // an earlier choice that differs from the display language
        {u"English,Deutsch", u"Deutsch", 0x0409, {u"English", u"Deutsch"}, u"Deutsch", true},
        // the display language is not offered: the list's first name takes over
        {u"Deutsch,Pусский", u"", 0x0409, {u"Deutsch", u"Pусский"}, u"Deutsch", false},
        // no list keeps all eleven
        {u"", u"", 0x0409, {}, u"English", false},
    };
    for (const auto& c : cases) {
        WndOptions o;
        o.languages = c.languages;
        o.selectLang = c.selectLang;
        o.lcid = c.lcid;
        WndFixture f(o);
        ASSERT_TRUE(f.Ready());
        auto* combo = f.As<CComboUI>(u"CB_selectlang");
        ASSERT_NE(combo, nullptr);
        if (c.items.empty()) {
            EXPECT_EQ(combo->GetCount(), 11);
        } else {
            ASSERT_EQ(combo->GetCount(), static_cast<int>(c.items.size()));
            for (size_t i = 0; i < c.items.size(); ++i)
                EXPECT_EQ(combo->GetItemAt(static_cast<int>(i))->GetText(), c.items[i]);
        }
        EXPECT_EQ(combo->GetText(), c.selected);
        EXPECT_EQ(f.mgr().selectLang, c.selected);
        EXPECT_EQ(f.usage().isselectlang, c.isSelectLang)
            << std::string(c.languages, c.languages + 1);
        EXPECT_EQ(combo->GetDropBoxSize().cy, 30 * combo->GetCount());
        EXPECT_EQ(combo->GetDropBoxSize().cx, 229);
    }
}

TEST(QyxWnd, PickingALanguageRecordsItWithoutRetranslating) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    const std::u16string before = f.Control(u"Btn_Modify")->GetText();
    f.ClickOn(u"CB_selectlang");
    auto* combo = f.As<CComboUI>(u"CB_selectlang");
    ASSERT_TRUE(combo->IsDropped());
    // the list opens below the box: item 1 (Deutsch) is the second 30-pixel row
    const UiRect list = combo->GetPopupRect();
    f.host().Click(list.left + 40, list.top + 30 + 15);
    EXPECT_EQ(combo->GetText(), u"Deutsch");
    EXPECT_EQ(f.lang().GetCurrentLanguage(), u"Deutsch");
    EXPECT_EQ(f.mgr().selectLang, u"Deutsch");
    EXPECT_EQ(f.usage().selectlang, u"Deutsch");
    EXPECT_TRUE(f.usage().isselectlang);
    EXPECT_EQ(f.Control(u"Btn_Modify")->GetText(), before);
}

TEST(QyxWnd, ExperienceBoxFollowsTheUser) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    f.ClickOn(u"CheckBox_JoinUserExp");
    EXPECT_EQ(f.mgr().joinUserExperience, 0);
    EXPECT_EQ(f.usage().isjoinexp, 0);
    f.ClickOn(u"CheckBox_JoinUserExp");
    EXPECT_EQ(f.mgr().joinUserExperience, 1);
    EXPECT_EQ(f.usage().isjoinexp, 1);
}

TEST(QyxWnd, TypingReachesTheEditBoxReturnAndEscapeDoNot) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    f.ClickOn(u"Edit_InstallFolder");
    f.host().KeyDown(vk::kEnd);
    f.host().TypeText(u"x");
    f.host().KeyDown(vk::kReturn);
    f.host().KeyDown(vk::kEscape);
    EXPECT_EQ(f.Control(u"Edit_InstallFolder")->GetText(), f.mgr().installPath + u"x");
    EXPECT_FALSE(f.host().QuitRequested());
}

TEST(QyxWnd, CloseCommandsQuitAndRecordTheAction) {
    {
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.prompts().answers = {mb::kIdOk};
        f.ClickOn(u"Caption_Close");
        EXPECT_TRUE(f.host().QuitRequested());
        EXPECT_EQ(f.usage().firstuiaction & 0x0002, 0x0002);
    }
    {
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.host().Send(wm::kSysCommand, kScClose, 0);
        EXPECT_TRUE(f.host().QuitRequested());
        EXPECT_EQ(f.usage().firstuiaction & 0x0004, 0x0004);
    }
    for (bool trayAccepts : {true, false}) {
        // While the setup program runs the close command only hides the window, and
        // only with the tray icon as the way back.
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.prompts().trayAccepts = trayAccepts;
        f.wnd().ShowWindow(true);
        f.wnd().SetState(StateInstalling);
        f.host().Send(wm::kSysCommand, kScClose, 0);
        EXPECT_FALSE(f.host().QuitRequested());
        EXPECT_EQ(f.host().IsVisible(), !trayAccepts);
        EXPECT_EQ(f.prompts().trayShown, trayAccepts);
    }
}

}  // namespace
}  // namespace qyx
