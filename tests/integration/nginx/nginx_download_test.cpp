// Downloads from nginx as a real peer: the test starts nginx on a free loopback port with
// a configuration written into the build tree, logs every request's Range header, and
// drives the downloader manager through a whole 8-segment download with digest check and
// through a stop and restart that must resume every segment where it stopped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "download/job_list.h"
#include "support/native_platform.h"

namespace {

namespace fs = std::filesystem;
// The tests run nginx as a child process and compare what the downloader manager leaves on disk
// with what the server logged. The NginxDownload fixture creates a folder per test, starts
// NginxPeer on it and fills the served tree through MakeFile. A test then adds a task, polls the
// Recorder for its outcome, and checks the file's digest and size. Finally it reads the Range
// headers back from the access log and compares their starts with the expected split into 8
// segments.
constexpr const char* kNginx = "/usr/sbin/nginx";
// AddTask is expected to return this same id, which then addresses the task in the pause, restart
// and query calls.
constexpr int32_t kTaskId = 7;

// Polls `done` until it holds or `ms` pass.
bool PollUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    return done();
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket is closed before returning so that nginx can bind the port itself. The result is 0 when
// either call fails.
uint16_t FreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(s);
    return port;
}

// A loopback connect succeeds only once something listens on the port, which makes this the
// readiness probe for Start. It sends no request.
bool CanConnect(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(s);
    return ok;
}

// The md5sum tool gives a digest independent of the manager's own check. Its output is the digest,
// spaces and the file name, so the text up to the first space is the 32 lower-case hex digits. If
// the command fails the result is empty, which is why the tests assert a size of 32. The path is
// put in single quotes and must not contain one.
std::string Md5Sum(const fs::path& file) {
    std::string cmd = "md5sum '" + file.string() + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out.substr(0, out.find(' '));
}

// nginx on 127.0.0.1 serving `root`; /slow/ is the same tree at 1 MiB/s per connection.
class NginxPeer {
  public:
    // `dir` takes nginx's own files and `root` is the tree it serves. Returns true once the port
    // accepts connections, and false if the fork fails or that takes more than 10 seconds.
    bool Start(const fs::path& dir, const fs::path& root) {
        dir_ = dir;
        fs::create_directories(dir / "tmp");
        port_ = FreeLoopbackPort();
        std::ofstream conf(dir / "nginx.conf");
        // Started as root, nginx would run its workers under an unprivileged account, which may
        // have no access to the build tree.
        if (geteuid() == 0) conf << "user root;\n";
        // With "daemon off" the forked child stays the nginx master, so pid_ is the process that
        // Stop signals and reaps. The temp paths point into `dir` so that nginx does not need its
        // default folders, which an ordinary user may be unable to write.
        conf << "daemon off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
             << ";\nerror_log " << (dir / "error.log").string() << " warn;\n"
             << "events { worker_connections 128; }\nhttp {\n"
             << "  log_format ranges '$request_uri|$http_range|$status';\n"
             << "  access_log " << (dir / "access.log").string() << " ranges;\n"
             << "  client_body_temp_path " << (dir / "tmp").string() << ";\n"
             << "  proxy_temp_path " << (dir / "tmp").string() << ";\n"
             << "  fastcgi_temp_path " << (dir / "tmp").string() << ";\n"
             << "  uwsgi_temp_path " << (dir / "tmp").string() << ";\n"
             << "  scgi_temp_path " << (dir / "tmp").string() << ";\n"
             << "  types { application/octet-stream bin; }\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root.string()
             << ";\n"
             << "    location /slow/ { alias " << root.string() << "/; limit_rate 1m; }\n"
             << "  }\n}\n";
        // Closing flushes the text to disk before the child reads it.
        conf.close();
        pid_ = fork();
        if (pid_ == 0) {
            const std::string prefix = dir.string(), confPath = (dir / "nginx.conf").string(),
                              err = (dir / "error.log").string();
            // Keeps nginx's console output out of the test's own.
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            // -e names the error log on the command line, so messages from before the
            // configuration is read also go to `dir`.
            execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", err.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers that
            // the child copied from the test process.
            _exit(127);
        }
        if (pid_ < 0) return false;
        return PollUntil([this] { return CanConnect(port_); }, 10000);
    }

    void Stop() {
        // Makes a second call harmless, as TearDown stops the peer and the destructor does so
        // again. It also keeps -1 away from kill, where it would address every process the user
        // may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        // PollUntil returns at the first success, so waitpid is not repeated on a child already
        // reaped. If nginx is still running after 5 seconds it is killed and reaped with a
        // blocking wait.
        if (!PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    ~NginxPeer() { Stop(); }

    std::u16string Url(const std::string& path) const {
        return qyx::FromAscii("http://127.0.0.1:" + std::to_string(port_) + path);
    }

    // Range headers of the logged requests for `uri` (empty text: none sent).
    std::vector<std::string> Ranges(const std::string& uri) const {
        std::vector<std::string> out;
        std::ifstream log(dir_ / "access.log");
        std::string line;
        while (std::getline(log, line)) {
            // A line such as "/plain.bin|bytes=0-99|206" splits at the first and last bar into
            // URI, range and status. The URI must match in full, so /slow/slow.bin has to be asked
            // for with its prefix.
            const auto a = line.find('|'), b = line.rfind('|');
            if (a == std::string::npos || line.substr(0, a) != uri) continue;
            std::string range = line.substr(a + 1, b - a - 1);
            // nginx logs "-" for a header that was not sent.
            out.push_back(range == "-" ? "" : range);
        }
        return out;
    }

  private:
    fs::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// Keeps the latest values reported by the manager. Callbacks and the polling test may run on
// different threads, so both sides go through the mutex. `result` also tells whether the task has
// ended: -100 means not yet, 0 finished, anything else is the error code, so an error code of -100
// would go unnoticed.
class Recorder : public ns_JUP::IDownloaderManagerCallBack {
  public:
    void OnTaskFileName(int32_t, const char16_t* name) override {
        std::lock_guard<std::mutex> g(m);
        // Copies the text, so the pointer need not outlive the callback.
        fileName = name;
    }
    void OnTaskFileSize(int32_t, int64_t s) override {
        std::lock_guard<std::mutex> g(m);
        size = s;
    }
    void OnTaskProgress(int32_t, int64_t d, int64_t, int32_t) override {
        std::lock_guard<std::mutex> g(m);
        downloaded = d;
    }
    void OnTaskFinished(int32_t) override {
        std::lock_guard<std::mutex> g(m);
        result = 0;
    }
    void OnTaskError(int32_t, int32_t code) override {
        std::lock_guard<std::mutex> g(m);
        result = code;
    }
    void OnTaskSegment(int32_t, int32_t, int32_t, int64_t) override {}
    void OnTaskStarted(int32_t) override {}

    int Result() {
        std::lock_guard<std::mutex> g(m);
        return result;
    }
    int64_t Downloaded() {
        std::lock_guard<std::mutex> g(m);
        return downloaded;
    }
    std::u16string FileName() {
        std::lock_guard<std::mutex> g(m);
        return fileName;
    }

    std::mutex m;
    std::u16string fileName;
    int64_t size = -1;
    int64_t downloaded = 0;
    int result = -100;  // none yet
};

class NginxDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp bypasses the test body but TearDown still runs; it then finds a peer
        // that was never started and an empty dir_, and does nothing.
        if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
        dir_ = fs::path(QYX_BINARY_DIR) / "tests" / "nginx" /
               (::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string("-") +
                std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "www");
        fs::create_directories(dir_ / "out");
        ASSERT_TRUE(peer_.Start(dir_ / "nginx", dir_ / "www"));
    }
    void TearDown() override {
        // nginx has to be gone before its folder is deleted, as it still writes logs there. After
        // a failure the folder stays, with configuration, logs and output for inspection.
        peer_.Stop();
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A file of random bytes whose size is not a multiple of 8 (uneven first segment).
    std::string MakeFile(const std::string& name, size_t size) {
        std::string data(size, '\0');
        // Seeding with the size gives the same bytes on every run. Random content means a segment
        // written to the wrong place changes the digest.
        std::mt19937 rng(static_cast<uint32_t>(size));
        for (auto& c : data) c = static_cast<char>(rng());
        // The temporary stream is closed at the end of this statement, so Md5Sum reads the
        // complete file.
        std::ofstream(dir_ / "www" / name, std::ios::binary).write(data.data(), data.size());
        return Md5Sum(dir_ / "www" / name);
    }

    std::u16string OutFolder() const { return qyx::FromAscii((dir_ / "out").string() + "/"); }

    // Segment starts planned for `total` bytes in 8 segments.
    static std::vector<int64_t> PlannedStarts(int64_t total) {
        std::vector<int64_t> starts;
        // The remainder goes to the first segment. For 3145741 bytes `len` is 393217 and the
        // remainder 5, so `first` is 393222 and the starts run 0, 393222, 786439 and so on up to
        // 2752524.
        const int64_t len = total / 8, first = len + total % 8;
        for (int i = 0; i < 8; ++i) starts.push_back(i == 0 ? 0 : first + (i - 1) * len);
        return starts;
    }

    // Starts of the closed ranges, which only segment requests send (the probe's is open).
    static std::set<int64_t> RangeStarts(const std::vector<std::string>& ranges) {
        std::set<int64_t> starts;
        // Digits are required after the dash, so "bytes=0-" and the empty text of a request
        // without a range are passed over.
        std::regex re(R"(bytes=(\d+)-\d+)");
        for (const auto& r : ranges) {
            std::smatch m;
            if (std::regex_search(r, m, re)) starts.insert(std::stoll(m[1]));
        }
        return starts;
    }

    fs::path dir_;
    NginxPeer peer_;
};

TEST_F(NginxDownload, EightSegmentsWithDigestCheck) {
    const int64_t total = 3 * 1024 * 1024 + 13;
    const std::string md5 = MakeFile("plain.bin", total);
    ASSERT_EQ(md5.size(), 32u);

    // Declared before the manager and so destroyed after it, which keeps the observer valid for
    // the manager's whole life.
    Recorder events;
    ns_JUP::DownloaderManager manager{qyx::NativePlatform()};
    manager.SetCallBack(&events);
    // A lower-case digest must still match: the manager upper-cases it.
    ASSERT_EQ(manager.AddTask(peer_.Url("/plain.bin"), OutFolder(), u"", kTaskId, u"",
                              qyx::FromAscii(md5), 0),
              kTaskId);
    // Ends on success or on error; the next line tells them apart.
    ASSERT_TRUE(PollUntil([&] { return events.Result() != -100; }, 60000));
    EXPECT_EQ(events.Result(), 0);
    EXPECT_EQ(events.FileName(), u"plain.bin");

    const fs::path out = dir_ / "out" / "plain.bin";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(out)), total);
    EXPECT_EQ(Md5Sum(out), md5);
    EXPECT_FALSE(fs::exists(out.string() + ".~P2S"));

    // The server saw one range request per planned segment.
    const auto starts = RangeStarts(peer_.Ranges("/plain.bin"));
    // Only the presence of each planned start is checked, so additional requests do not fail the
    // test.
    for (int64_t s : PlannedStarts(total)) EXPECT_TRUE(starts.count(s)) << "no range from " << s;

    ns_JUP::TaskInfo info;
    ASSERT_EQ(manager.QueryTask(kTaskId, &info), 1);
    EXPECT_EQ(info.total, total);
    EXPECT_EQ(info.downloaded, total);
}

TEST_F(NginxDownload, StopAndRestartResumesEverySegment) {
    const int64_t total = 8 * 1024 * 1024 + 5;  // about 1 s per segment at 1 MiB/s
    const std::string md5 = MakeFile("slow.bin", total);
    ASSERT_EQ(md5.size(), 32u);

    Recorder events;
    ns_JUP::DownloaderManager manager{qyx::NativePlatform()};
    manager.SetCallBack(&events);
    ASSERT_EQ(manager.AddTask(peer_.Url("/slow/slow.bin"), OutFolder(), u"", kTaskId, u"",
                              qyx::FromAscii(md5), 0),
              kTaskId);
    // Stop once part of the file has arrived, well before the end.
    ASSERT_TRUE(PollUntil([&] { return events.Downloaded() > total / 4; }, 30000));
    ASSERT_EQ(manager.PauseTask(kTaskId), 1);
    EXPECT_EQ(events.Result(), -100) << "a paused job reports no end";

    const fs::path temp = dir_ / "out" / "slow.bin.~P2S";
    ASSERT_TRUE(fs::exists(temp));
    // The unfinished file already has its full length plus 24 bytes for each of 8 segments and 4
    // more: 8388613 + 196 = 8388809.
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(temp)), total + 24 * 8 + 4);
    // The log only grows, so this count marks where the entries of the restarted download begin.
    const size_t before = peer_.Ranges("/slow/slow.bin").size();

    ASSERT_EQ(manager.RestartTask(kTaskId), 1);
    ASSERT_TRUE(PollUntil([&] { return events.Result() != -100; }, 60000));
    EXPECT_EQ(events.Result(), 0);
    const fs::path out = dir_ / "out" / "slow.bin";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(Md5Sum(out), md5);
    EXPECT_FALSE(fs::exists(temp));

    // After the restart no segment starts over from its planned start: each resumes
    // at start + done.
    auto ranges = peer_.Ranges("/slow/slow.bin");
    ASSERT_GT(ranges.size(), before);
    const auto resumed = RangeStarts({ranges.begin() + before, ranges.end()});
    const auto planned = PlannedStarts(total);
    // Eight different starts mean that every segment still had bytes to fetch. Repeated requests
    // from other offsets may add more.
    EXPECT_GE(resumed.size(), 8u);
    for (int64_t s : planned) EXPECT_FALSE(resumed.count(s)) << "segment at " << s << " restarted";
}

}  // namespace
