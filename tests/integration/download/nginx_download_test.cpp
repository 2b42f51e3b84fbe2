// Downloads from nginx as a real peer: the test starts nginx on a free loopback port with
// a configuration written into the build tree, logs every request's Range header, and
// drives the downloader manager through a whole 8-segment download with digest check and
// through a stop and restart that must resume every segment where it stopped; and the
// fetch tool, killed at about half of a throttled download, must resume from the last
// checkpoint of its resume table (or start over when the server's file changed).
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
#include "config/usage_record.h"
#include "download/job_list.h"
#include "platform/platform.h"
#include "support/native_platform.h"
#include "support/wait.h"
#include "tasks/product_tasks.h"
#include "ui/install_run.h"

namespace {

// The transfers the jobs of these tests begin.
qyx::TransferCountTable transfers;

namespace fs = std::filesystem;
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int32_t kTaskId = 7;

using qyx::test::PollUntil;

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
    bool Start(const fs::path& dir, const fs::path& root) {
        dir_ = dir;
        fs::create_directories(dir / "tmp");
        port_ = FreeLoopbackPort();
        std::ofstream conf(dir / "nginx.conf");
        if (geteuid() == 0) conf << "user root;\n";
        conf << "daemon off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
             << ";\nerror_log " << (dir / "error.log").string() << " warn;\n"
             << "events { worker_connections 128; }\nhttp {\n"
             << "  log_format ranges "
                "'$request_uri|$http_range|$status|$msec|$request_time|$body_bytes_sent';\n"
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
        conf.close();
        pid_ = fork();
        if (pid_ == 0) {
            const std::string prefix = dir.string(), confPath = (dir / "nginx.conf").string(),
                              err = (dir / "error.log").string();
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", err.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        return PollUntil([this] { return CanConnect(port_); }, 10000);
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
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

    // One logged request. nginx logs a request when it ends; `started` (seconds since
    // the epoch) is when it began.
    struct Logged {
        std::string range;  // empty: none sent
        int status = 0;
        double started = 0;
        int64_t sent = 0;  // body bytes
    };
    std::vector<Logged> Log(const std::string& uri) const {
        std::vector<Logged> out;
        std::ifstream log(dir_ / "access.log");
        std::string line;
        while (std::getline(log, line)) {
            std::vector<std::string> f;
            std::stringstream in(line);
            for (std::string part; std::getline(in, part, '|');) f.push_back(part);
            if (f.size() != 6 || f[0] != uri) continue;
            Logged l;
            l.range = f[1] == "-" ? "" : f[1];
            l.status = std::atoi(f[2].c_str());
            l.started = std::atof(f[3].c_str()) - std::atof(f[4].c_str());
            l.sent = std::atoll(f[5].c_str());
            out.push_back(l);
        }
        return out;
    }

    // Range headers of the logged requests for `uri` (empty text: none sent).
    std::vector<std::string> Ranges(const std::string& uri) const {
        std::vector<std::string> out;
        for (const auto& l : Log(uri)) out.push_back(l.range);
        return out;
    }

  private:
    fs::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

class Recorder : public ns_JUP::IDownloaderManagerCallBack {
  public:
    void OnTaskFileName(int32_t, const char16_t* name) override {
        std::lock_guard<std::mutex> g(m);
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
    void OnTaskSegment(int32_t, int32_t segment, int32_t kind, int64_t value) override {
        std::lock_guard<std::mutex> g(m);
        if (kind == 1 && value > 0) withData.insert(segment);
    }
    size_t SegmentsWithData() {
        std::lock_guard<std::mutex> g(m);
        return withData.size();
    }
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
    std::set<int32_t> withData;
};

class NginxDownload : public ::testing::Test {
  protected:
    void SetUp() override {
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
        peer_.Stop();
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A file of random bytes whose size is not a multiple of 8 (uneven first segment).
    std::string MakeFile(const std::string& name, size_t size) {
        std::string data(size, '\0');
        std::mt19937 rng(static_cast<uint32_t>(size));
        for (auto& c : data) c = static_cast<char>(rng());
        std::ofstream(dir_ / "www" / name, std::ios::binary).write(data.data(), data.size());
        return Md5Sum(dir_ / "www" / name);
    }

    std::u16string OutFolder() const { return qyx::FromAscii((dir_ / "out").string() + "/"); }

    // Segment starts planned for `total` bytes in 8 segments.
    static std::vector<int64_t> PlannedStarts(int64_t total) {
        std::vector<int64_t> starts;
        const int64_t len = total / 8, first = len + total % 8;
        for (int i = 0; i < 8; ++i) starts.push_back(i == 0 ? 0 : first + (i - 1) * len);
        return starts;
    }

    // Starts of the closed ranges, which only segment requests send (the probe's is open).
    static std::set<int64_t> RangeStarts(const std::vector<std::string>& ranges) {
        std::set<int64_t> starts;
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

    Recorder events;
    ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
    manager.SetCallBack(&events);
    // A lower-case digest must still match: the manager upper-cases it.
    ASSERT_EQ(manager.AddTask(peer_.Url("/plain.bin"), OutFolder(), u"", kTaskId, u"",
                              qyx::FromAscii(md5), 0),
              kTaskId);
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
    for (int64_t s : PlannedStarts(total)) EXPECT_TRUE(starts.count(s)) << "no range from " << s;

    ns_JUP::TaskInfo info;
    ASSERT_EQ(manager.QueryTask(kTaskId, &info), 1);
    EXPECT_EQ(info.total, total);
    EXPECT_EQ(info.downloaded, total);
}

TEST_F(NginxDownload, FileAbove4GiBKeepsTheBarInItsShare) {
    // A sparse 4.5 GiB file with marks on both sides of 4 GiB and at its end: sizes and
    // offsets cut to 32 bits put them elsewhere, or make the bar's download part run
    // past 70. QYX_LARGE_FILE_MIB sets another size (at least 4097).
    int64_t total = int64_t{9} << 29;
    if (const char* mib = std::getenv("QYX_LARGE_FILE_MIB")) total = std::atoll(mib) << 20;
    ASSERT_GT(total, int64_t{4} << 30);
    // The copy is a real file of that size.
    if (static_cast<int64_t>(fs::space(dir_).available) < total + (int64_t{256} << 20))
        GTEST_SKIP() << "less free disk space than the copy needs";
    const fs::path source = dir_ / "www" / "large.bin";
    {
        std::ofstream(source, std::ios::binary).flush();
        fs::resize_file(source, static_cast<uintmax_t>(total));
        std::fstream f(source, std::ios::binary | std::ios::in | std::ios::out);
        for (int64_t at : {(int64_t{4} << 30) - 3, (int64_t{4} << 30) + 7, total - 5}) {
            f.seekp(at);
            f.write("mark", 4);
        }
    }
    qyx::UsageRecord usage;
    qyx::Platform& platform = qyx::NativePlatform();
    qyx::DownTaskMgr tasks(platform, usage);
    qyx::ProductTask task;
    task.id = kTaskId;
    task.url = peer_.Url("/large.bin");
    task.folder = OutFolder();
    tasks.AddTask(task);
    uint16_t highest = 0;
    int32_t state = 0, code = 0;
    ASSERT_TRUE(PollUntil(
        [&] {
            int64_t downloaded = 0, size = 0;
            tasks.GetTotals(downloaded, size);
            highest = std::max(highest, qyx::DownloadPart(downloaded, size));
            return tasks.GetTaskState(kTaskId, state, code) &&
                   (state == qyx::kTaskFinished || state == qyx::kTaskFailed);
        },
        600000));
    EXPECT_EQ(state, qyx::kTaskFinished) << "result " << code;
    EXPECT_LE(highest, 70);
    EXPECT_EQ(tasks.GetTask(kTaskId)->totalSize, total);

    const fs::path out = dir_ / "out" / "large.bin";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(out)), total);
    const std::string cmp = "cmp -s '" + source.string() + "' '" + out.string() + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0) << "the copy differs from the source";
    tasks.StopTask(-1);
}

TEST_F(NginxDownload, StopAndRestartResumesEverySegment) {
    const int64_t total = 8 * 1024 * 1024 + 5;  // about 1 s per segment at 1 MiB/s
    const std::string md5 = MakeFile("slow.bin", total);
    ASSERT_EQ(md5.size(), 32u);

    Recorder events;
    ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
    manager.SetCallBack(&events);
    ASSERT_EQ(manager.AddTask(peer_.Url("/slow/slow.bin"), OutFolder(), u"", kTaskId, u"",
                              qyx::FromAscii(md5), 0),
              kTaskId);
    // Stop once every segment has bytes on disk, well before the end.
    ASSERT_TRUE(PollUntil(
        [&] { return events.SegmentsWithData() == 8 && events.Downloaded() > total / 4; }, 30000));
    ASSERT_EQ(manager.PauseTask(kTaskId), 1);
    EXPECT_EQ(events.Result(), -100) << "a paused job reports no end";

    const fs::path temp = dir_ / "out" / "slow.bin.~P2S";
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(temp)), total + 24 * 8 + 4);
    // Requests of the restart are those that began after it was asked for; nginx logs
    // the aborted ones of the first run only when it notices, which may be later.
    const double restartAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    ASSERT_EQ(manager.RestartTask(kTaskId), 1);
    ASSERT_TRUE(PollUntil([&] { return events.Result() != -100; }, 60000));
    EXPECT_EQ(events.Result(), 0);
    const fs::path out = dir_ / "out" / "slow.bin";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(Md5Sum(out), md5);
    EXPECT_FALSE(fs::exists(temp));

    // After the restart no segment starts over from its planned start: each resumes
    // at start + done. The last answers may be logged just after the job's end.
    std::vector<std::string> resumedRanges;
    auto collect = [&] {
        resumedRanges.clear();
        for (const auto& l : peer_.Log("/slow/slow.bin"))
            if (l.started >= restartAt - 0.01 && l.status == 206) resumedRanges.push_back(l.range);
        return RangeStarts(resumedRanges).size() >= 8;
    };
    EXPECT_TRUE(PollUntil(collect, 10000));
    const auto resumed = RangeStarts(resumedRanges);
    EXPECT_GE(resumed.size(), 8u);
    for (int64_t s : PlannedStarts(total))
        EXPECT_FALSE(resumed.count(s)) << "segment at " << s << " restarted";
}

// Runs the fetch tool into `folder`; its pid, and the file its output goes to.
pid_t StartFetch(const std::string& url, const fs::path& folder, const fs::path& output) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(QYX_FETCH, QYX_FETCH, url.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The number after "name=" in the tool's output line; -1 when absent.
int64_t OutputValue(const fs::path& output, const std::string& name) {
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\\b" + name + "=(-?\\d+)"))) return -1;
    return std::stoll(m[1]);
}

// Bytes the resume table of `temp` counts as on disk: every byte outside its records and
// the done part of each record; -1 without a valid table. Only the trailer is read.
int64_t CheckpointedBytes(const fs::path& temp, int64_t total) {
    std::error_code error;
    if (static_cast<int64_t>(fs::file_size(temp, error)) != total + 24 * 8 + 4 || error) return -1;
    std::ifstream in(temp, std::ios::binary);
    std::string bytes(24 * 8 + 4, '\0');
    if (!in.seekg(total) || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return -1;
    auto get = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return static_cast<int64_t>(v);
    };
    if (static_cast<unsigned char>(bytes[bytes.size() - 4]) != 8) return -1;
    int64_t owed = 0;
    for (size_t i = 0; i < 8; ++i) owed += get(24 * i + 8) - get(24 * i + 16);
    return total - owed;
}

TEST_F(NginxDownload, KilledFetchResumesFromItsLastCheckpoint) {
    // 48 MiB at 1 MiB/s per connection: about 6 s with 8 connections. The tool is killed
    // at about half; the restart may fetch again at most what arrived after the last
    // checkpoint (one interval at 8 MiB/s) plus what the workers held in memory. A
    // SIGTERM instead stops the job cleanly: every received byte is kept.
    const int64_t total = 48 * 1024 * 1024 + 11;
    const int64_t buffers = 8 * (0xFD00 + 48 * 1024 + 256 * 1024);
    const int64_t slack = 8 * 1024 * 1024 * 5 / 2 + buffers;
    struct Case {
        const char* name;
        int signal;
        bool changed;
    } cases[] = {
        {"same", SIGKILL, false},
        {"changed", SIGKILL, true},
        {"terminated", SIGTERM, false},
    };
    for (const auto& c : cases) {
        const bool changed = c.changed;
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / (std::string("out-") + c.name);
        fs::create_directories(out);
        const std::string name = std::string(c.name) + ".bin";
        const std::string uri = "/slow/" + name;
        const std::string url = qyx::ToAscii(peer_.Url(uri));
        MakeFile(name, total);

        const pid_t first = StartFetch(url, out, dir_ / "first.txt");
        ASSERT_GT(first, 0);
        // Killed at about half, once a checkpoint is on disk: the first one comes two
        // seconds into the transfer, later on a loaded machine (a slow start, a slow
        // flush), and a kill before it rightly leaves nothing to resume.
        const auto firstStarted = std::chrono::steady_clock::now();
        const fs::path temp = out / (name + ".~P2S");
        const bool checkpointSeen = PollUntil(
            [&] {
                return std::chrono::steady_clock::now() - firstStarted >=
                           std::chrono::milliseconds(3000) &&
                       CheckpointedBytes(temp, total) > 0;
            },
            60000);
        kill(first, c.signal);
        int status = 0;
        ASSERT_TRUE(PollUntil([&] { return waitpid(first, &status, WNOHANG) == first; }, 20000));
        ASSERT_TRUE(checkpointSeen) << "no checkpoint was written before the end";
        if (c.signal == SIGKILL) {
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
            EXPECT_EQ(OutputValue(dir_ / "first.txt", "result"), 13);
        }
        const int64_t checkpointed = CheckpointedBytes(temp, total);
        ASSERT_GT(checkpointed, 0) << "the kill left no readable checkpoint";
        // What the first run received: the bytes nginx sent it, logged once it noticed.
        int64_t received = 0;
        ASSERT_TRUE(PollUntil(
            [&] {
                received = 0;
                size_t n = 0;
                for (const auto& l : peer_.Log(uri))
                    if (l.status == 206 && !l.range.ends_with("-")) {
                        received += l.sent;
                        ++n;
                    }
                return n >= 8;
            },
            10000));

        std::string md5;
        if (changed) {
            // Same size, other bytes, a later time: nginx gives it another ETag.
            std::string data(static_cast<size_t>(total), '\0');
            std::mt19937 rng(12345);
            for (auto& c : data) c = static_cast<char>(rng());
            std::ofstream(dir_ / "www" / name, std::ios::binary).write(data.data(), data.size());
            fs::last_write_time(dir_ / "www" / name,
                                fs::last_write_time(dir_ / "www" / name) + std::chrono::hours(1));
        }
        md5 = Md5Sum(dir_ / "www" / name);

        const pid_t second = StartFetch(url, out, dir_ / "second.txt");
        ASSERT_GT(second, 0);
        if (!PollUntil([&] { return waitpid(second, &status, WNOHANG) == second; }, 300000)) {
            kill(second, SIGKILL);  // no tool outlives the test
            waitpid(second, &status, 0);
            FAIL() << "the restarted fetch did not end";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(OutputValue(dir_ / "second.txt", "result"), 0);
        EXPECT_EQ(Md5Sum(out / name), md5);
        EXPECT_FALSE(fs::exists(temp));
        const int64_t fetched = OutputValue(dir_ / "second.txt", "fetched");
        std::printf(
            "%s (signal %d): total %lld, received before it %lld, checkpointed %lld, "
            "fetched by the restart %lld, fetched again %lld\n",
            c.name, c.signal, static_cast<long long>(total), static_cast<long long>(received),
            static_cast<long long>(checkpointed), static_cast<long long>(fetched),
            static_cast<long long>(fetched - (total - received)));
        if (changed) {
            EXPECT_EQ(fetched, total);  // nothing of the old file is kept
        } else {
            EXPECT_EQ(fetched, total - checkpointed);
            EXPECT_LE(fetched - (total - received), c.signal == SIGKILL ? slack : buffers);
        }
    }
}

}  // namespace
