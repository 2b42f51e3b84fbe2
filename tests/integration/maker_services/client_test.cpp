// The installer's own clients against the local maker services: the runtime query reads
// the record into the manager and the product task gets the service's download address
// and the setup's digest; the usage report the installer posts is stored whole. The
// service runs as a child process on a free loopback port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/text.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "download/md5.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "report/usage_report.h"
#include "support/fakes/fake_registry.h"
#include "support/fakes/fake_shell.h"
#include "support/fakes/fake_system_info.h"
#include "tasks/product_manager.h"
#include "xml/xml_document.h"

using namespace qyx;
namespace fs = std::filesystem;

namespace {

// The service process: started with its own folders, stopped with SIGTERM.
class Service {
  public:
    // Any failure on the way leaves base_ empty instead of throwing, so a test has to check Base()
    // before it uses the service.
    explicit Service(const fs::path& work) : work_(work) {
        fs::remove_all(work_);
        fs::create_directories(work_);
        setup_ = work_ / "setup.exe";
        // The file is 200000 + 12 = 200012 bytes long, the size the runtime test expects in the
        // record. The temporary stream closes at the end of this statement, so the bytes are
        // written before the child starts.
        std::ofstream(setup_, std::ios::binary) << std::string(200000, 'S') << "end of setup";
        reports_ = work_ / "reports";

        int out[2];
        if (pipe(out) != 0) return;
        const std::string script =
            std::string(QYX_SOURCE_DIR) + "/tools/maker-services/maker_services.py";
        // These strings are built before the fork, so the child only has to rearrange descriptors
        // and exec.
        const std::string setup = setup_.string(), reports = reports_.string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/python3", "python3", script.c_str(), "--port", "0", "--setup",
                  setup.c_str(), "--reports", reports.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and stream buffers
            // copied from the test process; the pipe then closes and the parent's wait ends early.
            _exit(127);
        }
        // While the parent held the write end too, read could never report end of file after the
        // child's death.
        close(out[1]);
        out_ = out[0];
        // The first line names the port; bounded wait for it.
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            // Waiting in slices of 100 ms lets the loop look at the deadline again even if the
            // child prints nothing. The line may also arrive in several reads, so the pieces are
            // appended.
            if (poll(&p, 1, 100) <= 0) continue;
            char c[256];
            const ssize_t n = read(out_, c, sizeof(c));
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
        std::smatch m;
        // The captured part is scheme, host and port without a trailing slash; the tests append
        // paths that begin with one.
        if (std::regex_search(line, m, std::regex(R"(listening on (http://127\.0\.0\.1:\d+))")))
            base_ = m[1];
    }

    ~Service() { Stop(); }

    // 0 when the service ended on SIGTERM by itself within the limit.
    int Stop() {
        // Covers a second call as well as a start that failed. Without it, kill with a pid of -1
        // would signal every process the user may signal.
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        int result = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Death by a signal counts as 128, so 0 means a real exit with status 0.
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An exit status is never negative, so -1 here means that the time ran out. The blocking
        // waitpid then reaps the killed child.
        if (result == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        // A reaped pid can be given to another process, so it must not be signalled again.
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
        return result;
    }

    const std::string& Base() const { return base_; }
    const fs::path& Setup() const { return setup_; }
    const fs::path& Reports() const { return reports_; }

  private:
    fs::path work_, setup_, reports_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string base_;
};

class ServiceClientTest : public ::testing::Test {
  protected:
    ServiceClientTest() : service(fs::path(QYX_BINARY_DIR) / "maker_services_client") {
        platform.registry = &registry;
        platform.shell = &shell;
        platform.system = &system;
        system.guids.push_back(Guid{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}});
        mgr = std::make_unique<QyxDownMgr>(platform, usage);
        mgr->productBrand = u"Brandname";
        mgr->productName = u"Sample Tool";
        mgr->productId = 1234;
        mgr->channel = u"web";
        // The base is set outside the fixture and would outlast it, so the destructor replaces it
        // before the service's port goes away.
        SetRuntimeServiceBase(FromAscii(service.Base()));
    }
    ~ServiceClientTest() override { SetRuntimeServiceBase(u"http://127.0.0.1"); }

    // Members are destroyed in reverse order: the manager goes before the platform and usage
    // record it was built from, the platform before the fakes it points to, and the service last.
    Service service;
    FakeRegistry registry;
    FakeShell shell;
    FakeSystemInfo system;
    Platform platform;
    UsageRecord usage;
    std::unique_ptr<QyxDownMgr> mgr;
};

TEST_F(ServiceClientTest, RuntimeRecordGivesTheProductTaskTheServedSetup) {
    ASSERT_FALSE(service.Base().empty()) << "service did not start";
    const std::u16string setupUrl = FromAscii(service.Base()) + u"/download/SampleToolSetup.exe";
    const std::u16string digest =
        FileDigest(NativeFileSystem(), FromAscii(service.Setup().string()));
    // An empty digest could otherwise match an empty md5 field below.
    ASSERT_EQ(digest.size(), 32u);

    // Both request forms: the service's query, and the static file beside the address.
    for (const std::u16string appId : {u"", u"a1"}) {
        SCOPED_TRACE(Utf16ToUtf8(appId));
        mgr->appId = appId;
        mgr->downUrl = setupUrl;
        mgr->downUrlLocalOnly = 0;
        // Cleared so that the second form cannot pass on the values read by the first.
        mgr->mainRuntime = RuntimeInfo{};
        ASSERT_EQ(QueryRuntimeInfo(*mgr), 1) << Utf16ToUtf8(RuntimeRequestUrl(*mgr));
        EXPECT_EQ(mgr->mainRuntime.md5, digest);
        EXPECT_EQ(mgr->mainRuntime.fileSize, u"200012");
        EXPECT_EQ(mgr->mainRuntime.licenseUrl, FromAscii(service.Base()) + u"/license.html");
        EXPECT_EQ(mgr->installUrl, FromAscii(service.Base()) + u"/installed.html");
        TaskSource src = ResolveTaskSource(*mgr, TaskKind::Product);
        EXPECT_EQ(src.url, setupUrl);
        EXPECT_EQ(src.md5, digest);
        EXPECT_EQ(src.version, mgr->mainRuntime.version);
    }
    // Stopped here to check the exit status; the destructor's own call then returns at once.
    EXPECT_EQ(service.Stop(), 0);
}

TEST_F(ServiceClientTest, PostedUsageReportIsStoredWhole) {
    ASSERT_FALSE(service.Base().empty()) << "service did not start";
    usage.product_id = 1234;
    usage.client_sign = u"{12345678-9ABC-DEF0-0102-030405060708}";
    SendUsageReport(platform, usage);

    fs::path stored;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stored.empty() && std::chrono::steady_clock::now() < end) {
        // With an error code, a reports folder that does not exist yet gives an empty loop instead
        // of an exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(service.Reports(), ec))
            if (e.path().extension() == ".xml") stored = e.path();
        if (stored.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(stored.empty()) << "no report stored";
    std::ifstream in(stored, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    // rfind from position 0 can match only at the very start of the text.
    EXPECT_EQ(body.rfind("<?xml", 0), 0u) << body;
    EXPECT_NE(body.find("<qyx_tracker client_sign=\"{12345678-9ABC-DEF0-0102-030405060708}\" "
                        "product_id=\"1234\">"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("</qyx_tracker>\r\n"), std::string::npos) << "cut short: " << body;
    EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
