// The window with the keyboard alone: the Tab order of each page, the focus that starts
// on the main button and follows the pages, Space and Return on buttons and boxes, the
// language combo's keys, Escape, and the focus mark drawn only once a key was pressed.
// Keys reach the click handlers, so the usage bits are those of the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "wnd_fixture.h"
#include "xml/xml_document.h"

namespace qyx {
namespace {

using test::WndFixture;

std::vector<std::u16string> TabOrder(WndFixture& f) {
    std::vector<std::u16string> names;
    for (CControlUI* c : f.wnd().GetPaintManager().GetTabStops()) names.push_back(c->GetName());
    return names;
}

std::u16string Focused(WndFixture& f) {
    CControlUI* c = f.wnd().GetPaintManager().GetFocus();
    return c ? c->GetName() : u"(none)";
}

void Tab(WndFixture& f, int times = 1, bool back = false) {
    for (int i = 0; i < times; ++i) f.host().KeyDown(vk::kTab, back ? HeadlessHost::kShift : 0);
}

// Focus on the named control by Tab presses only; false when Tab never reaches it.
bool TabTo(WndFixture& f, std::u16string_view name) {
    for (int i = 0; i < 20; ++i) {
        if (Focused(f) == name) return true;
        Tab(f);
    }
    return false;
}

TEST(QyxWndKeyboard, TabVisitsEachPageInSkinOrder) {
    struct Case {
        Layout layout;
        std::vector<std::u16string> order;
        std::u16string start;  // where the focus is once the page is shown
    } const cases[] = {
        // Caption buttons in the order they are seen; the arrows beside buttons are no
        // stops of their own.
        {Layout::Initial,
         {u"Caption_Minimal", u"Caption_Close", u"Btn_Install", u"CheckBox_License", u"Btn_License",
          u"Btn_Modify"},
         u"Btn_Install"},
        {Layout::Customize,
         {u"Caption_Minimal", u"Caption_Close", u"Btn_Install", u"CheckBox_License", u"Btn_License",
          u"Btn_Modify", u"CB_selectlang", u"Edit_InstallFolder", u"Btn_SelectFolder",
          u"CheckBox_JoinUserExp"},
         u"Btn_Install"},
        {Layout::Progress, {u"Btn_Minimal"}, u"Btn_Minimal"},
        {Layout::Finished, {u"Caption_Minimal", u"Caption_Close", u"Btn_Run"}, u"Btn_Run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(LayoutName(c.layout));
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.wnd().ShowLayout(c.layout);
        EXPECT_EQ(TabOrder(f), c.order);
        EXPECT_EQ(Focused(f), c.start);
        // Tab walks the list and wraps; Shift+Tab walks it back.
        const int n = static_cast<int>(c.order.size());
        int at = 0;
        while (c.order[static_cast<size_t>(at)] != c.start) ++at;
        Tab(f);
        EXPECT_EQ(Focused(f), c.order[static_cast<size_t>((at + 1) % n)]);
        Tab(f, 2, true);
        EXPECT_EQ(Focused(f), c.order[static_cast<size_t>((at + n - 1) % n)]);
    }
}

TEST(QyxWndKeyboard, SpaceAndReturnReachTheClickHandlers) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    auto* licence = f.As<CCheckBoxUI>(u"CheckBox_License");
    ASSERT_TRUE(TabTo(f, u"CheckBox_License"));
    f.host().KeyDown(vk::kSpace);
    EXPECT_FALSE(licence->GetCheck());
    f.host().KeyDown(vk::kReturn);  // Return on a box works it like Space
    EXPECT_TRUE(licence->GetCheck());
    f.host().KeyDown(vk::kSpace);

    // Return on Btn_Modify opens Customize and sets the same bit as its click.
    ASSERT_TRUE(TabTo(f, u"Btn_Modify"));
    f.host().KeyDown(vk::kReturn);
    EXPECT_EQ(f.wnd().GetHeight(), 502);
    EXPECT_EQ(f.usage().firstuiaction, 0x0040);

    // From the folder box, Return presses the main button: with the licence box clear
    // that is the licence question of a click on Install; OK keeps the page.
    ASSERT_TRUE(TabTo(f, u"Edit_InstallFolder"));
    f.prompts().answers = {mb::kIdOk};
    f.host().KeyDown(vk::kReturn);
    ASSERT_EQ(f.prompts().Asked().size(), 1u);
    EXPECT_EQ(f.prompts().Asked()[0].text, f.lang().GetText(u"tipmsg_licenseaccept"));
    EXPECT_EQ(f.wnd().GetHeight(), 502);

    // Space on the box again, then Return from the folder box starts the download.
    ASSERT_TRUE(TabTo(f, u"CheckBox_License"));
    f.host().KeyDown(vk::kSpace);
    std::filesystem::create_directories(f.data().Native("target"));
    f.As<CEditUI>(u"Edit_InstallFolder")->SetText(f.data().Path(u"target"));
    ASSERT_TRUE(TabTo(f, u"Edit_InstallFolder"));
    f.host().KeyDown(vk::kReturn);
    EXPECT_EQ(f.usage().firstuiaction, 0x0040 | 0x0080);
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().GetHeight() == 396; }));
    // Install went with its page: the focus is on the one button left.
    EXPECT_EQ(Focused(f), u"Btn_Minimal");
    f.wnd().finishRun();
}

TEST(QyxWndKeyboard, TheLanguageComboWorksWithArrowsAltDownReturnAndEscape) {
    WndFixture f;  // languages English, Deutsch
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    auto* combo = f.As<CComboUI>(u"CB_selectlang");
    ASSERT_TRUE(TabTo(f, u"CB_selectlang"));
    f.host().KeyDown(vk::kDown);
    EXPECT_EQ(combo->GetText(), u"Deutsch");
    EXPECT_EQ(f.mgr().selectLang, u"Deutsch");
    EXPECT_TRUE(f.usage().isselectlang);
    f.host().KeyDown(vk::kDown);  // already the last item
    EXPECT_EQ(combo->GetText(), u"Deutsch");

    f.host().KeyDown(vk::kDown, HeadlessHost::kAlt);
    EXPECT_TRUE(combo->IsDropped());
    f.host().KeyDown(vk::kUp);
    EXPECT_EQ(combo->GetHotItem(), 0);
    f.host().KeyDown(vk::kEscape);  // closes the list only: no closing question
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->GetText(), u"Deutsch");
    EXPECT_TRUE(f.prompts().Asked().empty());

    f.host().KeyDown(vk::kDown, HeadlessHost::kAlt);
    f.host().KeyDown(vk::kUp);
    f.host().KeyDown(vk::kReturn);  // takes the highlighted item, not the main button
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(f.mgr().selectLang, u"English");
    EXPECT_TRUE(f.prompts().Asked().empty());
    EXPECT_EQ(f.wnd().GetHeight(), 502);
}

TEST(QyxWndKeyboard, EscapeGoesTheCloseButtonsWay) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.prompts().answers = {mb::kIdCancel, mb::kIdOk};
    f.host().KeyDown(vk::kEscape);
    EXPECT_FALSE(f.host().QuitRequested());
    f.host().KeyDown(vk::kEscape);
    ASSERT_EQ(f.prompts().Asked().size(), 2u);
    EXPECT_EQ(f.prompts().Asked()[1].text, f.lang().GetText(u"tipmsg_close"));
    EXPECT_TRUE(f.host().QuitRequested());
    EXPECT_EQ(f.usage().firstuiaction, 0x0002);
}

TEST(QyxWndKeyboard, FocusLeavesControlsAPageHidesOrCutsOff) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    ASSERT_TRUE(TabTo(f, u"CheckBox_JoinUserExp"));
    f.wnd().ShowLayout(Layout::Compact);  // hides the box
    EXPECT_EQ(Focused(f), u"Btn_Install");
    f.wnd().ShowLayout(Layout::Customize);
    ASSERT_TRUE(TabTo(f, u"Edit_InstallFolder"));
    ASSERT_TRUE(TabTo(f, u"Btn_Modify"));
    f.host().KeyDown(vk::kReturn);  // back to Compact, which cuts the folder box off
    EXPECT_EQ(f.wnd().GetHeight(), 366);
    EXPECT_EQ(Focused(f), u"Btn_Modify");
    f.wnd().ShowLayout(Layout::Customize);
    ASSERT_TRUE(TabTo(f, u"Edit_InstallFolder"));
    f.wnd().ShowLayout(Layout::Compact);
    EXPECT_EQ(Focused(f), u"Btn_Install");
}

TEST(QyxWndKeyboard, TheFocusMarkAppearsWithTheFirstKeyOnEveryStop) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    CPaintManagerUI& pm = f.wnd().GetPaintManager();
    const Canvas mouseOnly = f.host().Capture();
    EXPECT_FALSE(pm.IsFocusMarkShown());
    for (Layout layout : {Layout::Initial, Layout::Customize, Layout::Progress, Layout::Finished}) {
        f.wnd().ShowLayout(layout);
        for (size_t i = 0; i < pm.GetTabStops().size(); ++i) {
            Tab(f);
            CControlUI* c = pm.GetFocus();
            ASSERT_NE(c, nullptr);
            SCOPED_TRACE(std::string(LayoutName(layout)) + " " + Utf16ToUtf8(c->GetName()));
            const Canvas frame = f.host().Capture();
            const UiRect m = CPaintManagerUI::FocusMarkRect(*c);
            const int y = std::clamp((m.top + m.bottom) / 2, 0, frame.Height() - 1);
            // light outer pixel, then the dark ring, left and right
            EXPECT_EQ(frame.At(m.left, y), 0xFFFFFFFFu);
            EXPECT_EQ(frame.At(m.left + 1, y), 0xFF1F1F1Fu);
            EXPECT_EQ(frame.At(m.right - 2, y), 0xFF1F1F1Fu);
        }
    }
    // The page the mouse user saw had no mark at all.
    f.wnd().ShowLayout(Layout::Initial);
    pm.ShowFocusMark(false);
    const Canvas again = f.host().Capture();
    ASSERT_EQ(again.Height(), mouseOnly.Height());
    int differing = 0;
    for (int y = 0; y < again.Height(); ++y)
        for (int x = 0; x < again.Width(); ++x) differing += again.At(x, y) != mouseOnly.At(x, y);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace qyx
