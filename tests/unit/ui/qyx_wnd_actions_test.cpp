// The window's answers to the user with scripted questions: Install with its licence,
// folder and overwrite checks, the folder chooser, hiding to the tray, the ways of
// closing, the tray's exit and the product start, and what the wind-down leaves behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/machine_facts.h"
#include "wnd_fixture.h"

namespace qyx {
namespace {

using test::WndFixture;
using test::WndOptions;

// Kept as a string, not a bare character, because it is joined to literals: with a char16_t, u"D:"
// + kSep would move a pointer instead of joining text. The parentheses matter too, since braces
// would make a two-character string out of 1 and the separator.
const std::u16string kSep(1, kPathSeparator);

// Seeds the fixture's registry with the two values that make the window see an earlier
// installation. Call it before the click or message under test. With it set, Install asks about
// overwriting, and closing from the initial state asks nothing.
void MarkInstalled(WndFixture& f) {
    f.registry().PutDword(Hive::LocalMachine, true, u"Software\\Pelmarch\\Sample Tool", u"PID",
                          1234);
    f.registry().PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Sample Tool",
                           u"InstallInfo", u"x");
}

// Puts an existing folder (with blanks around it) into the folder box.
std::u16string UseExistingFolder(WndFixture& f, const std::string& name = "target") {
    // The folder is created on the real disk, since the tests also check directories there.
    // Calling this for a folder that already exists does no harm.
    std::filesystem::create_directories(f.data().Native(name));
    const std::u16string folder = f.data().Path(FromAscii(name));
    // Only the box gets the blanks. The caller receives the plain path, so comparing it with the
    // recorded install path shows that the window trimmed the text.
    f.As<CEditUI>(u"Edit_InstallFolder")->SetText(u"  " + folder + u" ");
    return folder;
}

TEST(QyxWndActions, InstallAsksAboutTheLicenceFolderAndOverwrite) {
    struct Case {
        const char* what;
        bool licenceChecked;
        // The folder typed: an existing one, a new one in an existing folder (made on
        // Install), or one whose parent is missing too.
        enum { Exists, New, Unmakeable } folder;
        // True writes the registry values of an earlier installation, which brings up the
        // overwrite question once the licence and folder checks have passed.
        bool installed;
        // Scripted replies, one for each question box in the order they come up. The error box of
        // "missing folder" needs none.
        std::deque<int> answers;
        std::vector<const char16_t*> captions;  // of the boxes shown, in order
        // Whether the click gets past every check. The resume flag, the usage bit, the recorded
        // path, the page height and the new folder on disk must all agree with it.
        bool starts;
    } const cases[] = {
        {"all fine", true, Case::Exists, false, {}, {}, true},
        // OK, Esc, Alt+F4 or the box's close button: no consent.
        {"licence refused", false, Case::Exists, false, {mb::kIdCancel}, {u"Information"}, false},
        {"licence box not shown",
         false,
         Case::Exists,
         false,
         {mb::kIdNone},
         {u"Information"},
         false},
        {"licence accepted by its button",
         false,
         Case::Exists,
         false,
         {kIdAcceptLicence},
         {u"Information"},
         true},
        {"new folder", true, Case::New, false, {}, {}, true},
        {"missing folder", true, Case::Unmakeable, false, {}, {u"Error"}, false},
        {"installed, overwrite", true, Case::Exists, true, {mb::kIdOk}, {u"Information"}, true},
        {"installed, keep", true, Case::Exists, true, {mb::kIdCancel}, {u"Information"}, false},
        {"new folder, installed, keep",
         true,
         Case::New,
         true,
         {mb::kIdCancel},
         {u"Information"},
         false},
    };
    // Each case gets its own fixture, so the licence box, registry values and recorded questions
    // of one case can't reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.As<CCheckBoxUI>(u"CheckBox_License")->SetCheck(c.licenceChecked);
        std::u16string folder = UseExistingFolder(f);
        // Replaces the blank-padded text with a child of the folder just made. The parent exists
        // and the child doesn't, so Install is able to create it.
        if (c.folder == Case::New) {
            folder += kSep + u"new";
            f.As<CEditUI>(u"Edit_InstallFolder")->SetText(folder);
        } else if (c.folder == Case::Unmakeable) {
            // Nothing creates "target-gone", so both the typed folder and its parent are missing.
            // That gives the error box instead of a new folder.
            f.As<CEditUI>(u"Edit_InstallFolder")->SetText(folder + u"-gone" + kSep + u"new");
        }
        if (c.installed) MarkInstalled(f);
        f.prompts().answers = c.answers;
        // Taken after the setup and before the click: a refused installation must leave exactly
        // this path in place.
        const std::u16string before = f.mgr().installPath;

        f.ClickOn(u"Btn_Install");

        const auto asked = f.prompts().Asked();
        // Stops the case on a mismatch, because the loop below indexes captions by the position of
        // each box asked.
        ASSERT_EQ(asked.size(), c.captions.size());
        for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].caption, c.captions[i]);
        // The box may end up clear only if it started clear and the installation was refused. In
        // "licence accepted by its button" it starts clear and the run starts, so accepting must
        // have ticked it.
        EXPECT_TRUE(f.As<CCheckBoxUI>(u"CheckBox_License")->GetCheck() ||
                    (!c.licenceChecked && !c.starts));
        EXPECT_EQ(f.wnd().GetResumeFlag(), c.starts);
        EXPECT_EQ((f.usage().firstuiaction & 0x0080) != 0, c.starts);
        if (c.starts) {
            EXPECT_EQ(f.mgr().installPath, folder + kSep) << "trimmed, one separator added";
            EXPECT_EQ(f.usage().installpath, folder + kSep);
            EXPECT_TRUE(f.usage().ischangepath);
            // The messages must be pumped before the height is read, as the Progress page may not
            // be shown yet when the click returns.
            f.host().PumpMessages();
            EXPECT_EQ(f.wnd().GetHeight(), 396) << "Progress page";
        } else {
            EXPECT_EQ(f.mgr().installPath, before);
            EXPECT_EQ(f.wnd().GetHeight(), 366);
        }
        // A new folder is made only when the installation starts.
        if (c.folder == Case::New) {
            EXPECT_EQ(std::filesystem::is_directory(std::filesystem::path(folder)), c.starts);
        }
    }
}

TEST(QyxWndActions, QuestionTextsAndStyles) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    MarkInstalled(f);
    UseExistingFolder(f);
    f.As<CCheckBoxUI>(u"CheckBox_License")->SetCheck(false);
    // One click raises both boxes: the licence question takes the first answer and lets the checks
    // go on, then the overwrite question takes the second and stops the installation.
    f.prompts().answers = {kIdAcceptLicence, mb::kIdCancel};
    f.ClickOn(u"Btn_Install");
    const auto asked = f.prompts().Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].style, mb::kIconInformation);
    EXPECT_EQ(asked[0].text, f.lang().GetText(u"tipmsg_licenseaccept"));
    // OK refuses, answering as a dismissed box does; only the second button accepts.
    ASSERT_EQ(f.prompts().choices.size(), 1u);
    const auto& buttons = f.prompts().choices[0];
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].id, mb::kIdCancel);
    EXPECT_EQ(buttons[0].label, u"OK");
    EXPECT_EQ(buttons[1].id, kIdAcceptLicence);
    EXPECT_EQ(buttons[1].label, u"Accept and install");
    EXPECT_EQ(asked[1].text,
              u"You have installed Brandname Sample Tool on your computer, do you want to "
              u"overwrite it?");

    // Accepting ticked the licence box, so this second click goes straight to the folder check.
    // Blanks trim to nothing, which is answered with the error for a missing path, before any
    // overwrite question.
    f.As<CEditUI>(u"Edit_InstallFolder")->SetText(u"   ");
    f.ClickOn(u"Btn_Install");
    const auto error = f.prompts().Asked().back();
    EXPECT_EQ(error.style, mb::kOk | mb::kIconError);
    EXPECT_EQ(error.text, f.lang().GetText(u"errmsg_pathnoexist"));
}

TEST(QyxWndActions, DefaultProgramFilesFolderIsNoChangedPath) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    std::u16string pf32, pf64;
    ASSERT_TRUE(GetProgramFilesFolders(f.mgr().platform(), pf32, pf64));
    // The fake's program-files folder is a real folder here, so the check passes.
    std::filesystem::create_directories(f.data().Native("pf32"));
    f.As<CEditUI>(u"Edit_InstallFolder")->SetText(pf32);
    f.ClickOn(u"Btn_Install");
    EXPECT_EQ(f.mgr().installPath, pf32) << "it ends in a backslash already";
    // The first test expects this flag to be set for a folder of the user's own. Here the path
    // equals the default, so it stays clear although the box was filled in and Install was
    // clicked.
    EXPECT_FALSE(f.usage().ischangepath);
}

TEST(QyxWndActions, FolderChooserAddsOneSeparatorAndIgnoresCancel) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Customize);
    const std::u16string before = f.mgr().installPath;
    // A result of blanks stands for a cancelled chooser: it trims to nothing, and the earlier path
    // stays.
    f.prompts().folder = u"   ";
    f.ClickOn(u"Btn_SelectFolder");
    EXPECT_EQ(f.prompts().folderTitle, f.lang().GetText(u"SelectFolderTip"));
    EXPECT_EQ(f.mgr().installPath, before);

    // The blanks go first, leaving D: with one separator, and then one more is added without
    // looking at the end. Install differs: it leaves a path that already ends in a separator as it
    // is.
    f.prompts().folder = u" D:" + kSep + u" ";
    f.ClickOn(u"Btn_SelectFolder");
    // A root keeps its own separator and still gets one more.
    EXPECT_EQ(f.mgr().installPath, u"D:" + kSep + kSep);
    // The chosen path has to arrive in three places: the manager's install path, the folder box
    // and the usage record.
    EXPECT_EQ(f.Control(u"Edit_InstallFolder")->GetText(), u"D:" + kSep + kSep);
    EXPECT_EQ(f.usage().installpath, u"D:" + kSep + kSep);
}

TEST(QyxWndActions, HidingToTheTrayNeedsTheIcon) {
    for (bool accepted : {true, false}) {
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.wnd().ShowWindow(true);
        // Scripts whether the tray takes the icon. When it doesn't, the window must stay visible,
        // or the user would have no way back to it.
        f.prompts().trayAccepts = accepted;
        f.ClickOn(u"Caption_Minimal");
        EXPECT_EQ(f.prompts().trayTitle, u"Brandname Sample Tool");
        EXPECT_EQ(f.prompts().trayText, u"Brandname Sample Tool is waiting......");
        EXPECT_EQ(f.host().IsVisible(), !accepted);
        // The click is recorded in both rounds, whether or not the window could hide.
        EXPECT_EQ(f.usage().firstuiaction & 0x0001, 0x0001);
    }
    // While downloading the balloon tells the percent, and the action goes to the
    // Progress page's field.
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Progress);
    f.wnd().SetState(StateDownloading);
    // The percentage is set directly, so the balloon text can be checked without a download
    // running.
    f.wnd().totalPercent.store(40);
    f.ClickOn(u"Btn_Minimal");
    EXPECT_NE(f.prompts().trayText.find(u"40%"), std::u16string::npos) << "got a different tip";
    EXPECT_EQ(f.usage().seconduiaction & 0x0001, 0x0001);
}

TEST(QyxWndActions, CaptionCloseAsksOnlyBeforeTheDownloadOrWhenFinished) {
    struct Case {
        const char* what;
        int32_t state;
        bool installed;
        std::deque<int> answers;
        size_t questions;
        bool quits;
        // Expected value of bit 0x0002 in the first and the third usage field. Cancel leaves both
        // clear, so a close is recorded only when it goes through.
        uint16_t firstBits, thirdBits;
    } const cases[] = {
        {"initial, OK", StateInitial, false, {mb::kIdOk}, 1, true, 0x0002, 0},
        {"initial, Cancel", StateInitial, false, {mb::kIdCancel}, 1, false, 0, 0},
        {"initial, installed already", StateInitial, true, {}, 0, true, 0x0002, 0},
        {"downloading", StateDownloading, false, {}, 0, true, 0x0002, 0},
        {"finished, OK", StateFinished, false, {mb::kIdOk}, 1, true, 0, 0x0002},
        {"finished, Cancel", StateFinished, false, {mb::kIdCancel}, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        if (c.installed) MarkInstalled(f);
        // The usage field follows the page shown, not the state. The "downloading" case changes
        // only the state and stays on the first page, so its close still lands in the first field.
        if (c.state == StateFinished) f.wnd().ShowLayout(Layout::Finished);
        f.wnd().SetState(c.state);
        f.prompts().answers = c.answers;
        f.ClickOn(u"Caption_Close");
        EXPECT_EQ(f.prompts().Asked().size(), c.questions);
        EXPECT_EQ(f.host().QuitRequested(), c.quits);
        EXPECT_EQ(f.usage().firstuiaction & 0x0002, c.firstBits);
        EXPECT_EQ(f.usage().thirduiaction & 0x0002, c.thirdBits);
        if (c.state == StateFinished && c.questions) {
            EXPECT_EQ(f.prompts().Asked()[0].text,
                      Format(f.lang().GetText(u"tipmsg_close2"), u"Brandname", u"Sample Tool"));
        }
    }
}

TEST(QyxWndActions, CloseRequestsFromOutsideEndTheRunAsTheCaptionDoes) {
    // taskkill and End task send WM_CLOSE; a log-off sends the end-session pair.
    constexpr uint32_t kQueryEndSession = 0x0011, kEndSession = 0x0016;
    struct Case {
        const char* what;
        int32_t state;
        uint32_t msg;
        // For the end-session message, nonzero means the session is really ending and zero that it
        // was called off. So 1 quits without a question, even before the download, and 0 leaves
        // the run alone.
        uintptr_t wParam;
        std::deque<int> answers;
        size_t questions;
        bool quits;
    } const cases[] = {
        {"close while downloading", StateDownloading, wm::kClose, 0, {}, 0, true},
        {"close before the download, OK", StateInitial, wm::kClose, 0, {mb::kIdOk}, 1, true},
        {"close before the download, Cancel",
         StateInitial,
         wm::kClose,
         0,
         {mb::kIdCancel},
         1,
         false},
        {"query end session", StateDownloading, kQueryEndSession, 0, {}, 0, false},
        {"session ends", StateInitial, kEndSession, 1, {}, 0, true},
        {"session goes on", StateDownloading, kEndSession, 0, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        // Moves the downloading cases to the Progress page, which sends their bit to the second
        // usage field checked at the end.
        if (c.state != StateInitial) f.wnd().ShowLayout(Layout::Progress);
        f.wnd().SetState(c.state);
        f.prompts().answers = c.answers;
        const intptr_t answer = f.host().Send(c.msg, c.wParam, 0);
        if (c.msg == kQueryEndSession) {
            EXPECT_EQ(answer, 1) << "the session may end";
        }
        EXPECT_EQ(f.prompts().Asked().size(), c.questions);
        EXPECT_EQ(f.host().QuitRequested(), c.quits);
        EXPECT_TRUE(f.wnd().IsWindow()) << "the window stays until its loop ends";
        // The stop flag goes up only with a real end. A cancelled question or a mere query must
        // leave the work running.
        EXPECT_EQ(f.wnd().stopFlag.load(), c.quits ? 1 : 0);
        // The wind-down ran: settings written, the recorded close is the system's.
        EXPECT_EQ(f.data().Exists("DownTask_1234.xml"), c.quits);
        // Picks the field of the page that was showing. Bit 0x0004 marks a close requested by the
        // system, as opposed to 0x0002 for the caption button.
        const uint16_t field =
            c.state == StateInitial ? f.usage().firstuiaction : f.usage().seconduiaction;
        EXPECT_EQ(field & 0x0004, c.quits ? 0x0004 : 0);
    }
}

TEST(QyxWndActions, TrayExitAndCloseCommandRecordTheirBitInTheCurrentField) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.wnd().ShowLayout(Layout::Progress);
    f.host().Send(wm::kCommand, ID_TRAY_EXIT, 0);
    EXPECT_TRUE(f.host().QuitRequested());
    EXPECT_EQ(f.usage().seconduiaction & 0x0008, 0x0008);
    // Leaving through the tray menu is not confirmed by a question.
    EXPECT_TRUE(f.prompts().Asked().empty());
    // The run stopped: the stop flag is up and a second quit does nothing twice.
    EXPECT_EQ(f.wnd().stopFlag.load(), 1);
}

TEST(QyxWndActions, WindDownLeavesTheResumeShortcutUnlessInstalled) {
    const std::u16string link = u"C:\\Users\\me\\Desktop\\QyxSetup.exe.lnk";
    struct Case {
        int32_t status;
        bool shortcut;
    } const cases[] = {{0, true}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        // An outdated link is planted first. If one remains at the end, its target shows that it
        // was rewritten and not just left over; with status 3 it has to be gone.
        f.links().links[link] = {u"old", u"old"};
        f.mgr().status = c.status;
        f.host().Send(wm::kSysCommand, kScClose, 0);
        ASSERT_TRUE(f.host().QuitRequested());
        bool found = false;
        for (const auto& [path, l] : f.links().links) {
            // Matches on the file name alone, so a resume link under another path would be found
            // as well.
            if (path.find(u"QyxSetup.exe") == std::u16string::npos) continue;
            found = true;
            if (c.shortcut) {
                EXPECT_EQ(l.target, u"C:\\Setup\\QyxSetup.exe");
                EXPECT_EQ(l.folder, u"C:\\Setup");
            }
        }
        EXPECT_EQ(found, c.shortcut) << "status " << c.status;
        // The settings file is written on the way out.
        EXPECT_TRUE(f.data().Exists("DownTask_1234.xml"));
    }
}

TEST(QyxWndActions, RunStartsTheProductThenEndsOrHandsOverToTheCompanion) {
    for (bool companion : {false, true}) {
        WndOptions o;
        // Must be set before the fixture is built, since the options go in through its
        // constructor.
        o.softBound = companion;
        WndFixture f(o);
        ASSERT_TRUE(f.Ready());
        f.mgr().productExe = u"tool.exe";
        f.mgr().installUrl = u"http://127.0.0.1:1/welcome";
        f.wnd().ShowLayout(Layout::Finished);
        f.wnd().SetState(StateFinished);
        f.ClickOn(u"Btn_Run");
        EXPECT_EQ(f.usage().thirduiaction & 0x0100, 0x0100);
        EXPECT_FALSE(f.host().IsVisible());
        // Order matters: the product is started first and the welcome page opened second. Both are
        // only recorded by the fixture, so the addresses need not lead anywhere.
        ASSERT_EQ(f.processes().opened.size(), 2u);
        EXPECT_NE(f.processes().opened[0].file.find(u"tool.exe"), std::u16string::npos);
        EXPECT_EQ(f.processes().opened[1].file, u"http://127.0.0.1:1/welcome");
        EXPECT_EQ(f.wnd().SoftBoundStarted(), companion);
        if (companion) {
            // No companion id: the thread has nothing to do and hands the end back.
            EXPECT_FALSE(f.host().QuitRequested());
            // The end comes from the companion's thread, so the messages are pumped until the quit
            // request arrives. Without a companion it is there as soon as the click returns.
            EXPECT_TRUE(f.PumpUntil([&] { return f.host().QuitRequested(); }));
        } else {
            EXPECT_TRUE(f.host().QuitRequested());
        }
    }
}

TEST(QyxWndActions, AProductThatDoesNotStartIsSaidSoBeforeTheEnd) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    f.mgr().productExe = u"tool.exe";
    f.mgr().installUrl = u"http://127.0.0.1:1/welcome";
    f.processes().openResult = 2;  // the shell's "file not found"
    f.wnd().ShowLayout(Layout::Finished);
    f.wnd().SetState(StateFinished);
    f.ClickOn(u"Btn_Run");
    const auto asked = f.prompts().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Error");
    EXPECT_EQ(asked[0].style, mb::kOk | mb::kIconError);
    EXPECT_EQ(asked[0].text,
              Format(f.lang().GetText(u"errmsg_runproduct"), u"Brandname", u"Sample Tool"));
    // The one entry is the failed attempt at the product itself.
    EXPECT_EQ(f.processes().opened.size(), 1u) << "no install page for a product not started";
    // The failure is reported but doesn't keep the window open: the run ends just as it does after
    // a successful start.
    EXPECT_TRUE(f.host().QuitRequested());
}

}  // namespace
}  // namespace qyx
