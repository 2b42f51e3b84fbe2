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
#include "report_field.h"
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

bool IsReport(const test::RecordedRequest& r) {
    return r.method == "POST" && r.target.rfind("/rest/v2/downloader/track", 0) == 0;
}

bool ReportSent(WndFixture& f) {
    for (const auto& r : f.server().Requests())
        if (IsReport(r)) return true;
    return false;
}

// The body of the first usage report the service received; empty when none came.
std::string ReportBody(WndFixture& f) {
    for (const auto& r : f.server().Requests())
        if (IsReport(r)) return r.raw.substr(r.raw.find("\r\n\r\n") + 4);
    return {};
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
    // The progress thread ends at Finished, so the setup run waits until it has seen the
    // whole download (a fast one may end between two of its passes).
    std::atomic<bool> sawWholeDownload{false};
    f.processes().whileRunning = [&] {
        sawWholeDownload =
            test::PollUntil([&] { return f.wnd().downloadPercent.load() == 70; }, 30000);
    };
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

    // The download went 0 → 70 before the setup ran; the install part adds at most 28.
    EXPECT_TRUE(sawWholeDownload);
    EXPECT_EQ(f.wnd().downloadPercent.load(), 70);
    EXPECT_GE(f.wnd().totalPercent.load(), 70);
    EXPECT_LE(f.wnd().totalPercent.load(), 98);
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
    // Cancelled: neither a shortcut nor the settings file leads the next start to resume.
    EXPECT_TRUE(f.links().links.empty());
    EXPECT_FALSE(f.data().Exists("DownTask_1234.xml"));
}

TEST(WndRunClose, AnAnswerJustBeforeACloseRequestIsKept) {
    // The close request (End task) comes right behind the answer, before the worker that
    // asked has gone on. A Cancel still ends the run for good and is reported; after a
    // Retry no download starts once the run has stopped.
    for (int answer : {mb::kIdCancel, mb::kIdRetry}) {
        SCOPED_TRACE(answer == mb::kIdCancel ? "Cancel" : "Retry");
        WndFixture g;
        ASSERT_TRUE(g.Ready());
        ServeProduct(g, 64 * 1024);
        g.processes().exitCode = 1;  // the setup fails: the install error question
        g.prompts().fallback = [&](const test::ScriptedPrompts::Question& q) {
            if (q.caption != u"Warning") return mb::kIdOk;
            g.wnd().PostTask([&] { g.host().Send(wm::kClose, 0, 0); });
            return answer;
        };
        g.ClickOn(u"Btn_Install");
        ASSERT_TRUE(g.PumpUntil([&] { return g.host().QuitRequested(); }, 30000));
        const std::string report = ReportBody(g);
        ASSERT_FALSE(report.empty());
        if (answer == mb::kIdCancel) {
            EXPECT_EQ(std::stoi(test::ReportField(report, "seconduiaction")) & 0x0010, 0x0010)
                << "the cancelled question is in the report";
            EXPECT_TRUE(g.links().links.empty()) << "nothing resumes a cancelled run";
            EXPECT_FALSE(g.data().Exists("DownTask_1234.xml"));
        } else {
            // Long enough for a job started behind the stop to send its first request.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto requests = g.server().Requests();
            bool reported = false;
            for (const auto& r : requests) {
                if (IsReport(r)) reported = true;
                EXPECT_FALSE(reported && r.target == "/files/setup.exe")
                    << "a download after the report";
            }
        }
    }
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
            // The next start must not resume.
            EXPECT_EQ(g.mgr().status, 4);
            EXPECT_FALSE(g.data().Exists("DownTask_1234.xml"));
            EXPECT_TRUE(g.links().links.empty());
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
        test::PollUntil([&] { return inTray.load(); }, 30000);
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
    // The button carries the bar's percent; the end clears it.
    for (const auto& s : taskbar.shown) {
        EXPECT_GE(s.percent, 0);
        EXPECT_LE(s.percent, 100);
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

TEST_F(WndRun, RetryAfterAFailedSetupIsAFreshProgressPage) {
    // The first setup run fails; the download after Retry stalls half-way, so the page
    // can be looked at while it runs, then goes on to a second, good run, which waits
    // until the progress thread has seen the whole download (it ends at Finished).
    int runs = 0;
    f.processes().whileRunning = [&] {
        f.processes().exitCode = ++runs == 1 ? 1 : 0;
        if (runs > 1) test::PollUntil([&] { return f.wnd().downloadPercent.load() == 70; }, 30000);
    };
    f.prompts().fallback = [&](const test::ScriptedPrompts::Question&) {
        ServedFile stalled;
        stalled.body = std::string(300 * 1024, 'S');
        stalled.stallAfter = 4096;
        f.server().Serve("/files/setup.exe", stalled);
        return mb::kIdRetry;
    };
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return !f.prompts().Asked().empty(); }, 30000));
    ASSERT_TRUE(f.server().WaitForStall(20000));
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().downloadPercent.load() < 70; }, 30000))
        << "the bar starts over";
    EXPECT_EQ(f.wnd().GetState(), StateDownloading);
    // The bar's timer still runs: the bar and its tip follow the new download.
    f.wnd().totalPercent.store(f.wnd().totalPercent.load());
    f.host().AdvanceTime(1000);
    EXPECT_LT(f.As<CProgressUI>(u"Progress_Install")->GetValue(), 70);
    EXPECT_EQ(f.As<CLabelUI>(u"Lbl_ProgressTip")->GetText(), f.wnd().ProgressText());
    // Hiding tells the percent, not that the download is finished.
    f.ClickOn(u"Btn_Minimal");
    EXPECT_EQ(f.prompts().trayText,
              Format(f.lang().GetText(u"TrayIconTip2"), u"Brandname", u"Sample Tool",
                     static_cast<int>(f.wnd().totalPercent.load()), u"%"));

    f.server().ReleaseStalls();
    ASSERT_TRUE(f.PumpUntil([&] { return Finished(); }, 30000));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(f.wnd().downloadPercent.load(), 70);
}

TEST_F(WndRun, TheBarCountsTheBytesOnDiskFromTheFirstReport) {
    // The service holds the probe back, so the test reports for the engine: a resumed
    // download with half of its bytes on disk, then more bytes arriving. A report with a
    // size is enough; no probe has told the size.
    ServedFile held;
    held.body = std::string(857 * 1024, 'S');
    held.delayMs = 60000;
    f.server().Serve("/files/setup.exe", held);
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] {
        int32_t state = 0, code = 0;
        return f.mgr().tasks.GetTaskState(1234, state, code);
    }));
    f.mgr().tasks.OnTaskStarted(1234);
    const struct {
        int64_t onDisk;
        uint16_t percent;
    } steps[] = {{430 * 1024, 35}, {557 * 1024, 45}, {857 * 1024 - 1, 69}};
    for (const auto& step : steps) {
        f.mgr().tasks.OnTaskProgress(1234, step.onDisk, 857 * 1024, 4096);
        EXPECT_TRUE(
            f.PumpUntil([&] { return f.wnd().downloadPercent.load() == step.percent; }, 5000))
            << step.onDisk << " bytes: " << f.wnd().downloadPercent.load();
        f.host().AdvanceTime(1000);
        EXPECT_EQ(f.As<CProgressUI>(u"Progress_Install")->GetValue(), step.percent);
    }
    EXPECT_EQ(f.wnd().GetState(), StateDownloading);
}

TEST(WndRunFolder, TheFolderShownFromTheStartIsTheOneInstalledTo) {
    // 64-bit Windows, no folder saved. The runtime answer comes late and offers a 64-bit
    // download, whose rule would pick the 64-bit folder; the user pressed Install first.
    test::WndOptions o;
    o.wow64 = true;
    o.installPath = u"";
    WndFixture g(o);
    ASSERT_TRUE(g.Ready());
    const std::u16string folder32 = g.data().Folder() + u"pf (x86)\\";
    EXPECT_EQ(g.As<CEditUI>(u"Edit_InstallFolder")->GetText(), folder32) << "the first frame";
    ServeProduct(g, 64 * 1024);
    g.As<CEditUI>(u"Edit_InstallFolder")->SetText(folder32);
    std::filesystem::create_directories(g.data().Native("pf (x86)"));
    const std::string base = g.server().BaseUrl();
    Reply late =
        Reply::Status(200,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kmzt><downloader><runtime>"
                      "<version>3.2.1</version><download_url>" +
                          base + "/files/setup.exe</download_url><download_url_x64>" + base +
                          "/files/setup.exe</download_url_x64></runtime></downloader></kmzt>");
    late.delayMs = 1500;
    g.server().Route("/files/xml/a1_web.xml", late);

    g.ClickOn(u"Btn_Install");
    ASSERT_EQ(g.mgr().installPath, folder32);
    ASSERT_TRUE(g.PumpUntil([&] { return g.wnd().GetHeight() == 316; }, 30000));
    EXPECT_EQ(g.mgr().installPath, folder32);
    EXPECT_EQ(g.usage().installpath, folder32);
    EXPECT_FALSE(g.usage().ischangepath);
    ASSERT_EQ(g.processes().shellRuns.size(), 1u);
    EXPECT_NE(g.processes().shellRuns[0].parameters.find(folder32), std::u16string::npos);
}

TEST_F(WndRun, HiddenDuringTheSetupTheTrayIconStaysThroughARetry) {
    // Alt+F4 while the setup runs hides the window; the setup fails, Retry downloads
    // again: the icon is the way back all along, and Finished brings the window back.
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    f.processes().whileRunning = [&] {
        f.processes().exitCode = ++runs == 1 ? 1 : 0;
        if (runs == 1) test::PollUntil([&] { return release.load(); }, 30000);
    };
    bool hiddenWithIconAtQuestion = false;
    f.prompts().fallback = [&](const test::ScriptedPrompts::Question&) {
        hiddenWithIconAtQuestion = !f.host().IsVisible() && f.prompts().trayShown;
        return mb::kIdRetry;
    };
    f.wnd().ShowWindow(true);
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().GetState() == StateInstalling; }, 30000));
    f.host().Send(wm::kSysCommand, kScClose, 0);
    EXPECT_FALSE(f.host().IsVisible());
    EXPECT_TRUE(f.prompts().trayShown);
    release = true;
    ASSERT_TRUE(f.PumpUntil([&] { return runs == 2 || Finished(); }, 30000));
    EXPECT_TRUE(hiddenWithIconAtQuestion);
    EXPECT_TRUE(f.prompts().trayShown || f.host().IsVisible()) << "during the new download";
    ASSERT_TRUE(f.PumpUntil([&] { return Finished(); }, 30000));
    EXPECT_TRUE(f.host().IsVisible());
    EXPECT_FALSE(f.prompts().trayShown);
}

TEST_F(WndRun, WithoutAnAnswerFromTheServiceTheNetworkQuestionComes) {
    f.server().Route("/files/xml/a1_web.xml", Reply::Status(503, "down"));
    f.wnd().SetOfflineQuestionMs(300);
    std::atomic<int> questions{0};
    f.prompts().fallback = [&](const test::ScriptedPrompts::Question&) {
        return ++questions == 1 ? mb::kIdRetry : mb::kIdCancel;
    };
    f.ClickOn(u"Btn_Install");
    ASSERT_TRUE(f.PumpUntil([&] { return f.host().QuitRequested(); }, 30000));
    const auto asked = f.prompts().Asked();
    ASSERT_EQ(asked.size(), 2u) << "asked again after Retry, Cancel ended the run";
    for (const auto& q : asked) {
        EXPECT_EQ(q.text, f.lang().GetText(u"errmsg_connect"));
        EXPECT_EQ(q.caption, u"Warning");
        EXPECT_EQ(q.style, mb::kRetryCancel | mb::kIconWarning);
    }
    EXPECT_EQ(f.usage().seconduiaction & 0x0010, 0x0010);
    EXPECT_FALSE(f.data().Exists("DownTask_1234.xml"));
    EXPECT_TRUE(f.processes().shellRuns.empty());
}

TEST(WndRunStop, ClosingDuringThePreparationDoesNotWaitForItsSlowSteps) {
    // The checker that never ends (allowed 20 s) or a runtime service that never answers
    // (15 s receive): closing ends either wait at once.
    for (bool checkerHangs : {true, false}) {
        SCOPED_TRACE(checkerHangs ? "checker" : "runtime query");
        WndFixture g;
        ASSERT_TRUE(g.Ready());
        ServeProduct(g, 1024);
        if (checkerHangs) {
            const std::u16string net = u"SOFTWARE\\Microsoft\\.NETFramework\\";
            g.registry().PutKey(Hive::LocalMachine, true, net + u"policy\\v2.0");
            g.registry().Put(Hive::LocalMachine, true, net, u"InstallRoot",
                             {reg_type::kSz, RegTextToBytes(u"C:\\Net") + std::string(2, '\0')});
            const auto checker = g.mgr().platform().resources->Load(u"EXE", 105);
            ASSERT_TRUE(checker);
            g.data().Write("Veskan.exe", *checker);
            g.mgr().checkerPath = g.data().Path(u"Veskan.exe");
            g.mgr().checkerExtracted = true;
            g.processes().hiddenHangs = true;
        } else {
            Reply never = Reply::Status(200, "late");
            never.delayMs = 60000;
            g.server().Route("/files/xml/a1_web.xml", never);
        }
        auto busy = [&] {
            if (checkerHangs) {
                std::lock_guard<std::mutex> lock(g.processes().hiddenMutex);
                return !g.processes().hiddenRuns.empty();
            }
            for (const auto& r : g.server().Requests())
                if (r.target.find("a1_web.xml") != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(g.PumpUntil(busy, 10000));
        g.prompts().answers = {mb::kIdOk};
        const auto start = std::chrono::steady_clock::now();
        g.ClickOn(u"Caption_Close");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(g.host().QuitRequested());
        // Far below the waits above: the step was cut short, not waited out.
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

}  // namespace
}  // namespace qyx
