// The tray icon over a scripted shell: the record each command carries, the rules for
// showing, updating and removing, the mouse messages, and the balloon and tip texts.
#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <thread>

#include "english_texts.h"
#include "support/fakes/fake_tray.h"
#include "ui/window_messages.h"

namespace qyx {
namespace {

// Runs CTrayIconImpl against a fake shell that records each command with its data, so a test sets
// how the shell answers, calls the icon, then reads the record back. Whether the icon is shown is
// the state that ties the calls together: it decides if an add is sent as Add or Modify, and if a
// tip update or a removal reaches the shell at all. Mouse messages enter through onTrayNotify and
// end in a restored window, a menu or nothing. The balloon texts are checked apart from the shell,
// on TrayTexts filled from the loaded language.
struct TrayFixture : ::testing::Test {
    EnglishTexts en;
    FakeTray tray;
    // Declared after tray so that it is destroyed first: its destructor may still send a Delete
    // through the pointer.
    CTrayIconImpl icon{&tray};
    // Only the address matters; it serves as an opaque window handle that the records and the menu
    // must hand back.
    int window = 0;
    TrayFixture() { icon.AttachTray(&window, &en.lang); }
};

TEST_F(TrayFixture, AddCarriesTheBalloonRecord) {
    ASSERT_TRUE(icon.addTrayIcon(101, u"balloon", u"title"));
    EXPECT_TRUE(icon.IsTrayShown());
    auto calls = tray.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const TrayIconData& d = calls[0].data;
    EXPECT_EQ(calls[0].command, TrayCommand::Add);
    EXPECT_EQ(d.window, &window);
    EXPECT_EQ(d.id, 101u);
    EXPECT_EQ(d.iconResource, 101);
    EXPECT_EQ(d.flags, 0x17u);
    EXPECT_EQ(d.callbackMessage, UM_TRAY);
    EXPECT_EQ(d.timeoutMs, 1000u);
    EXPECT_EQ(d.infoFlags, 0x10u);
    EXPECT_EQ(d.info, u"balloon");
    EXPECT_EQ(d.infoTitle, u"title");
    EXPECT_EQ(d.tip, u"");
}

// The second add finds the icon shown and becomes a Modify with the same 0x17 flags, so the new
// balloon text goes out with it. One removal is then enough.
TEST_F(TrayFixture, AddingAgainChangesTheIconItHas) {
    ASSERT_TRUE(icon.addTrayIcon(101, u"first", u"t"));
    ASSERT_TRUE(icon.addTrayIcon(101, u"second", u"t"));
    auto calls = tray.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].command, TrayCommand::Modify);
    EXPECT_EQ(calls[1].data.flags, 0x17u);
    EXPECT_EQ(calls[1].data.info, u"second");
    EXPECT_TRUE(icon.removeTrayIcon());
    EXPECT_FALSE(tray.iconPresent);
}

TEST_F(TrayFixture, RefusedAddLeavesNothingToUpdateOrRemove) {
    tray.acceptAdd = false;
    EXPECT_FALSE(icon.addTrayIcon(101, u"b", u"t"));
    EXPECT_FALSE(icon.IsTrayShown());
    EXPECT_FALSE(icon.updateTrayTip(u"tip"));
    EXPECT_FALSE(icon.removeTrayIcon());
    // The one call is the refused Add; the tip update and the removal after it returned false
    // without reaching the shell.
    EXPECT_EQ(tray.Calls().size(), 1u);
}

TEST_F(TrayFixture, TextsAreCutToTheShellFields) {
    const std::u16string longText(400, u'x');
    ASSERT_TRUE(icon.addTrayIcon(101, longText, longText));
    ASSERT_TRUE(icon.updateTrayTip(longText));
    auto calls = tray.Calls();
    // Each limit is one below a field size of 256, 64 or 128 UTF-16 units, which leaves room for
    // the terminator.
    EXPECT_EQ(calls[0].data.info.size(), 255u);
    EXPECT_EQ(calls[0].data.infoTitle.size(), 63u);
    EXPECT_EQ(calls[1].data.tip.size(), 127u);
}

TEST_F(TrayFixture, TipUpdatesOnlyAShownIconAndRaisesNoNewBalloon) {
    EXPECT_FALSE(icon.updateTrayTip(u"early"));
    EXPECT_TRUE(tray.Calls().empty());
    ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
    EXPECT_FALSE(icon.updateTrayTip(nullptr));
    ASSERT_TRUE(icon.updateTrayTip(u"40%"));
    auto calls = tray.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].command, TrayCommand::Modify);
    // 0x07 is the add's 0x17 without bit 0x10, the difference between a tip change and a record
    // with a balloon.
    EXPECT_EQ(calls[1].data.flags, 0x07u);
    EXPECT_EQ(calls[1].data.tip, u"40%");
    // Hidden again later: the icon comes back with the last progress tip.
    ASSERT_TRUE(icon.removeTrayIcon());
    ASSERT_TRUE(icon.addTrayIcon(101, u"b2", u"t"));
    EXPECT_EQ(tray.Calls().back().data.tip, u"40%");
}

TEST_F(TrayFixture, RemoveDeletesOnceAndTheDestructorCleansUp) {
    ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
    EXPECT_TRUE(icon.removeTrayIcon());
    EXPECT_FALSE(icon.removeTrayIcon());
    auto calls = tray.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].command, TrayCommand::Delete);
    EXPECT_EQ(calls[1].data.flags, 0u);
    EXPECT_EQ(calls[1].data.id, 101u);

    FakeTray other;
    {
        // Not removed by hand, so the Delete that clears the fake must come from the destructor.
        CTrayIconImpl scoped(&other);
        ASSERT_TRUE(scoped.addTrayIcon(101, u"b", u"t"));
    }
    EXPECT_FALSE(other.iconPresent);
}

// The window thread and a worker's error question may remove the icon at once.
TEST_F(TrayFixture, ConcurrentRemovesDeleteOnce) {
    // Either thread may win, so both results are ignored and the commands are counted instead. The
    // join before the next add means each round starts with no icon; a second Delete in a round
    // would push the total past 50.
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
        std::thread worker([&] { icon.removeTrayIcon(); });
        icon.removeTrayIcon();
        worker.join();
    }
    size_t deletes = 0;
    for (const auto& c : tray.Calls()) deletes += c.command == TrayCommand::Delete;
    EXPECT_EQ(deletes, 50u);
}

TEST_F(TrayFixture, MouseMessages) {
    struct Case {
        uintptr_t wParam;
        uint32_t lParam;
        bool bringsBack;
        bool opensMenu;
    } cases[] = {
        {101, 0x0202, true, false},   // left button up
        {101, 0x0203, true, false},   // left double click
        {101, 0x0206, true, false},   // right double click
        {101, 0x0405, true, false},   // balloon clicked
        {101, 0x0205, false, true},   // right button up
        {101, 0x0200, false, false},  // mouse move
        {101, 0x0201, false, false},  // left button down
        {102, 0x0202, false, false},  // another icon's message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wParam << " " << std::hex << c.lParam);
        tray.log.clear();
        tray.menus.clear();
        tray.calls.clear();
        ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
        EXPECT_EQ(icon.onTrayNotify(c.wParam, c.lParam), 0);
        EXPECT_EQ(!tray.log.empty(), c.bringsBack);
        // Bringing the window back also drops the icon, while the menu and the ignored messages
        // leave it shown.
        EXPECT_EQ(icon.IsTrayShown(), !c.bringsBack);
        EXPECT_EQ(tray.menus.size(), c.opensMenu ? 1u : 0u);
        // Returns false where the click already dropped the icon; otherwise it resets the state so
        // the next case begins with an Add.
        icon.removeTrayIcon();
    }
}

TEST_F(TrayFixture, ClickRestoresTheWindowCentredThenDropsTheIcon) {
    tray.screen = {1920, 1080};
    tray.window = {500, 366};
    ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
    icon.onTrayNotify(101, trayev::kLButtonUp);
    EXPECT_EQ(tray.log,
              (std::vector<std::u16string>{u"front:window", u"move:window", u"activate:window"}));
    ASSERT_EQ(tray.moves.size(), 1u);
    // Centred: (1920 - 500) / 2 = 710 and (1080 - 366) / 2 = 357.
    EXPECT_EQ(tray.moves[0].x, 710);
    EXPECT_EQ(tray.moves[0].y, 357);
    EXPECT_EQ(tray.Calls().back().command, TrayCommand::Delete);

    // Taller than the screen: shown but not moved off its top edge.
    tray.log.clear();
    tray.moves.clear();
    // The window is still 500 by 366, so centring would give y = (300 - 366) / 2 = -33.
    tray.screen = {800, 300};
    ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
    icon.onTrayNotify(101, trayev::kBalloonUserClick);
    EXPECT_TRUE(tray.moves.empty());
    EXPECT_EQ(tray.log, (std::vector<std::u16string>{u"front:window", u"activate:window"}));
}

TEST_F(TrayFixture, RightClickOpensTheExitMenuAtTheCursor) {
    tray.cursor = {1800, 1050};
    ASSERT_TRUE(icon.addTrayIcon(101, u"b", u"t"));
    icon.onTrayNotify(101, trayev::kRButtonUp);
    ASSERT_EQ(tray.menus.size(), 1u);
    const FakeTray::Menu& m = tray.menus[0];
    EXPECT_EQ(m.window, &window);
    EXPECT_EQ(m.at.x, 1800);
    EXPECT_EQ(m.at.y, 1050);
    ASSERT_EQ(m.items.size(), 1u);
    EXPECT_EQ(m.items[0].command, ID_TRAY_EXIT);
    EXPECT_EQ(m.items[0].text, u"Exit");
    EXPECT_TRUE(icon.IsTrayShown());
}

TEST(TrayTexts, BalloonFollowsTheWindowState) {
    EnglishTexts en;
    ASSERT_TRUE(en.loaded);
    TrayTexts t{en.lang.GetText(u"TrayIconTip1"), en.lang.GetText(u"TrayIconTip2"),
                en.lang.GetText(u"TrayIconTip3"), u"Brandname", u"Sample Tool"};
    EXPECT_EQ(t.BalloonTitle(), u"Brandname Sample Tool");
    struct Case {
        int32_t state;
        unsigned percent;
        const char16_t* balloon;
    } cases[] = {
        {StateInitial, 0, u"Brandname Sample Tool is waiting......"},
        {StateDownloading, 40, u"Brandname Sample Tool is still installing,40% finished."},
        {StateDownloaded, 70, u"Brandname Sample Tool is still installing,70% finished."},
        {StateInstalling, 98, u"Brandname Sample Tool is still installing,98% finished."},
        {StateFinished, 98,
         u"Brandname Sample Tool download is finished,please start to experience products."},
    };
    // The percentage appears only in the still-installing text; Finished is passed 98 and must not
    // show it.
    for (const Case& c : cases) EXPECT_EQ(t.Balloon(c.state, c.percent), c.balloon) << c.state;
    EXPECT_EQ(t.ProgressTip(7), u"Brandname Sample Tool is still installing,7% finished.");
}

}  // namespace
}  // namespace qyx
