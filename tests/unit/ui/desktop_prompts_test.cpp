// The window's desktop prompts: every prompt reaches the ports with the window as owner
// and the window's icon; attached to the real window, hiding to the tray adds the icon
// with the Initial balloon and the icon's messages come back to it.
#include "ui/desktop_prompts.h"

#include <gtest/gtest.h>

#include "english_texts.h"
#include "support/fakes/fake_dialogs.h"
#include "support/fakes/fake_tray.h"

#ifndef _WIN32
#include "wnd_fixture.h"
#endif

namespace qyx {
namespace {

TEST(DesktopPrompts, EveryPromptIsOwnedByTheWindow) {
    EnglishTexts en;
    FakeDialogs dialogs;
    FakeTray tray;
    int window = 0;
    DesktopPrompts prompts(&en.lang, 101, &dialogs, &tray);
    prompts.SetWindow(&window);

    dialogs.Answer(msgbox::kIdOk);
    EXPECT_EQ(prompts.Ask(u"text", u"Information", msgbox::kOkCancel), msgbox::kIdOk);
    dialogs.folders.push_back(u"D:\\Apps");
    EXPECT_EQ(prompts.ChooseFolder(u"pick"), u"D:\\Apps");
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].owner, &window);
    EXPECT_EQ(dialogs.folderAsks[0].owner, &window);

    dialogs.openBoxes.push_back({&window, u"", u"Warning", 0});
    prompts.CloseWarningBox();
    EXPECT_TRUE(dialogs.openBoxes.empty());

    ASSERT_TRUE(prompts.AddTrayIcon(u"balloon", u"title"));
    EXPECT_EQ(tray.Calls()[0].data.window, &window);
    EXPECT_EQ(tray.Calls()[0].data.iconResource, 101);
    EXPECT_TRUE(prompts.UpdateTrayTip(u"tip"));
    EXPECT_TRUE(prompts.RemoveTrayIcon());
    EXPECT_FALSE(prompts.RemoveTrayIcon());
}

#ifndef _WIN32
TEST(DesktopPrompts, AttachedWindowHidesToTheTrayAndHearsTheIcon) {
    test::WndFixture f;
    ASSERT_TRUE(f.Ready());
    FakeDialogs dialogs;
    FakeTray tray;
    DesktopPrompts prompts(&f.lang(), 101, &dialogs, &tray);
    prompts.Attach(f.wnd());

    f.ClickOn(u"Caption_Minimal");
    ASSERT_TRUE(prompts.tray().IsTrayShown());
    auto calls = tray.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data.info, u"Brandname Sample Tool is waiting......");
    EXPECT_EQ(calls[0].data.infoTitle, u"Brandname Sample Tool");
    EXPECT_EQ(calls[0].data.iconResource, 101);
    EXPECT_FALSE(f.host().IsVisible());

    // Explorer restarted: the shown icon is added again, without a new balloon.
    f.host().Send(tray.taskbarCreated);
    calls = tray.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].command, TrayCommand::Add);
    EXPECT_EQ(calls[1].data.flags, nif::kMessage | nif::kIcon | nif::kTip);
    EXPECT_EQ(calls[1].data.id, 101u);

    f.host().Send(UM_TRAY, 101, trayev::kRButtonUp);
    ASSERT_EQ(tray.menus.size(), 1u);
    EXPECT_EQ(tray.menus[0].items[0].command, ID_TRAY_EXIT);

    f.host().Send(UM_TRAY, 101, trayev::kLButtonUp);
    EXPECT_FALSE(prompts.tray().IsTrayShown());
    EXPECT_EQ(tray.log.front(), u"front:null");  // the headless host has no native handle
    // With the icon gone a new taskbar gets nothing.
    f.host().Send(tray.taskbarCreated);
    EXPECT_EQ(tray.Calls().back().command, TrayCommand::Delete);
    prompts.Detach(f.wnd());
}
#endif

}  // namespace
}  // namespace qyx
