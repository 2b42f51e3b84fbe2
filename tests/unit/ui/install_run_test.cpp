// The installation run without a window: a view that records what the run asks of it
// and runs the posted tasks on the test's thread, which stands for the window's. A whole
// run against a loopback service keeps to the view's thread rule, and a question that
// nobody answers does not hold the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "download/test_dir.h"
#include "http/test_http_server.h"
#include "platform/dialogs.h"
#include "product/product_resources.h"
#include "support/fakes/fake_platform.h"
#include "support/wait.h"
#include "tasks/product_manager.h"
#include "ui/install_run.h"
#include "ui/lang.h"

namespace qyx {
namespace {

using test::Reply;
using test::ServedFile;

// Runs the posted tasks when the test pumps; every other call must come on the thread
// that pumps. Questions are answered by `answer` (or left open when `holdQuestions`).
class RecordingView : public RunView {
  public:
    explicit RecordingView(std::thread::id window) : window_(window) {}

    bool Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        return true;
    }
    void PostEvent(RunEvent event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    int Ask(std::u16string_view, std::u16string_view caption, uint32_t) override {
        Note("Ask");
        EXPECT_EQ(caption, u"Warning");
        ++questions;
        return answer;
    }
    void BringToFront() override { Note("BringToFront"); }
    void CloseWarningBox() override { Note("CloseWarningBox"); }
    void SetLicencePage(const std::u16string&) override { Note("SetLicencePage"); }
    void LoadLicencePage() override { Note("LoadLicencePage"); }
    void ShowFolder(const std::u16string&) override { Note("ShowFolder"); }
    void OfferLanguages(std::u16string_view) override { Note("OfferLanguages"); }
    void ShowBrandImage() override { Note("ShowBrandImage"); }
    void LoadBanner(const std::u16string&) override { Note("LoadBanner"); }
    void ShowBanner() override { Note("ShowBanner"); }
    void ShowProgress(bool) override { Note("ShowProgress"); }

    // Runs the tasks posted so far (questions stay queued while they are held).
    void Pump() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (holdQuestions) return;
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
    }
    template <typename Pred>
    bool PumpUntil(Pred done, uint32_t ms) {
        return test::WaitUntil(done, ms, [this] {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    std::vector<RunEvent> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t Queued() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }
    // Calls made on another thread than the window's.
    std::vector<std::string> offThread;
    int answer = 0;
    int questions = 0;
    bool holdQuestions = false;

  private:
    void Note(const char* call) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() != window_) offThread.emplace_back(call);
    }
    std::thread::id window_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<RunEvent> events_;
};

class InstallRunTest : public ::testing::Test {
  protected:
    InstallRunTest() : mgr_(fake_.platform, usage_), lang_(fake_.resources, 0x0409), data_("run") {}

    void SetUp() override {
        test::AddProductResources(fake_.resources);
        ASSERT_EQ(lang_.loadLangXML(u"Brandname"), 1);
        ASSERT_TRUE(server_.Start());
        SetRuntimeServiceBase(FromAscii(server_.BaseUrl()));
        const std::string base = server_.BaseUrl();
        server_.Route("/files/xml/a1_web.xml",
                      Reply::Status(200,
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kmzt><downloader>"
                                    "<runtime><version>3.2.1</version><download_url>" +
                                        base +
                                        "/files/setup.exe</download_url></runtime>"
                                        "</downloader></kmzt>"));
        server_.Route("/rest/v2/downloader/track", Reply::Status(200, "ok"));
        ServedFile setup;
        setup.body = std::string(64 * 1024, 'S');
        server_.Serve("/files/setup.exe", setup);
        fake_.system.env[u"ProgramFiles"] = data_.Folder() + u"pf32";
        fake_.trust.files[data_.Path(u"setup.exe")] = {};
        mgr_.dataFolder = data_.Folder();
        mgr_.configPath = data_.Path(u"DownTask_1234.xml");
        mgr_.productBrand = u"Brandname";
        mgr_.productName = u"Sample Tool";
        mgr_.productId = 1234;
        mgr_.appId = u"a1";
        mgr_.channel = u"web";
        mgr_.downUrl = FromAscii(base) + u"/files/setup.exe";
        mgr_.installTime = 1;
        usage_.product_id = 1234;
        usage_.client_sign = u"{00000000-0000-0000-0000-000000000001}";
        std::filesystem::create_directories(data_.Native("target"));
        run_.SetProgramPath(u"C:\\Setup\\QyxSetup.exe");
    }
    void TearDown() override {
        run_.Shutdown();
        mgr_.tasks.StopTask(-1);
    }
    // What the window does for Install: the preparation, then the accepted folder.
    void Install() {
        run_.Begin();
        run_.StartPreparation();
        run_.AcceptInstall(data_.Path(u"target"));
        run_.SaveSettings();
        run_.StartDownload();
    }
    bool ReportSent() {
        for (const auto& r : server_.Requests())
            if (r.method == "POST" && r.target.rfind("/rest/v2/downloader/track", 0) == 0)
                return true;
        return false;
    }

    FakePlatform fake_;
    UsageRecord usage_;
    QyxDownMgr mgr_;
    CLang lang_;
    TestDir data_;
    test::TestHttpServer server_;
    RecordingView view_{std::this_thread::get_id()};
    InstallRun run_{mgr_, lang_, view_};
};

TEST_F(InstallRunTest, AWholeRunTouchesTheViewOnlyOnItsThread) {
    fake_.processes.exitCode = 1;  // the first setup run fails: Retry asks, then it works
    view_.answer = msgbox::kIdRetry;
    fake_.processes.whileRunning = [&] {
        if (fake_.processes.shellRuns.size() > 1) fake_.processes.exitCode = 0;
    };
    Install();
    ASSERT_TRUE(view_.PumpUntil(
        [&] {
            const auto events = view_.Events();
            return !events.empty() && events.back() == RunEvent::Installed;
        },
        30000));
    EXPECT_EQ(view_.questions, 1);
    EXPECT_EQ(fake_.processes.shellRuns.size(), 2u);
    EXPECT_EQ(run_.State(), StateFinished);
    run_.finishRun();
    view_.Pump();
    EXPECT_EQ(view_.offThread, std::vector<std::string>{});
    EXPECT_TRUE(ReportSent());
    EXPECT_EQ(usage_.installstate, 3);
}

TEST_F(InstallRunTest, AQuestionNobodyAnswersDoesNotHoldTheEnd) {
    // The box never comes up (or never closes): nothing posted is run. After the failed
    // setup run the only task the run posts is its question.
    view_.holdQuestions = true;
    fake_.processes.exitCode = 1;
    std::atomic<size_t> postedBeforeTheSetup{0};
    std::atomic<bool> setupRan{false};
    fake_.processes.whileRunning = [&] {
        postedBeforeTheSetup = view_.Queued();
        setupRan = true;
    };
    Install();
    ASSERT_TRUE(test::PollUntil(
        [&] { return setupRan.load() && view_.Queued() > postedBeforeTheSetup.load(); }, 30000));
    const auto start = std::chrono::steady_clock::now();
    run_.finishRun();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(ReportSent());
    // Not answered is not cancelled: the run can be resumed.
    EXPECT_EQ(usage_.seconduiaction & 0x0010, 0);
    EXPECT_TRUE(data_.Exists("DownTask_1234.xml"));
    EXPECT_EQ(fake_.links.links.size(), 1u);
}

}  // namespace
}  // namespace qyx
