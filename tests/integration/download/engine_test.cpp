// The download job end to end against the loopback test server: the result codes
// that a server or the disk can provoke, the range fallbacks, stop and resume with the
// resume table, rebalancing between workers, and the bounded stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_http.h"
#include "download/download_job.h"
#include "download/md5.h"
#include "download/segment_table.h"
#include "http/test_http_server.h"
#include "net/address_table.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "support/download/finished.h"
#include "support/download/test_dir.h"
#include "support/native_platform.h"
#include "support/wait.h"

namespace qyx {
namespace {

using test::PollUntil;
using test::Reply;
using test::ServedFile;
using test::TestHttpServer;

// Collects the job's events and frees them.
class Recorder : public ns_JUP::IObserver {
  public:
    void Notify(DownloadEvent* e, intptr_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (e->type == EventFileName) {
            auto* text = reinterpret_cast<char16_t*>(e->value);
            fileName_ = text;
            delete[] text;
        } else if (e->type == EventProgress) {
            auto* record = reinterpret_cast<ProgressRecord*>(e->value);
            downloaded_.push_back(record->downloaded);
            delete record;
            ++progress_;
        } else if (e->type == EventFinished) {
            finished_.push_back(static_cast<int>(e->value));
            cv_.notify_all();
        } else if (e->type == EventStarted) {
            ++started_;
        } else if (e->type == EventFileSize) {
            delete reinterpret_cast<SizeRecord*>(e->value);
        }
        delete e;
    }
    // The result of the first EventFinished within the time limit.
    std::optional<int> WaitFinished(uint32_t ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !finished_.empty(); }))
            return std::nullopt;
        return finished_.front();
    }
    size_t FinishedCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_.size();
    }
    std::u16string FileName() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fileName_;
    }
    // The downloaded figures of the progress events so far.
    std::vector<int64_t> Downloaded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return downloaded_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> finished_;
    std::u16string fileName_;
    std::vector<int64_t> downloaded_;
    int progress_ = 0;
    int started_ = 0;
};

std::string Body(size_t size, uint32_t seed = 1) {
    return test::RandomBody(size, seed);
}

std::u16string Digest(const std::string& body) {
    return MD5::Of(body);
}

// Every time-out of a job is generous here; the waits are polls, never sleeps.
constexpr uint32_t kJobMs = 60000;

// The pause between attempts, shortened; one test keeps the real lengths.
uint32_t ShortPause(int) {
    return 10;
}

struct Fixture {
    // The native services, with another file system where a test gives one.
    static Platform With(FileSystem* files) {
        Platform p = NativePlatform();
        if (files) p.files = files;
        return p;
    }
    Platform platform;
    TestHttpServer server;
    TestDir dir;
    Recorder events;
    TransferCountTable transfers;
    CDownloadManager job{platform, transfers};

    explicit Fixture(const std::string& name, FileSystem* files = nullptr)
        : platform(With(files)), dir(name) {
        EXPECT_TRUE(server.Start());
        job.SetObserver(&events);
        job.SetVerify(true);
        job.SetPauseLength(&ShortPause);
    }
    std::u16string Url(const std::string& path) const { return FromAscii(server.BaseUrl() + path); }
    bool Start(const std::string& path, bool restart = false) {
        return job.Start(u"", Url(path), dir.Folder(), 7, restart);
    }
    // The Range lines of all requests, in arrival order.
    std::vector<std::string> Ranges() const {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) {
            std::smatch m;
            static const std::regex re("\r\nRange: (bytes=[0-9]+-[0-9]*)\r\n");
            out.push_back(std::regex_search(r.raw, m, re) ? m[1].str() : std::string());
        }
        return out;
    }
    int64_t FileSize(const std::string& name) const {
        std::error_code ec;
        auto n = std::filesystem::file_size(dir.Native(name), ec);
        return ec ? -1 : static_cast<int64_t>(n);
    }
};

std::string RangeOf(int64_t first, int64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

// A temporary file as a stopped job leaves it: the given bytes where done, then the
// resume trailer.
std::string TempWithTable(const std::string& body, const std::vector<SegmentRecord>& table) {
    std::string temp(body.size(), '\0');
    for (const auto& r : table) std::memcpy(&temp[r.start], &body[r.start], r.done);
    return temp + EncodeResumeTrailer(table);
}

TEST(DownloadEngine, EightSegmentsVerifiedIntoTheFolder) {
    Fixture f("ok");
    const std::string body = Body(2 * 1024 * 1024 + 3);
    f.server.Serve("/dl/setup.exe", ServedFile{body});
    f.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(f.Start("/dl/setup.exe"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("setup.exe"), body);
    EXPECT_FALSE(f.dir.Exists("setup.exe.~P2S"));
    EXPECT_EQ(f.events.FileName(), u"setup.exe");
    EXPECT_EQ(f.job.GetDownloadedBytes(), static_cast<int64_t>(body.size()));

    // The probe, the eight planned ranges, and any takeovers by early workers. A worker
    // may lose the second half of its segment before it sends its request, so only
    // the first byte of each planned range is certain.
    auto ranges = f.Ranges();
    ASSERT_GE(ranges.size(), 9u);
    EXPECT_EQ(ranges[0], "bytes=0-");
    for (const auto& r : SplitSegments(static_cast<int64_t>(body.size()), 8)) {
        const std::string first = "bytes=" + std::to_string(r.start) + "-";
        EXPECT_EQ(std::count_if(ranges.begin() + 1, ranges.end(),
                                [&](const std::string& x) { return x.starts_with(first); }),
                  1)
            << first;
    }
}

TEST(DownloadEngine, ReportedFileNameIsTheNameOnDisk) {
    // The name in EventFileName is what the task list hands to the installer, so it
    // must be the cleaned name the file was written under.
    struct Case {
        const char* path;    // as the address gives it
        const char* served;  // as the server sees it, decoded
        const char* name;
    } cases[] = {
        {"/dl/setup.exe", "/dl/setup.exe", "setup.exe"},
        {"/dl/CON.exe", "/dl/CON.exe", "_CON.exe"},
        {"/dl/nul", "/dl/nul", "_nul"},
        {"/dl/a%7Cb.exe", "/dl/a|b.exe", "a_b.exe"},
    };
    const std::string body = Body(70000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f("name");
        f.server.Serve(c.served, ServedFile{body});
        f.job.SetExpectedDigest(Digest(body));
        ASSERT_TRUE(f.Start(c.path));
        EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
        EXPECT_EQ(f.events.FileName(), FromAscii(c.name));
        EXPECT_EQ(f.dir.Read(c.name), body);
    }
}

TEST(DownloadEngine, ProgressCountsBytesAsTheyArrive) {
    // Every answer stalls after 20000 bytes, fewer than one flush: only the bytes that came
    // with each header are written, yet the progress events count what the workers hold.
    Fixture f("arrive");
    const std::string body = Body(8 * 100000);
    ServedFile file{body};
    file.stallAfter = 20000;
    f.server.Serve("/a.bin", file);
    ASSERT_TRUE(f.Start("/a.bin"));
    ASSERT_TRUE(f.server.WaitForRequests(9, 10000));
    EXPECT_TRUE(PollUntil(
        [&] {
            const auto d = f.events.Downloaded();
            // More than was written: bytes held in memory counted.
            return !d.empty() && d.back() > f.job.GetSessionBytes();
        },
        10000));
    for (int64_t d : f.events.Downloaded()) EXPECT_LE(d, 8 * 20000);
    f.server.ReleaseStalls();
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("a.bin") == body, true);
}

TEST(DownloadEngine, JobWithoutObserverBuildsNoEvents) {
    // Nothing is built for an observer that is not there (under ASan a leaked progress
    // record fails the run).
    Fixture f("silent");
    const std::string body = Body(600000);
    ServedFile file{body};
    file.delayMs = 150;  // past the 100 ms progress spacing
    f.server.Serve("/q.bin", file);
    f.job.SetObserver(nullptr);
    f.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(f.Start("/q.bin"));
    EXPECT_TRUE(PollUntil([&] { return f.job.IsComplete(); }, kJobMs));
    f.job.Stop();
    EXPECT_EQ(f.dir.Read("q.bin"), body);
}

std::atomic<int64_t> gFakeSeconds{0};
int64_t FakeSeconds() {
    return gFakeSeconds.load();
}

TEST(DownloadEngine, SlowConnectionIsClosedAfterAWindowOfMoreThanFifteenSeconds) {
    // The clock jumps while the reply is stalled, so the first receive afterwards ends
    // the window: bytes over its seconds decide whether the connection stays.
    struct Case {
        size_t stallAfter;
        int64_t seconds;
        bool closed;
    } cases[] = {
        {100000, 16, true},   // about 6300 B/s
        {100000, 15, false},  // 15 s is not more than 15 s
        {400000, 16, false},  // 25000 B/s and more
    };
    const std::string body = Body(1000000);
    const int64_t total = static_cast<int64_t>(body.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Fixture f("rate");
        ServedFile file{body};
        file.stallAfter = c.stallAfter;
        f.server.Serve("/slow.bin", file);
        gFakeSeconds = 0;
        CDownloadHttp worker(NativePlatform(), 0);
        ASSERT_TRUE(worker.SetUrl(f.Url("/slow.bin")));
        worker.SetTempPath(f.dir.Path(u"slow.bin"));
        worker.SetSecondsClock(&FakeSeconds);
        ASSERT_TRUE(worker.StartSegment({0, total, 0}));
        ASSERT_TRUE(f.server.WaitForStall(10000));
        ASSERT_TRUE(PollUntil(
            [&] {
                return worker.Written() + worker.Buffered() >= static_cast<int64_t>(c.stallAfter);
            },
            30000));
        gFakeSeconds = c.seconds;
        f.server.ReleaseStalls();
        EXPECT_TRUE(PollUntil([&] { return !worker.IsRunning(); }, 30000));
        EXPECT_TRUE(worker.Finished());
        auto ranges = f.Ranges();
        ASSERT_EQ(ranges.size(), c.closed ? 2u : 1u);
        EXPECT_EQ(ranges[0], RangeOf(0, total - 1));
        if (c.closed) {
            // The next try asks for the rest, from what the closed one wrote.
            EXPECT_TRUE(ranges[1].starts_with("bytes="));
            EXPECT_GT(std::stoll(ranges[1].substr(6)), static_cast<long long>(c.stallAfter));
        }
        worker.StopWorker();
        EXPECT_EQ(f.dir.Read("slow.bin"), body);
    }
}

TEST(DownloadEngine, ServerIgnoringRangesGetsOneSegmentWithoutTrailer) {
    Fixture f("norange");
    const std::string body = Body(300000);
    ServedFile file{body};
    file.ignoreRange = true;
    file.stallAfter = 100000;
    f.server.Serve("/f.bin", file);
    ASSERT_TRUE(f.Start("/f.bin"));
    ASSERT_TRUE(f.server.WaitForRequests(3, 10000));
    ASSERT_TRUE(f.server.WaitForStall(10000));
    // The single worker holds or has written exactly the bytes sent before the stall.
    PollUntil([&] { return f.job.GetDownloadedBytes() >= 100000; }, 30000);
    f.job.SetActive(false);
    f.job.Stop();
    EXPECT_EQ(f.FileSize("f.bin.~P2S"), 100000);  // the bytes, and no table after them
    auto ranges = f.Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "bytes=0-");
    EXPECT_EQ(ranges[1], "bytes=0-1");
    EXPECT_EQ(ranges[2], RangeOf(0, 299999));

    // Without a stall the one segment completes.
    Fixture g("norange2");
    file.stallAfter = test::kNoLimit;
    g.server.Serve("/f.bin", file);
    g.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(g.Start("/f.bin"));
    EXPECT_EQ(g.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(g.dir.Read("f.bin"), body);
    EXPECT_EQ(g.server.RequestCount(), 3u);
}

// A chunked answer (body split in small chunks, framing split across receives).
std::string Chunked(const std::string& body, size_t chunk) {
    std::string wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        wire += size + part + "\r\n";
    }
    return wire + "0\r\n\r\n";
}

TEST(DownloadEngine, ChunkedAnswerWithoutALengthIsOneVerifiedSegment) {
    const std::string body = Body(300001);
    struct Case {
        const char* what;
        Reply reply;
        bool ok;
    } cases[] = {
        {"whole", Reply::Raw(Chunked(body, 7000)), true},
        {"the last chunk never comes",
         [&] {
             Reply r = Reply::Raw(Chunked(body, 7000));
             r.closeAfter = r.bytes.size() - 5;
             return r;
         }(),
         false},
        {"broken framing", Reply::Raw(Chunked(body, 7000).replace(200, 1, "\r")), false},
    };
    for (auto& c : cases) {
        Fixture f(std::string("chunked-") + std::to_string(&c - cases));
        f.server.Route("/c.bin", c.reply);
        f.job.SetExpectedDigest(Digest(body));
        ASSERT_TRUE(f.Start("/c.bin")) << c.what;
        const auto result = f.events.WaitFinished(kJobMs);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(*result == ResultOk, c.ok) << c.what << ": " << *result;
        if (c.ok) {
            EXPECT_TRUE(f.dir.Read("c.bin") == body) << c.what;
        }
    }
}

TEST(DownloadEngine, StopKeepsTheTableAndARestartResumesEverySegment) {
    Fixture f("resume");
    const std::string body = Body(8 * 150000 + 5);
    ServedFile file{body};
    file.stallAfter = 50000;
    f.server.Serve("/r.bin", file);
    f.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(f.Start("/r.bin"));
    ASSERT_TRUE(f.server.WaitForRequests(9, 10000));
    PollUntil([&] { return f.job.GetDownloadedBytes() >= 8 * 50000; }, 30000);
    ASSERT_EQ(f.job.GetDownloadedBytes(), 8 * 50000);

    auto before = std::chrono::steady_clock::now();
    f.job.Stop();
    auto took = std::chrono::steady_clock::now() - before;
    // Generous bound: 5 s for the job and 1 s per worker.
    EXPECT_LT(took, std::chrono::seconds(5 + 8));
    EXPECT_EQ(f.events.FinishedCount(), 0u);  // a stop between attempts posts nothing

    // Progress counted only bytes on disk: never more than the table holds.
    const size_t progressBefore = f.events.Downloaded().size();
    for (int64_t d : f.events.Downloaded()) EXPECT_LE(d, 8 * 50000);

    const int64_t total = static_cast<int64_t>(body.size());
    std::string temp = f.dir.Read("r.bin.~P2S");
    ASSERT_EQ(static_cast<int64_t>(temp.size()), total + 24 * 8 + 4);
    EXPECT_EQ(DecodeResumeCount(temp), 8u);
    std::vector<SegmentRecord> table;
    ASSERT_TRUE(DecodeResumeRecords(std::string_view(temp).substr(total, 24 * 8), 8, total, table));
    auto plan = SplitSegments(total, 8);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(table[i].start, plan[i].start);
        EXPECT_EQ(table[i].length, plan[i].length);
        EXPECT_EQ(table[i].done, 50000);
        EXPECT_EQ(temp.substr(plan[i].start, 50000), body.substr(plan[i].start, 50000));
    }

    // Restart on the same job, as the task manager does.
    f.server.ReleaseStalls();
    size_t seenBefore = f.server.RequestCount();
    f.job.SetActive(true);
    ASSERT_EQ(f.job.RecreateStopEvent(), 1);
    ASSERT_TRUE(f.Start("/r.bin"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("r.bin"), body);
    // After the restart the resumed bytes count from the first report on.
    auto figures = f.events.Downloaded();
    for (size_t i = progressBefore; i < figures.size(); ++i) EXPECT_GT(figures[i], 8 * 50000);
    auto ranges = f.Ranges();
    std::vector<std::string> resumed(ranges.begin() + static_cast<long>(seenBefore) + 1,
                                     ranges.end());
    std::vector<std::string> expected;
    for (const auto& r : plan) expected.push_back(RangeOf(r.start + 50000, r.start + r.length - 1));
    std::sort(resumed.begin(), resumed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(resumed, expected);
}

TEST(DownloadEngine, EarlyWorkersTakeTheSecondHalfOfTheLargestRemainder) {
    Fixture f("half");
    // Six segments are done; segment 6 has 120000 bytes to go and segment 7 150000.
    std::vector<SegmentRecord> table;
    for (int i = 0; i < 6; ++i) table.push_back({i * 100000, 100000, 100000});
    table.push_back({600000, 220000, 100000});
    table.push_back({820000, 250000, 100000});
    const std::string body = Body(1070000);
    f.dir.Write("h.bin.~P2S", TempWithTable(body, table));
    ServedFile file{body};
    file.stallAfter = 0;  // every reply stalls after its header until released
    f.server.Serve("/h.bin", file);
    f.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(f.Start("/h.bin"));
    // The probe, the two segments' own requests, and two takeovers: half of the
    // largest remainder (segment 7), then half of segment 6, which is now the largest.
    // The halves left (60000 and 75000) are below 102400 and stay where they are.
    ASSERT_TRUE(f.server.WaitForRequests(5, 10000));
    auto ranges = f.Ranges();
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), RangeOf(995000, 1069999)), 1);
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), RangeOf(760000, 819999)), 1);
    f.server.ReleaseStalls();
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("h.bin"), body);
    EXPECT_EQ(f.server.RequestCount(), 5u);
}

TEST(DownloadEngine, AWorkerThatGaveUpIsTakenOverWhole) {
    Fixture f("whole");
    const std::string body = Body(800000);
    std::vector<SegmentRecord> table;
    table.push_back({0, 100000, 10000});  // stalls after 50000 of its 90000 bytes
    for (int i = 1; i < 7; ++i) table.push_back({i * 100000, 100000, 100000});
    table.push_back({700000, 100000, 20000});  // answered 503: gives up
    f.dir.Write("w.bin.~P2S", TempWithTable(body, table));
    ServedFile file{body};
    file.refuseFrom = 700000;
    file.stallAfter = 50000;
    f.server.Serve("/w.bin", file);
    f.job.SetSocketWaitsForTest(15000, 1000, 6);
    ASSERT_TRUE(f.Start("/w.bin"));
    const std::string last = RangeOf(720000, 799999);
    auto countLast = [&] {
        auto r = f.Ranges();
        return std::count(r.begin(), r.end(), last);
    };
    PollUntil([&] { return countLast() >= 10 && !f.job.WorkerRunning(7); }, 30000);
    ASSERT_EQ(countLast(), 10);
    ASSERT_FALSE(f.job.WorkerRunning(7));
    f.server.ReleaseStalls();  // worker 0 finishes and takes the whole rest of worker 7
    PollUntil([&] { return countLast() >= 11; }, 30000);
    EXPECT_EQ(countLast(), 11);
    f.job.SetActive(false);
    f.job.Stop();
}

// The closed ranges that segment requests asked for, as {first, last}.
std::vector<std::pair<int64_t, int64_t>> ClosedRanges(const std::vector<std::string>& ranges) {
    std::vector<std::pair<int64_t, int64_t>> out;
    static const std::regex re("bytes=([0-9]+)-([0-9]+)");
    for (const auto& r : ranges) {
        std::smatch m;
        if (std::regex_match(r, m, re)) out.emplace_back(std::stoll(m[1]), std::stoll(m[2]));
    }
    return out;
}

TEST(DownloadEngine, LargeFileIsHandedOutInPiecesInFileOrder) {
    // Small pieces stand in for the real size, so a file of a few MiB is a large one.
    // Each row's file holds at least four pieces per worker; every answer ends in the
    // exact bytes, every request stays inside one piece, and every piece is asked for.
    struct Row {
        const char* name;
        int64_t piece;
        size_t size;
        std::function<void(Fixture&, ServedFile&)> setUp;
    };
    const Row rows[] = {
        {"plain", 64 * 1024, 3 * 1024 * 1024 + 7, [](Fixture&, ServedFile&) {}},
        {"capped answers", 64 * 1024, 3 * 1024 * 1024 + 7,
         [](Fixture&, ServedFile& file) { file.capBytes = 40000; }},
        {"connections closed inside pieces", 256 * 1024, 8 * 1024 * 1024 + 5,
         [](Fixture&, ServedFile& file) { file.closeAfter = 100000; }},
        {"first pieces stall", 64 * 1024, 2 * 1024 * 1024,
         [](Fixture& f, ServedFile& file) {
             file.stallAfter = 20000;
             file.stallConnections = 9;  // the probe and the first eight pieces
             f.job.SetSocketWaitsForTest(300, 1000, 6);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f("pieces");
        const std::string body = Body(row.size, 5);
        ServedFile file{body};
        row.setUp(f, file);
        f.server.Serve("/big.bin", file);
        f.job.SetPieceBytes(row.piece);
        f.job.SetExpectedDigest(Digest(body));
        ASSERT_TRUE(f.Start("/big.bin"));
        EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
        EXPECT_EQ(f.dir.Read("big.bin") == body, true);
        const auto ranges = ClosedRanges(f.Ranges());
        const int64_t total = static_cast<int64_t>(body.size());
        std::set<int64_t> firsts;
        for (const auto& [first, last] : ranges) {
            EXPECT_EQ(first / row.piece, last / row.piece) << first << "-" << last;
            firsts.insert(first);
        }
        for (int64_t start = 0; start < total; start += row.piece)
            EXPECT_TRUE(firsts.count(start)) << "no request for the piece at " << start;
    }
}

TEST(DownloadEngine, StoppedPiecesResumeFromTheirTable) {
    // The stopped job's table is the one format every build reads: eight records, the
    // last handed-out piece's record also holding the bytes no worker had yet. The
    // restart fetches exactly the bytes the table owes, that record again in pieces.
    Fixture f("pieceresume");
    constexpr int64_t kPiece = 64 * 1024;
    const std::string body = Body(2 * 1024 * 1024 + 5, 6);
    const int64_t total = static_cast<int64_t>(body.size());
    ServedFile file{body};
    file.stallAfter = 20000;
    f.server.Serve("/p.bin", file);
    f.job.SetPieceBytes(kPiece);
    f.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(f.Start("/p.bin"));
    ASSERT_TRUE(f.server.WaitForRequests(9, 10000));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (f.job.GetDownloadedBytes() < 8 * 20000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(f.job.GetDownloadedBytes(), 8 * 20000);
    f.job.Stop();

    std::string temp = f.dir.Read("p.bin.~P2S");
    ASSERT_EQ(static_cast<int64_t>(temp.size()), total + 24 * 8 + 4);
    ASSERT_EQ(DecodeResumeCount(temp), 8u);
    std::vector<SegmentRecord> table;
    ASSERT_TRUE(DecodeResumeRecords(std::string_view(temp).substr(total, 24 * 8), 8, total, table));
    for (int64_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto& r = table[static_cast<size_t>(i)];
        EXPECT_EQ(r.start, i * kPiece);
        EXPECT_EQ(r.length, i < 7 ? kPiece : total - 7 * kPiece);
        EXPECT_EQ(r.done, 20000);
        EXPECT_EQ(temp.substr(r.start, 20000), body.substr(r.start, 20000));
    }

    f.server.ReleaseStalls();
    const size_t seenBefore = f.server.RequestCount();
    ASSERT_EQ(f.job.RecreateStopEvent(), 1);
    ASSERT_TRUE(f.Start("/p.bin"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("p.bin") == body, true);
    // No byte was fetched twice over both runs.
    EXPECT_EQ(f.job.GetSessionBytes(), total);
    const auto all = f.Ranges();
    const auto resumed = ClosedRanges(
        std::vector<std::string>(all.begin() + static_cast<long>(seenBefore), all.end()));
    std::set<int64_t> firsts;
    for (const auto& range : resumed) {
        firsts.insert(range.first);
        EXPECT_LE(range.second - range.first + 1, kPiece) << range.first << "-" << range.second;
    }
    for (const auto& r : table) {
        EXPECT_TRUE(firsts.count(r.start + r.done)) << r.start;
        EXPECT_FALSE(firsts.count(r.start)) << r.start << " started over";
    }
}

TEST(DownloadEngine, RangeAnsweredWholeUnderIfRangeStartsTheChangedFileOver) {
    // The probe still names the validator the bytes on disk were fetched under, so they
    // are resumed with If-Range; the server's file changed meanwhile and it answers the
    // ranges with the whole new file. The old bytes must not be continued: the next
    // attempt fetches the new file from byte 0.
    Fixture f("ifrange");
    const std::string old = Body(400000, 11), now = Body(400000, 12);
    std::vector<SegmentRecord> table = SplitSegments(400000, 8);
    for (auto& r : table) r.done = 10000;
    f.dir.Write("c.bin.~P2S", TempWithTable(old, table));
    const std::u16string validator = u"ETag: \"v1\"";
    std::string utf16;
    for (char16_t c : validator) utf16 += {static_cast<char>(c), '\0'};
    f.dir.Write("c.bin.~P2V", utf16);
    f.server.RouteOnce("/c.bin", {Reply::Status(206, now, "ETag: \"v1\"\r\n")});
    ServedFile file{now};
    file.ignoreRange = true;  // every later answer is the whole file with 200
    f.server.Serve("/c.bin", file);
    f.job.SetExpectedDigest(Digest(now));
    ASSERT_TRUE(f.Start("/c.bin"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("c.bin") == now, true);
    EXPECT_FALSE(f.dir.Exists("c.bin.~P2V"));
    const auto requests = f.server.Requests();
    const auto ranges = f.Ranges();
    ASSERT_GE(requests.size(), 2u);
    // The first attempt resumed: its segment requests continue the table under If-Range.
    EXPECT_EQ(ranges[1].starts_with("bytes="), true);
    EXPECT_NE(requests[1].raw.find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos)
        << requests[1].raw;
    std::set<std::string> resumed;
    for (const auto& r : table) resumed.insert(RangeOf(r.start + 10000, r.start + r.length - 1));
    EXPECT_TRUE(resumed.count(ranges[1])) << ranges[1];
    // The last request fetched the whole new file, with nothing to resume.
    EXPECT_EQ(ranges.back(), RangeOf(0, 399999));
    EXPECT_EQ(requests.back().raw.find("If-Range"), std::string::npos);
}

TEST(DownloadEngine, ExistingDestinationWithTheRightDigestEndsWithoutTransfer) {
    Fixture f("present");
    const std::string body = Body(500000);
    f.server.Serve("/p.exe", ServedFile{body});
    f.dir.Write("p.exe", body);
    f.job.SetExpectedDigest(AsciiLower(Digest(body)));
    ASSERT_TRUE(f.Start("/p.exe"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.Ranges(), std::vector<std::string>{"bytes=0-"});  // the probe alone
    EXPECT_EQ(f.job.GetDownloadedBytes(), 500000);
}

TEST(DownloadEngine, DigestMismatchesTurnRotationOffAndEveryAttemptVerifies) {
    // The one test with the real pauses: 3 rounds of 1.1 s after the first attempt, 8
    // after the second.
    Fixture f("mismatch");
    f.job.SetPauseLength(&CDownloadManager::AttemptPauseMs);
    SetRotateAddresses(true);
    const std::string body = Body(200000);
    f.server.Serve("/m.exe", ServedFile{body});
    f.job.SetExpectedDigest(Digest("something else"));
    ASSERT_TRUE(f.Start("/m.exe"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultDigestMismatch);
    EXPECT_FALSE(GlobalAddressTable().Rotate());
    EXPECT_FALSE(f.dir.Exists("m.exe"));
    EXPECT_FALSE(f.dir.Exists("m.exe.~P2S"));
    std::vector<std::chrono::steady_clock::time_point> probes;
    for (const auto& r : f.server.Requests())
        if (r.raw.find("\r\nRange: bytes=0-\r\n") != std::string::npos) probes.push_back(r.at);
    ASSERT_EQ(probes.size(), 3u);  // three attempts
    EXPECT_GE(probes[1] - probes[0], std::chrono::milliseconds(3300));
    EXPECT_GE(probes[2] - probes[1], std::chrono::milliseconds(8800));
    SetRotateAddresses(true);
}

TEST(DownloadEngine, WholeFileForALaterSegmentFallsBackToOneSegment) {
    Fixture f("fallback");
    const std::string body = Body(400000);
    // The probe sees ranges work; every later request gets the whole file with 200.
    f.server.Route("/b.bin", {Reply::Status(206, body), Reply::Status(200, body)});
    f.job.SetExpectedDigest(Digest(body));
    ASSERT_TRUE(f.Start("/b.bin"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("b.bin"), body);
    // No segment beyond the first was retried once the ranges proved unusable.
    auto ranges = f.Ranges();
    EXPECT_LE(ranges.size(), 1u + 8u + 2u + 1u);
    EXPECT_EQ(ranges.back(), RangeOf(0, 399999));
}

// The native file system with hooks on every file's writes, reads, size changes and
// flushes, and on renames: a full disk, a slow disk, the order of what reaches it.
class HookedDisk : public FileSystem {
  public:
    // False: the write fails.
    std::function<bool(std::u16string_view path, size_t n)> onWrite = [](auto, size_t) {
        return true;
    };
    std::function<void(std::u16string_view path)> onRead = [](auto) {};
    std::function<void(std::u16string_view path, const char* what)> onChange = [](auto, auto) {};

    class Hooked : public File {
      public:
        Hooked(std::unique_ptr<File> inner, HookedDisk& disk, std::u16string path)
            : inner_(std::move(inner)), disk_(disk), path_(std::move(path)) {}
        bool Read(void* b, size_t n, size_t* got) override {
            disk_.onRead(path_);
            return inner_->Read(b, n, got);
        }
        bool Write(const void* d, size_t n) override {
            return disk_.onWrite(path_, n) && inner_->Write(d, n);
        }
        bool Seek(int64_t o) override { return inner_->Seek(o); }
        bool ReadAt(int64_t o, void* b, size_t n, size_t* got) override {
            disk_.onRead(path_);
            return inner_->ReadAt(o, b, n, got);
        }
        bool WriteAt(int64_t o, const void* d, size_t n) override {
            return disk_.onWrite(path_, n) && inner_->WriteAt(o, d, n);
        }
        bool SetSize(int64_t n) override {
            disk_.onChange(path_, "size");
            return inner_->SetSize(n);
        }
        int64_t Size() override { return inner_->Size(); }
        bool Flush() override {
            disk_.onChange(path_, "flush");
            return inner_->Flush();
        }

      private:
        std::unique_ptr<File> inner_;
        HookedDisk& disk_;
        std::u16string path_;
    };

    std::unique_ptr<File> Open(std::u16string_view path, unsigned access, unsigned share,
                               FileDisposition d) override {
        auto f = NativeFileSystem().Open(path, access, share, d);
        if (!f) return f;
        return std::make_unique<Hooked>(std::move(f), *this, std::u16string(path));
    }
    bool Exists(std::u16string_view p) override { return NativeFileSystem().Exists(p); }
    bool IsDirectory(std::u16string_view p) override { return NativeFileSystem().IsDirectory(p); }
    bool Delete(std::u16string_view p) override { return NativeFileSystem().Delete(p); }
    bool Rename(std::u16string_view a, std::u16string_view b, bool r) override {
        onChange(a, "rename");
        return NativeFileSystem().Rename(a, b, r);
    }
    bool SetAttributes(std::u16string_view p, unsigned a) override {
        return NativeFileSystem().SetAttributes(p, a);
    }
    int64_t FreeSpace(std::u16string_view p) override { return NativeFileSystem().FreeSpace(p); }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view p) override {
        return NativeFileSystem().FileVersion(p);
    }
};

// Writes to the temporary file fail once it holds `budget` bytes: a full disk where no
// small volume can be mounted.
class FullDisk : public HookedDisk {
  public:
    explicit FullDisk(int64_t budget) : budget_(budget) {
        onWrite = [this](std::u16string_view path, size_t n) {
            return !path.ends_with(u".~P2S") || Take(n);
        };
    }

  private:
    bool Take(size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<int64_t>(n) > budget_) return false;
        budget_ -= static_cast<int64_t>(n);
        return true;
    }
    std::mutex mutex_;
    int64_t budget_;
};

// An address where nothing listens: a server's port after it stopped.
std::string DeadAddress() {
    TestHttpServer gone;
    EXPECT_TRUE(gone.Start());
    std::string base = gone.BaseUrl();
    gone.Stop();
    return base;
}

TEST(DownloadEngine, FaultMatrixNeverReportsAWrongFileAsSuccess) {
    // Hostile and sloppy servers, and a disk that fills up. Without an expected digest,
    // so the engine alone must tell: every row ends either with the source's exact bytes
    // and result 0, or with its failure code and no destination file.
    constexpr int kAnyFailure = -1;
    const std::string dead = DeadAddress();
    struct Row {
        const char* name;
        size_t size;  // of the source file
        int result;   // 0, a code, or kAnyFailure
        std::function<void(Fixture&, const std::string& body)> setUp;
        int64_t diskBudget = -1;  // >= 0: the temporary file takes this many bytes
        std::string folder;       // a folder other than the test's own
    };
    const Row rows[] = {
        {"capped ranges", 8 * 1024 * 1024 + 3, ResultOk,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.capBytes = 512 * 1024;  // the probe's 206 too: its total is after "/"
             f.server.Serve("/x.bin", file);
         }},
        {"misleading header names", 300000, ResultOk,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.extraHeaders =
                 "X-Stored-Content-Length: 1000\r\nX-Content-Range: bytes 0-999/1000\r\n"
                 "Content-Location: http://127.0.0.1:9/elsewhere.bin\r\n";
             f.server.Serve("/x.bin", file);
         }},
        {"range shifted up", 300000, kAnyFailure,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.rangeShift = 1;
             f.server.Serve("/x.bin", file);
         }},
        {"range shifted down", 300000, kAnyFailure,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.rangeShift = -1;
             f.server.Serve("/x.bin", file);
         }},
        {"surplus body bytes", 20000, ResultOk,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.surplus = Body(6000, 9);  // arrives with the header, past the range
             f.server.Serve("/x.bin", file);
         }},
        {"206 body shorter than promised", 2 * 1024 * 1024, ResultOk,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.closeAfter = 100000;
             f.server.Serve("/x.bin", file);
         }},
        {"connection closed after 1 MiB", 16 * 1024 * 1024 + 5, ResultOk,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.closeAfter = 1024 * 1024;
             f.server.Serve("/x.bin", file);
         }},
        {"503 then success", 300000, ResultOk,
         [](Fixture& f, const std::string& body) {
             f.server.RouteOnce("/x.bin", {Reply::Status(503, "busy"), Reply::Status(503, "busy")});
             f.server.Serve("/x.bin", ServedFile{body});
         }},
        {"a stall", 2 * 1024 * 1024, ResultOk,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.stallAfter = 50000;
             file.stallConnections = 9;  // the probe and every first segment answer
             f.server.Serve("/x.bin", file);
             f.job.SetSocketWaitsForTest(300, 1000, 6);
         }},
        {"no ranges, disk full", 1024 * 1024, ResultDiskFull,
         [](Fixture& f, const std::string& body) {
             ServedFile file{body};
             file.ignoreRange = true;
             f.server.Serve("/x.bin", file);
         },
         300000},
        {"redirect to a dead mirror", 300000, ResultOk,
         [&](Fixture& f, const std::string& body) {
             f.server.RouteOnce("/x.bin", {Reply::Redirect(302, dead + "/x.bin")});
             f.server.Serve("/x.bin", ServedFile{body});
         }},
        {"redirect loop", 1000, ResultProbeFailed,
         [](Fixture& f, const std::string&) {
             f.server.Route("/x.bin", Reply::Redirect(302, "/x.bin"));
         }},
        {"size near 2^63", 1000, ResultDiskFull,
         [](Fixture& f, const std::string& body) {
             f.server.Route("/x.bin", Reply::Status(200, body, {}, INT64_MAX));
         }},
        {"range total near 2^63", 1000, ResultDiskFull,
         [](Fixture& f, const std::string& body) {
             f.server.Route(
                 "/x.bin",
                 Reply::Status(206, body, "Content-Range: bytes 0-999/9223372036854775806\r\n"));
         }},
        {"size beyond 64 bits", 1000, ResultDiskFull,
         [](Fixture& f, const std::string& body) {
             f.server.Route("/x.bin",
                            Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n"
                                       "Connection: close\r\n\r\n" +
                                       body));
         }},
        {"no size", 100000, ResultIncomplete,
         [](Fixture& f, const std::string& body) {
             f.server.Route("/x.bin", Reply::Status(200, body, {}, -1));
         }},
        {"not found", 100, ResultProbeFailed,
         [](Fixture& f, const std::string&) {
             f.server.Route("/x.bin", Reply::Status(404, "no"));
         }},
        {"folder missing", 100000, ResultFileError,
         [](Fixture& f, const std::string& body) { f.server.Serve("/x.bin", ServedFile{body}); },
         -1, "missing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string body = Body(row.size, 3);
        std::optional<FullDisk> disk;
        if (row.diskBudget >= 0) disk.emplace(row.diskBudget);
        std::optional<int> result;
        {
            Fixture f("fault", disk ? &*disk : nullptr);
            row.setUp(f, body);
            const std::u16string folder =
                row.folder.empty() ? f.dir.Folder() : f.dir.Path(FromAscii(row.folder));
            ASSERT_TRUE(f.job.Start(u"", f.Url("/x.bin"), folder, 7, false));
            // Rows that fail make every try of every worker first: a loaded machine needs
            // a while for them.
            result = f.events.WaitFinished(3 * kJobMs);
            f.job.Stop();
            ASSERT_TRUE(result.has_value());
            if (row.result == kAnyFailure)
                EXPECT_NE(*result, ResultOk);
            else
                EXPECT_EQ(*result, row.result);
            if (*result == ResultOk) {
                EXPECT_EQ(f.dir.Read("x.bin") == body, true);
                EXPECT_FALSE(f.dir.Exists("x.bin.~P2S"));
            } else {
                EXPECT_FALSE(f.dir.Exists("x.bin"));
            }
            if (row.diskBudget >= 0) {
                EXPECT_FALSE(f.dir.Exists("x.bin.~P2S"));  // without ranges it cannot resume
            }
        }
    }
}

TEST(DownloadEngine, RefusalsThatCannotChangeEndTheJobAtOnce) {
    // A redirect loop and a size no file system holds are the same on every try: one
    // probe of one attempt, not three of each. A 503 keeps
    // every attempt and try, since a CDN may still be filling.
    const std::string body = Body(1000);
    struct Row {
        const char* name;
        Reply reply;
        int result;
        size_t requests;
    } rows[] = {
        {"redirect loop", Reply::Redirect(302, "/x.bin"), ResultProbeFailed,
         static_cast<size_t>(kMaxRedirects) + 1},
        // The 200 and the two-byte range probe after it.
        {"size near 2^63", Reply::Status(200, body, {}, INT64_MAX), ResultDiskFull, 2},
        {"busy", Reply::Status(503, "busy"), ResultProbeFailed, 3 * 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f("futile");
        f.server.Route("/x.bin", row.reply);
        ASSERT_TRUE(f.Start("/x.bin"));
        EXPECT_EQ(f.events.WaitFinished(kJobMs), row.result);
        f.job.Stop();
        EXPECT_EQ(f.server.RequestCount(), row.requests);
    }
}

TEST(DownloadEngine, TrueRangesOtherThanAskedArePlacedByWhatTheySay) {
    // Each answer's Content-Range is true but not the range asked for: the bytes land by
    // what it says, and the file is exact.
    struct Row {
        const char* name;
        size_t early;
        bool toEnd;
        size_t late = 0;  // answers to longer ranges start this much late
    } rows[] = {
        {"one byte early", 1, false},
        {"a piece early", 70000, false},
        {"on to the end of the file", 0, true},
        {"early and on to the end", 5000, true},
        // The gap before each answer is asked for next, and answered as asked.
        {"a piece late", 0, false, 20000},
        {"one byte late", 0, false, 1},
        {"late and on to the end", 0, true, 5000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f("ranges");
        const std::string body = Body(300000, 5);
        ServedFile file{body};
        file.startEarly = row.early;
        file.rangeToEnd = row.toEnd;
        file.startLate = row.late;
        f.server.Serve("/x.bin", file);
        f.job.SetExpectedDigest(Digest(body));
        ASSERT_TRUE(f.Start("/x.bin"));
        EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
        f.job.Stop();
        EXPECT_TRUE(f.dir.Read("x.bin") == body);
        // Far fewer requests than a refusal costs (ten tries of each worker per attempt).
        EXPECT_LT(f.server.Requests().size(), 40u);
    }
}

TEST(DownloadEngine, AnswerThatStartsLateIsWrittenAheadAndTheGapStaysOwed) {
    // One worker on the whole file; its first answer starts 20000 bytes late. Those
    // bytes go where they belong, but the worker counts nothing until the gap before
    // them is written: a gap that is never answered is never counted.
    const std::string body = Body(100000, 12);
    const Reply late =
        Reply::Status(206, body.substr(20000), "Content-Range: bytes 20000-99999/100000\r\n");
    struct Row {
        const char* name;
        Reply gap;
        int64_t written;
    } rows[] = {
        {"the gap is answered",
         Reply::Status(206, body.substr(0, 20000), "Content-Range: bytes 0-19999/100000\r\n"),
         100000},
        {"the gap is refused", Reply::Status(503, "busy"), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f("late");
        f.server.Route("/late.bin", {late, row.gap});
        CDownloadHttp worker(NativePlatform(), 0);
        ASSERT_TRUE(worker.SetUrl(f.Url("/late.bin")));
        worker.SetTempPath(f.dir.Path(u"late.bin"));
        ASSERT_TRUE(worker.StartSegment({0, 100000, 0}));
        EXPECT_TRUE(PollUntil([&] { return !worker.IsRunning(); }, 30000));
        worker.StopWorker();
        EXPECT_EQ(worker.Written(), row.written);
        EXPECT_EQ(worker.Finished(), row.written == 100000);
        const std::string disk = f.dir.Read("late.bin");
        ASSERT_GE(disk.size(), body.size());
        EXPECT_TRUE(disk.substr(20000, 80000) == body.substr(20000)) << "bytes written ahead";
        const auto ranges = f.Ranges();
        ASSERT_GE(ranges.size(), 2u);
        EXPECT_EQ(ranges[0], RangeOf(0, 99999));
        for (size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i], RangeOf(0, 19999));
    }
}

TEST(DownloadEngine, AStalledSegmentIsRacedByAnIdleWorker) {
    // One segment's first answer stalls; the other seven finish and sit idle. An idle
    // worker asks for the stalled segment's remainder and the first body bytes win: the
    // racer's, while the stall is never released, or the stalled one's, released while
    // the racer's answer is still delayed. The loser is shut down and writes nothing.
    struct Row {
        const char* name;
        bool beforeHeaders;
        bool stalledWakesFirst;
        // Answers whose bodies were begun: the winner's and every stalled one's after
        // its headers, none of a racer that lost.
        uint32_t bodies;
    } rows[] = {
        {"stall after the headers", false, false, 9},
        {"stall before the headers", true, false, 8},
        {"the stalled answer goes on first", false, true, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f("race");
        const std::string body = Body(800000, 9);
        ServedFile file{body};
        file.stallRangeAt = 300000;  // segment 3
        file.stallBeforeHeaders = row.beforeHeaders;
        f.job.SetStallMs(300);
        if (row.stalledWakesFirst) {
            // Every answer waits a while; only the stalled one waits longer than a stall.
            file.delayMs = 400;
            f.job.SetStallMs(1500);
        }
        f.server.Serve("/r.bin", file);
        f.job.SetExpectedDigest(Digest(body));
        ASSERT_TRUE(f.Start("/r.bin"));
        if (row.stalledWakesFirst) {
            // The probe, eight segments, and the racer's request.
            ASSERT_TRUE(f.server.WaitForRequests(10, 10000));
            f.server.ReleaseStalls();
        }
        // Far less than the stalled connection's own receive wait would take to fail.
        EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
        f.job.Stop();
        EXPECT_TRUE(f.dir.Read("r.bin") == body);
        EXPECT_EQ(f.job.GetSessionBytes(), static_cast<int64_t>(body.size()))
            << "no byte counted twice";
        auto ranges = f.Ranges();
        EXPECT_EQ(ranges.size(), 10u);
        EXPECT_EQ(std::count(ranges.begin(), ranges.end(), RangeOf(300000, 399999)), 2)
            << "the stalled request and the racer's";
        uint32_t bodies = 0;
        for (const auto& [address, count] : f.transfers.Snapshot()) bodies += count;
        EXPECT_EQ(bodies, row.bodies);
    }
}

TEST(DownloadEngine, RedirectedNameNeverReplacesAFileInTheFolder) {
    Fixture f("redirect-name");
    const std::string body = Body(200000, 6);
    f.dir.Write("notes.txt", "the user's own notes");
    f.server.Route("/x.bin", Reply::Redirect(302, "/n/notes.txt"));
    f.server.Serve("/n/notes.txt", ServedFile{body});
    ASSERT_TRUE(f.Start("/x.bin"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    f.job.Stop();
    EXPECT_EQ(f.dir.Read("notes.txt"), "the user's own notes");
    EXPECT_TRUE(f.dir.Read("x.bin") == body);
    EXPECT_EQ(f.events.FileName(), u"x.bin") << "the name handed on is the one on disk";
}

TEST(DownloadEngine, ProgressCountsBytesAsTheyArriveAndTheLastRecordGivesTheRunsSpeed) {
    Fixture f("progress");
    const std::string body = Body(2 * 1024 * 1024, 8);
    ServedFile file{body};
    file.stallAfter = 30000;  // below one flush per worker: nothing is on disk yet
    f.server.Serve("/x.bin", file);
    ASSERT_TRUE(f.Start("/x.bin"));
    EXPECT_TRUE(PollUntil(
        [&] {
            const auto seen = f.events.Downloaded();
            // More than the bytes that came with the headers, which are written at once.
            return !seen.empty() && seen.back() >= 8 * 30000;
        },
        10000))
        << "held bytes count toward progress";
    f.server.ReleaseStalls();
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    f.job.Stop();
    EXPECT_TRUE(f.dir.Read("x.bin") == body);
    const auto seen = f.events.Downloaded();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), static_cast<int64_t>(body.size())) << "a last record at the end";
    for (int64_t d : seen) EXPECT_LE(d, static_cast<int64_t>(body.size()));
}

TEST(DownloadEngine, AddressWithControlCharactersIsRefused) {
    Fixture f("crlf");
    f.server.Serve("/x.bin", ServedFile{Body(1000)});
    EXPECT_FALSE(f.job.Start(u"", f.Url("/x.bin%0D%0AX-Injected:%201"), f.dir.Folder(), 7, false));
    EXPECT_FALSE(f.job.Start(u"", f.Url("/x.bin\r\nX-Injected: 1"), f.dir.Folder(), 7, false));
    EXPECT_EQ(f.server.RequestCount(), 0u);
}

TEST(DownloadEngine, StopInTheLastAttemptEndsWithStoppedWithinItsLimit) {
    Fixture f("stopped");
    const std::string body = Body(8 * 200000);
    // Two attempts' probes fail; the third attempt's requests stall in the middle of
    // their bodies.
    f.server.RouteOnce("/s.bin", std::vector<Reply>(6, Reply::Status(503, "busy")));
    ServedFile file{body};
    file.stallAfter = 30000;
    f.server.Serve("/s.bin", file);
    ASSERT_TRUE(f.Start("/s.bin"));
    ASSERT_TRUE(f.server.WaitForRequests(6 + 9, 30000));
    ASSERT_TRUE(f.server.WaitForStall(10000));
    auto before = std::chrono::steady_clock::now();
    f.job.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5 + 8));
    EXPECT_EQ(f.events.WaitFinished(0), ResultStopped);
    EXPECT_EQ(f.FileSize("s.bin.~P2S"), static_cast<int64_t>(body.size()) + 24 * 8 + 4);
}

TEST(DownloadEngine, HeaderWhoseBlankLineIsSplitAcrossReceives) {
    TestHttpServer server;
    ASSERT_TRUE(server.Start());
    std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r";
    Reply reply = Reply::Raw(head + "\nhello");
    reply.stallAfter = head.size();
    server.Route("/split", reply);
    CDownloadHttp worker(NativePlatform(), 0);
    ASSERT_TRUE(worker.SetUrl(FromAscii(server.BaseUrl() + "/split")));
    std::thread release([&] {
        if (server.WaitForStall(10000)) server.ReleaseStalls();
    });
    char body[kBodyCapacity];
    size_t count = 0;
    std::u16string header;
    bool ok = worker.ExchangeHeader(worker.BuildRequest(false), body, sizeof body, &count, header);
    release.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(header, u"HTTP/1.1 206 Partial Content\r\nContent-Length: 5");
    EXPECT_EQ(std::string(body, count), "hello");
}

TEST(DownloadEngine, TornTablesFallBackToTheLastGoodOneOrAFreshStart) {
    // The bytes on disk are the first 30000 of every segment; the trailer claims 90000,
    // as a torn or newer write could leave it. No digest is expected, so only the table
    // decides: every row must end with the exact bytes, and the rows show which table
    // the restart trusted by the ranges it asks for.
    const std::string body = Body(800000, 21);
    const auto plan = SplitSegments(800000, 8);
    auto withDone = [&](int64_t done) {
        auto t = plan;
        for (auto& r : t) r.done = done;
        return t;
    };
    const auto truth = withDone(30000), claim = withDone(90000);
    std::string disk(body.size(), '\0');
    for (const auto& r : truth) std::memcpy(&disk[r.start], &body[r.start], 30000);
    std::string tornSlot = EncodeTableSlot(claim, 2);
    tornSlot[100] ^= 0x40;
    const std::string empty(kTableSlotBytes, '\0');
    auto tableFile = [](const std::string& slot0, const std::string& slot1) {
        std::string f = EncodeTableFile(u"");
        f.replace(kTableFileHeaderBytes, kTableSlotBytes, slot0);
        f.replace(kTableFileHeaderBytes + kTableSlotBytes, kTableSlotBytes, slot1);
        return f;
    };
    struct Row {
        const char* name;
        std::vector<SegmentRecord> trailer;
        std::optional<std::string> tableFile;  // none: an older build's files
        int64_t resumedFrom;                   // of each segment; 0: a fresh start
    } rows[] = {
        {"newest slot torn", claim, tableFile(tornSlot, EncodeTableSlot(truth, 1)), 30000},
        {"no good slot", claim, tableFile(tornSlot, empty), 0},
        {"older build's trailer", truth, std::nullopt, 30000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f("torn");
        f.dir.Write("t.bin.~P2S", disk + EncodeResumeTrailer(row.trailer));
        if (row.tableFile) f.dir.Write("t.bin.~P2V", *row.tableFile);
        f.server.Serve("/t.bin", ServedFile{body});
        ASSERT_TRUE(f.Start("/t.bin"));
        EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
        EXPECT_EQ(f.dir.Read("t.bin") == body, true);
        std::set<int64_t> firsts;
        for (const auto& [first, last] : ClosedRanges(f.Ranges())) firsts.insert(first);
        for (const auto& r : plan) EXPECT_TRUE(firsts.count(r.start + row.resumedFrom)) << r.start;
    }
}

TEST(DownloadEngine, DataReachTheDiskBeforeTheRename) {
    HookedDisk disk;
    std::mutex mutex;
    std::vector<std::string> temp;  // what happened to the temporary file, in order
    disk.onChange = [&](std::u16string_view path, const char* what) {
        if (!path.ends_with(u".~P2S")) return;
        std::lock_guard<std::mutex> lock(mutex);
        temp.push_back(what);
    };
    Fixture f("flush", &disk);
    const std::string body = Body(300000, 22);
    f.server.Serve("/d.bin", ServedFile{body});
    ASSERT_TRUE(f.Start("/d.bin"));
    EXPECT_EQ(f.events.WaitFinished(kJobMs), ResultOk);
    EXPECT_EQ(f.dir.Read("d.bin") == body, true);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(temp.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(temp.end() - 3, temp.end()),
              (std::vector<std::string>{"size", "flush", "rename"}));
}

TEST(DownloadEngine, StopIsPromptWhileTheDiskIsSlow) {
    // A digest of an existing destination that reads slowly, and a checkpoint whose data
    // flush takes seconds: Stop waits for neither. The bound is generous; the figure is
    // printed for the bench notes.
    struct Row {
        const char* name;
        bool existing;  // a destination to digest; otherwise a transfer to checkpoint
    } rows[] = {{"digest of the destination", true}, {"flush of a checkpoint", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HookedDisk disk;
        std::atomic<bool> slowStep{false};
        disk.onRead = [&](std::u16string_view path) {
            if (!path.ends_with(u"s.bin")) return;
            slowStep = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        disk.onChange = [&](std::u16string_view path, const char* what) {
            if (!path.ends_with(u".~P2S") || std::string(what) != "flush") return;
            slowStep = true;
            std::this_thread::sleep_for(std::chrono::seconds(3));
        };
        Fixture f("prompt", &disk);
        const std::string body = Body(row.existing ? 4 * 1024 * 1024 : 2 * 1024 * 1024, 23);
        ServedFile file{body};
        if (!row.existing) file.stallAfter = 100000;
        f.server.Serve("/s.bin", file);
        if (row.existing) {
            f.dir.Write("s.bin", Body(body.size(), 24));  // not the served bytes
            f.job.SetExpectedDigest(Digest(body));
        }
        ASSERT_TRUE(f.Start("/s.bin"));
        // The slow step has begun (reading for the digest, or flushing for a checkpoint).
        ASSERT_TRUE(PollUntil([&] { return slowStep.load(); }, 30000));
        const auto before = std::chrono::steady_clock::now();
        f.job.Stop();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before);
        std::printf("Stop during the %s: %lld ms\n", row.name,
                    static_cast<long long>(took.count()));
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        EXPECT_EQ(f.events.FinishedCount(), 0u);
        if (row.existing) {
            EXPECT_EQ(f.dir.Read("s.bin") == body, false);  // left as it was
        }
    }
}

}  // namespace
}  // namespace qyx
