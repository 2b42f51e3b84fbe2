// Under Wine: message boxes shown on a worker thread are found by their title and
// answered from the window's thread, as the page change does with an open warning; the
// tray icon is added, changed and removed through Shell_NotifyIconW.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/taskbar.h"
#include "platform/win32/adapters.h"
#include "platform/win32/system_functions_win.h"
#include "support/fakes/fake_resources.h"
#include "support/wait_win.h"
#include "ui/lang.h"
#include "ui/message_boxes.h"
#include "ui/taskbar_progress.h"
#include "ui/tray_icon.h"
#include "ui/window_messages.h"

namespace qyx {
namespace {

// The box's thread sends messages to its owner while it opens: waits pump them.
using test::HaveDisplay;
using test::PumpUntil;

// A hidden top-level window that owns the boxes and the icon.
class OwnerWindow {
  public:
    OwnerWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QyxTrayTestOwner";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~OwnerWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HWND get() const { return hwnd_; }

  private:
    HWND hwnd_ = nullptr;
};

// Runs one box on a worker thread and keeps its answer.
class BoxThread {
  public:
    template <typename F>
    explicit BoxThread(F show) : thread_([this, show] { answer_.store(show()); }) {}
    ~BoxThread() { thread_.join(); }
    bool Answered() const { return answer_.load() != -1; }
    int Answer() const { return answer_.load(); }

  private:
    std::atomic<int> answer_{-1};
    std::thread thread_;
};

// Only boxes of `owner`: other tests of this build share the Wine server and its windows.
HWND FindBox(const wchar_t* title, HWND owner) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", title)) != nullptr)
        if (GetWindow(box, GW_OWNER) == owner) return box;
    return nullptr;
}

TEST(DialogsUnderWine, ABoxOnAWorkerIsFoundAndAnswered) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto dialogs = MakeWin32Dialogs();
    OwnerWindow owner;
    ASSERT_TRUE(owner.get());
    struct Case {
        int answer;
    } cases[] = {{IDOK}, {IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        BoxThread box([&] {
            return dialogs->ShowMessage(owner.get(), u"Proceed?", u"Information",
                                        MB_OKCANCEL | MB_ICONINFORMATION);
        });
        HWND found = nullptr;
        ASSERT_TRUE(PumpUntil(
            [&] { return (found = FindBox(L"Information", owner.get())) != nullptr; }, 10000));
        EXPECT_EQ(GetWindow(found, GW_OWNER), owner.get());
        PostMessageW(found, WM_COMMAND, c.answer, 0);
        ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10000));
        EXPECT_EQ(box.Answer(), c.answer);
    }
}

TEST(DialogsUnderWine, AChoiceIsMadeOnlyByItsButtons) {
    // The licence question: dismissing it (its close button or Alt+F4, Esc) answers as
    // the refusing button does; only the accepting button gives its own answer.
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto dialogs = MakeWin32Dialogs();
    OwnerWindow owner;
    ASSERT_TRUE(owner.get());
    enum class How { Close, Escape, Accept };
    struct Case {
        How how;
        int answer;
    } const cases[] = {{How::Close, IDCANCEL}, {How::Escape, IDCANCEL}, {How::Accept, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        BoxThread box([&] {
            return dialogs->ShowChoice(owner.get(), u"Refuse?", u"Consent",
                                       msgbox::kIconInformation,
                                       {{IDCANCEL, u"OK"}, {100, u"Accept and install"}});
        });
        HWND found = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (found = FindBox(L"Consent", owner.get())) != nullptr; },
                              10000));
        switch (c.how) {
            case How::Close:
                PostMessageW(found, WM_CLOSE, 0, 0);
                break;
            case How::Escape:  // what the dialog manager makes of Esc
                PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
                break;
            case How::Accept: {
                HWND button = nullptr;
                ASSERT_TRUE(PumpUntil(
                    [&] {
                        return (button = FindWindowExW(found, nullptr, L"Button",
                                                       L"Accept and install")) != nullptr;
                    },
                    10000));
                PostMessageW(found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
                break;
            }
        }
        ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10000));
        EXPECT_EQ(box.Answer(), c.answer);
    }
}

TEST(DialogsUnderWine, WithoutATaskDialogTheChoiceCanOnlyRefuse) {
    // A system without the task dialog gets an OK/Cancel box in its place: every way out
    // of it answers as the refusing button does (the licence box still accepts).
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    HideSystemFeaturesForTest("TaskDialogIndirect");
    auto dialogs = MakeWin32Dialogs();
    OwnerWindow owner;
    ASSERT_TRUE(owner.get());
    for (UINT how : {UINT(WM_CLOSE), UINT(IDOK), UINT(IDCANCEL)}) {
        SCOPED_TRACE(how);
        BoxThread box([&] {
            return dialogs->ShowChoice(owner.get(), u"Refuse?", u"Consent",
                                       msgbox::kIconInformation,
                                       {{IDCANCEL, u"OK"}, {100, u"Accept and install"}});
        });
        HWND found = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (found = FindBox(L"Consent", owner.get())) != nullptr; },
                              10000));
        // A message box, not the task dialog: it has no "Accept and install" button.
        EXPECT_EQ(FindWindowExW(found, nullptr, L"Button", L"Accept and install"), nullptr);
        if (how == WM_CLOSE)
            PostMessageW(found, WM_CLOSE, 0, 0);
        else
            PostMessageW(found, WM_COMMAND, how, 0);
        ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10000));
        EXPECT_EQ(box.Answer(), IDCANCEL);
    }
}

TEST(DialogsUnderWine, PageChangeCancelsOnlyTheWindowsWarning) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto dialogs = MakeWin32Dialogs();
    OwnerWindow owner, stranger;
    ASSERT_TRUE(owner.get() && stranger.get());
    EXPECT_FALSE(dialogs->CancelOpenBox(owner.get(), u"Warning"));

    BoxThread box([&] {
        return dialogs->ShowMessage(owner.get(), u"Sample install failed, please retry.",
                                    u"Warning", MB_RETRYCANCEL | MB_ICONWARNING);
    });
    HWND found = nullptr;
    ASSERT_TRUE(
        PumpUntil([&] { return (found = FindBox(L"Warning", owner.get())) != nullptr; }, 10000));
    // The box's text is the one asked for (0xFFFF is the message box's static text).
    wchar_t text[128] = {};
    GetDlgItemTextW(found, 0xFFFF, text, 128);
    EXPECT_STREQ(text, L"Sample install failed, please retry.");

    EXPECT_FALSE(dialogs->CancelOpenBox(stranger.get(), u"Warning"));
    EXPECT_FALSE(dialogs->CancelOpenBox(owner.get(), u"Information"));
    EXPECT_FALSE(box.Answered());
    EXPECT_TRUE(dialogs->CancelOpenBox(owner.get(), u"Warning"));
    ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10000));
    EXPECT_EQ(box.Answer(), IDCANCEL);
    EXPECT_TRUE(PumpUntil([&] { return FindBox(L"Warning", owner.get()) == nullptr; }, 10000));
}

// The catalogue's warning through the real port, closed the way the Progress page does.

TEST(DialogsUnderWine, CatalogueWarningIsAnsweredByThePageChange) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto dialogs = MakeWin32Dialogs();
    OwnerWindow owner;
    FakeResources res;
    res.Put(u"XML", 103,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Lang>"
            "<item name=\"errmsg_install\">%s %s install failed, please retry.</item></Lang>");
    CLang lang(res, 0x0409);
    ASSERT_EQ(lang.loadLangXML(u"Brandname"), 1);
    MessageBoxes boxes(dialogs.get(), &lang);
    boxes.SetOwner(owner.get());
    BoxThread box([&] { return boxes.Ask(Box::InstallFailed, u"Brandname", u"Sample Tool"); });
    ASSERT_TRUE(PumpUntil([&] { return FindBox(L"Warning", owner.get()) != nullptr; }, 10000));
    EXPECT_TRUE(boxes.CloseOpenWarning());
    ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10000));
    EXPECT_EQ(box.Answer(), msgbox::kIdCancel);
}

TEST(TrayUnderWine, IconIsAddedChangedAndRemoved) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto tray = MakeWin32Tray();
    OwnerWindow owner;
    ASSERT_TRUE(owner.get());
    CTrayIconImpl icon(tray.get());
    icon.AttachTray(owner.get(), nullptr);
    // The test program has no icon resource 101; the shell takes the record without one.
    ASSERT_TRUE(
        icon.addTrayIcon(101, u"Brandname Sample Tool is waiting......", u"Brandname Sample Tool"));
    EXPECT_TRUE(icon.updateTrayTip(u"Brandname Sample Tool is still installing,40% finished."));
    // A second balloon for the icon that is there.
    EXPECT_TRUE(icon.addTrayIcon(101, u"again", u"Brandname Sample Tool"));
    EXPECT_TRUE(icon.removeTrayIcon());
    // Gone from the shell: a second delete of the same id is refused.
    TrayIconData data;
    data.window = owner.get();
    data.id = kTrayIconId;
    EXPECT_FALSE(tray->Notify(TrayCommand::Delete, data));
}

TEST(TrayUnderWine, ShellRestartMessageReAddsTheIcon) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto tray = MakeWin32Tray();
    OwnerWindow owner;
    ASSERT_TRUE(owner.get());
    CTrayIconImpl icon(tray.get());
    icon.AttachTray(owner.get(), nullptr);
    EXPECT_EQ(icon.TaskbarCreatedMessage(), RegisterWindowMessageW(L"TaskbarCreated"));
    ASSERT_TRUE(icon.addTrayIcon(101, u"waiting", u"Brandname Sample Tool"));
    // Wine's shell keeps the icon, so a second add of the same id is refused there; on
    // Windows after an Explorer restart the icon is gone and the add brings it back.
    icon.onTaskbarCreated();
    EXPECT_TRUE(icon.IsTrayShown());
    EXPECT_TRUE(icon.removeTrayIcon());
    EXPECT_FALSE(icon.onTaskbarCreated());
}

// The taskbar adapter against Wine's shell, which has no taskbar list behind the button
// (or no button message): every call returns, none throws or hangs.
TEST(TaskbarUnderWine, ProgressCallsAreToleratedWithoutATaskbar) {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    auto taskbar = MakeWin32Taskbar();
    ASSERT_TRUE(taskbar);
    OwnerWindow owner;
    ASSERT_TRUE(owner.get());
    const uint32_t message = taskbar->ButtonCreatedMessage(owner.get());
    EXPECT_EQ(message, RegisterWindowMessageW(L"TaskbarButtonCreated"));
    const bool first = taskbar->Show(owner.get(), TaskbarState::Normal, 40);
    std::printf("taskbar list %s\n", first ? "present" : "absent");
    for (TaskbarState state : {TaskbarState::Error, TaskbarState::Paused, TaskbarState::None})
        EXPECT_EQ(taskbar->Show(owner.get(), state, 40), first);
    EXPECT_FALSE(taskbar->Show(nullptr, TaskbarState::Normal, 10));

    // Through the window's progress, fed the button message by hand.
    TaskbarProgress progress;
    progress.SetPort(taskbar.get());
    progress.Attach(owner.get());
    progress.SetRunning(true);
    progress.SetPercent(55);
    bool handled = true;
    progress.MessageHandler(message, 0, 0, handled);
    EXPECT_FALSE(handled);
    progress.SetFinished();
    EXPECT_EQ(progress.State(), TaskbarState::None);
}

}  // namespace
}  // namespace qyx
