// Whole runs of the window against a loopback service: the runtime record, the setup
// program's download with the real engine, the setup run through fake processes and
// trust, the Finished page and the usage report on the way out; and the error questions
// of a failed download and a failed setup, answered Retry and Cancel; what the taskbar
// button shows along a whole run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_taskbar.h"
#include "wnd_fixture.h"

namespace qyx {
namespace {

using test::Reply;
using test::ServedFile;
using test::WndFixture;

std::string RuntimeAnswer(const std::string& base, const std::string& md5 = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kmzt><downloader><runtime>"
           "<name>Sample Tool</name><version>3.2.1</version><md5>" +
           md5 +
           "</md5>"
           "<download_url>" +
           base + "/files/setup.exe</download_url>" + "<download_url_with_framework>" + base +
           "/files/setup.exe</download_url_with_framework>"
           "<languages>English,Deutsch</languages>"
           "</runtime></downloader></kmzt>";
}

// The service answers the runtime record and serves a setup program of `bytes` bytes;
// the fakes trust the downloaded file; the folder box holds an existing folder.
void ServeProduct(WndFixture& f, size_t bytes) {
    const std::string base = f.server().BaseUrl();
    f.server().Route("/files/xml/a1_web.xml", Reply::Status(200, RuntimeAnswer(base)));
    f.server().Route("/rest/v2/downloader/track", Reply::Status(200, "ok"));
    ServedFile setup;
    setup.body = std::string(bytes, 'S');
    f.server().Serve("/files/setup.exe", setup);
    f.mgr().appId = u"a1";
    f.mgr().channel = u"web";
    f.mgr().downUrl = FromAscii(base) + u"/files/setup.exe";
    f.mgr().installTime = 1;
    f.usage().product_id = 1234;
    f.usage().client_sign = u"{00000000-0000-0000-0000-000000000001}";
    f.trust().files[f.data().Path(u"setup.exe")] = {};
    std::filesystem::create_directories(f.data().Native("target"));
    f.As<CEditUI>(u"Edit_InstallFolder")->SetText(f.data().Path(u"target"));
}

bool ReportSent(WndFixture& f) {
    for (const auto& r : f.server().Requests())
        if (r.method == "POST" && r.target.rfind("/rest/v2/downloader/track", 0) == 0) return true;
    return false;
}

class WndRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(f.Ready());
        ServeProduct(f, 300 * 1024);
    }
    bool Finished() { return f.wnd().GetHeight() == 316; }
    bool ReportSent() { return qyx::ReportSent(f); }

    WndFixture f;
};

TEST_F(WndRun, FromInitialToFinishedAndTheReport) {
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return Finished(); }, 30000));
    EXPECT_EQ(f.wnd().GetState(), StateFinished);
    EXPECT_TRUE(f.prompts().Asked().empty());
    EXPECT_GE(f.prompts().warningCloses, 2) << "Progress and Finished close a pending warning";

    // The setup program ran once, silently, into the chosen folder.
    ASSERT_EQ(f.processes().shellRuns.size(), 1u);
    const auto& run = f.processes().shellRuns[0];
    EXPECT_EQ(run.file, f.data().Path(u"setup.exe"));
    EXPECT_NE(run.parameters.find(u"/VERYSILENT /LANG=ENG"), std::u16string::npos);
    EXPECT_NE(run.parameters.find(f.data().Path(u"target")), std::u16string::npos);

    // The download went 0 → 70 and the install part added on top.
    EXPECT_EQ(f.wnd().downloadPercent.load(), 70);
    EXPECT_EQ(f.wnd().totalPercent.load(), 70 + f.wnd().installPercent.load());
    EXPECT_EQ(f.mgr().status, 3);
    EXPECT_EQ(f.usage().downstate, 4);
    EXPECT_EQ(f.usage().downcode, 0);
    EXPECT_EQ(f.usage().installstate, 3);
    EXPECT_EQ(f.usage().installcode, 0);
    EXPECT_NE(f.usage().downstart, 0);
    EXPECT_GE(f.usage().installend, f.usage().installstart);
    // The runtime record's languages reached the box.
    EXPECT_EQ(f.As<CComboUI>(u"CB_selectlang")->GetCount(), 2);

    f.ClickOn(u"Btn_Run");
    EXPECT_TRUE(f.host().QuitRequested());
    EXPECT_TRUE(ReportSent()) << "finishRun waits for the report's transfer";
    // Installed: no resume shortcut.
    EXPECT_TRUE(f.links().links.empty());
}

TEST(WndRunResume, ResumedRunStartsWithoutAClick) {
    // A second start after an interrupted download: status 2 in the settings.
    test::WndOptions o;
    o.status = 2;
    WndFixture g(o);
    ASSERT_TRUE(g.Ready());
    ServeProduct(g, 64 * 1024);
    ASSERT_TRUE(g.PumpUntil([&] { return g.wnd().GetHeight() == 316; }, 30000));
    EXPECT_EQ(g.usage().resumedown, 1);
    EXPECT_EQ(g.processes().shellRuns.size(), 1u);
}

TEST_F(WndRun, FailedDownloadRetriesThenCancelEndsTheRun) {
    // A digest that no download matches: result 11 each time.
    f.server().Route("/files/xml/a1_web.xml",
                     Reply::Status(200, RuntimeAnswer(f.server().BaseUrl(),
                                                      "00112233445566778899aabbccddeeff")));
    std::atomic<int> questions{0};
    f.prompts().fallback = [&](const test::ScriptedPrompts::Question&) {
        return ++questions == 1 ? mb::kIdRetry : mb::kIdCancel;
    };
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return f.host().QuitRequested(); }, 30000));
    const auto asked = f.prompts().Asked();
    ASSERT_EQ(asked.size(), 2u) << "Retry asked once more, Cancel ended the run";
    EXPECT_EQ(f.usage().downcode, 11);
    for (const auto& q : asked) {
        EXPECT_EQ(q.caption, u"Warning");
        EXPECT_EQ(q.style, mb::kRetryCancel | mb::kIconWarning);
        EXPECT_EQ(q.text, f.lang().GetText(u"errmsg_md5"));
    }
    EXPECT_EQ(f.usage().downstate, 3);
    EXPECT_EQ(f.usage().seconduiaction & 0x0010, 0x0010);
    EXPECT_TRUE(f.processes().shellRuns.empty());
    EXPECT_TRUE(ReportSent());
    // Not installed: the desktop offers to resume.
    EXPECT_EQ(f.links().links.size(), 1u);
}

TEST(WndRunSetup, FailedSetupRetriesWithANewDownloadOrCancels) {
    struct Case {
        int answer;
        bool finishes;
    } const cases[] = {{mb::kIdRetry, true}, {mb::kIdCancel, false}};
    for (const auto& c : cases) {
        WndFixture g;
        ASSERT_TRUE(g.Ready());
        ServeProduct(g, 64 * 1024);
        int runs = 0;
        g.processes().whileRunning = [&] { g.processes().exitCode = ++runs == 1 ? 1 : 0; };
        g.prompts().answers = {c.answer};
        g.ClickOn(u"Btn_Install");
        ASSERT_TRUE(g.PumpUntil(
            [&] { return g.wnd().GetHeight() == 316 || g.host().QuitRequested(); }, 30000));
        const auto asked = g.prompts().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, u"Brandname Sample Tool install failed, please retry.");
        EXPECT_EQ(asked[0].caption, u"Warning");
        if (c.finishes) {
            EXPECT_EQ(runs, 2) << "downloaded again and run again";
            EXPECT_EQ(g.usage().installstate, 3);
            EXPECT_FALSE(g.host().QuitRequested());
        } else {
            EXPECT_EQ(runs, 1);
            EXPECT_TRUE(g.host().QuitRequested());
            EXPECT_EQ(g.usage().installstate, 2);
            EXPECT_EQ(g.usage().installcode, 1);
            // The next start must not resume: the status left is no download status.
            EXPECT_EQ(g.mgr().status, 4);
        }
    }
}

// States in the order shown, each run of equal states once.
std::vector<TaskbarState> StateRuns(const std::vector<FakeTaskbar::Shown>& shown) {
    std::vector<TaskbarState> runs;
    for (const auto& s : shown)
        if (runs.empty() || runs.back() != s.state) runs.push_back(s.state);
    return runs;
}

TEST(WndRunTaskbar, TheButtonFollowsAWholeRunWithOneRetryAndTheTray) {
    FakeTaskbar taskbar;
    test::WndOptions o;
    WndFixture g(o, &taskbar);
    ASSERT_TRUE(g.Ready());
    ServeProduct(g, 64 * 1024);
    g.wnd().ShowWindow(true);
    EXPECT_TRUE(taskbar.shown.empty()) << "nothing before the shell's button message";
    g.host().Send(FakeTaskbar::kButtonCreated);

    // The first setup run waits until the window went to the tray, then fails.
    std::atomic<bool> inTray{false};
    int runs = 0;
    g.processes().whileRunning = [&] {
        if (++runs > 1) return;
        for (int i = 0; i < 500 && !inTray.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g.processes().exitCode = 1;
    };
    g.prompts().fallback = [&](const test::ScriptedPrompts::Question&) {
        g.processes().exitCode = 0;
        return mb::kIdRetry;
    };
    // One virtual second per pass: the progress timer tells the taskbar.
    auto pumpUntil = [&](auto done) {
        return g.PumpUntil(
            [&] {
                g.host().AdvanceTime(1000);
                return done();
            },
            30000);
    };
    g.ClickOn(u"Btn_Install");
    ASSERT_TRUE(pumpUntil([&] {
        return !taskbar.shown.empty() && taskbar.shown.back().state == TaskbarState::Normal &&
               taskbar.shown.back().percent > 0;
    }));
    g.ClickOn(u"Btn_Minimal");
    inTray = true;
    ASSERT_TRUE(pumpUntil([&] { return g.wnd().GetHeight() == 316; }));
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(g.prompts().Asked().size(), 1u);

    EXPECT_EQ(
        StateRuns(taskbar.shown),
        (std::vector<TaskbarState>{TaskbarState::None, TaskbarState::Normal, TaskbarState::Paused,
                                   TaskbarState::Error, TaskbarState::Paused, TaskbarState::None}));
    // The percent never goes back while a run is shown, and the end clears it.
    int last = 0;
    for (const auto& s : taskbar.shown) {
        if (s.state == TaskbarState::None) continue;
        EXPECT_GE(s.percent, last);
        last = s.percent;
    }
    EXPECT_EQ(taskbar.shown.back().percent, 0);
}

TEST(WndRunTaskbar, NoTaskbarListIsNoFault) {
    FakeTaskbar taskbar;
    taskbar.present = false;  // the shell offers none: every call fails
    WndFixture g({}, &taskbar);
    ASSERT_TRUE(g.Ready());
    ServeProduct(g, 64 * 1024);
    g.host().Send(FakeTaskbar::kButtonCreated);
    g.ClickOn(u"Btn_Install");
    ASSERT_TRUE(g.PumpUntil(
        [&] {
            g.host().AdvanceTime(1000);
            return g.wnd().GetHeight() == 316;
        },
        30000));
    EXPECT_FALSE(taskbar.shown.empty());
}

TEST_F(WndRun, ClosingDuringTheDownloadStopsEveryWorker) {
    ServedFile slow;
    slow.body = std::string(256 * 1024, 'x');
    slow.stallAfter = 1024;
    f.server().Serve("/files/setup.exe", slow);
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().GetState() == StateDownloading; }, 20000));
    f.ClickOn(u"Btn_Minimal");  // to the tray, then the tray's exit
    f.host().Send(wm::kCommand, ID_TRAY_EXIT, 0);
    EXPECT_TRUE(f.host().QuitRequested());
    EXPECT_EQ(f.usage().seconduiaction & 0x0009, 0x0009);
    EXPECT_EQ(f.mgr().status, 1) << "saved as downloading, so the next start resumes";
    EXPECT_TRUE(ReportSent());
    EXPECT_TRUE(f.processes().shellRuns.empty());
}

}  // namespace
}  // namespace qyx
