// The window's desktop prompts reach the ports with the window as owner and with the
// window's icon, and route the icon's messages.
#include "ui/desktop_prompts.h"

#include <gtest/gtest.h>

#include "english_texts.h"
#include "support/fakes/fake_dialogs.h"
#include "support/fakes/fake_tray.h"

namespace qyx {
namespace {

// One test takes DesktopPrompts through its message box, folder chooser and tray icon, with fakes
// that note each request. The address of a local variable serves as the window, and every request
// must carry it as owner.
TEST(DesktopPrompts, EveryPromptIsOwnedByTheWindow) {
    EnglishTexts en;
    FakeDialogs dialogs;
    FakeTray tray;
    int window = 0;
    DesktopPrompts prompts(&window, &en.lang, 101, &dialogs, &tray);

    dialogs.Answer(msgbox::kIdOk);
    EXPECT_EQ(prompts.Ask(u"text", u"Information", msgbox::kOkCancel), msgbox::kIdOk);
    dialogs.folders.push_back(u"D:\\Apps");
    EXPECT_EQ(prompts.ChooseFolder(u"pick"), u"D:\\Apps");
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].owner, &window);
    EXPECT_EQ(dialogs.folderAsks[0].owner, &window);

    // Owner and caption both match here, which is what lets the prompt find the box and close it.
    dialogs.openBoxes.push_back({&window, u"", u"Warning", 0});
    prompts.CloseWarningBox();
    EXPECT_TRUE(dialogs.openBoxes.empty());

    ASSERT_TRUE(prompts.AddTrayIcon(u"balloon", u"title"));
    EXPECT_EQ(tray.Calls()[0].data.window, &window);
    EXPECT_EQ(tray.Calls()[0].data.iconResource, 101);
    EXPECT_TRUE(prompts.UpdateTrayTip(u"tip"));
    // Releasing the left button on the icon takes it away, so the removal that follows finds
    // nothing and returns false.
    EXPECT_EQ(prompts.OnTrayMessage(101, trayev::kLButtonUp), 0);
    EXPECT_FALSE(prompts.tray().IsTrayShown());
    EXPECT_FALSE(prompts.RemoveTrayIcon());
}

}  // namespace
}  // namespace qyx
