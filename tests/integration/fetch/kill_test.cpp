// The fetch tool killed with SIGKILL at random moments of a download in pieces, from a
// server that sends every answer at a limited rate and cuts the long ones short. After
// every kill the table file may claim only bytes that are on disk, and of the bytes the
// killed run wrote, at most one checkpoint interval's worth plus what its workers held
// may be left unclaimed (the next run fetches those again). The last run ends with the
// exact bytes.
//
// CI: 16 MiB in 256 KiB pieces, 8 kills. QYX_KILL_LONG=1: 256 MiB in 4 MiB pieces, 50
// kills. QYX_KILL_COUNT=N kills N times; QYX_KILL_SEED=S chooses other moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/segment_table.h"
#include "http/test_http_server.h"
#include "support/wait.h"

namespace qyx {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

pid_t StartFetch(const std::string& url, const fs::path& folder, int64_t pieceBytes,
                 const fs::path& output) {
    const std::string piece = std::to_string(pieceBytes);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(QYX_FETCH, QYX_FETCH, "--piece-bytes", piece.c_str(), url.c_str(), folder.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(FetchKill, EveryRestartResumesFromWhatIsOnDisk) {
    const bool full = std::getenv("QYX_KILL_LONG") != nullptr;
    const int64_t total = (full ? 256 : 16) * 1024 * 1024 + 13;
    const int64_t piece = full ? 4 * 1024 * 1024 : 256 * 1024;
    const int kills = std::getenv("QYX_KILL_COUNT") ? std::atoi(std::getenv("QYX_KILL_COUNT"))
                      : full                        ? 50
                                                    : 8;
    const uint32_t rate = full ? 1024 * 1024 : 256 * 1024;  // per answer
    const uint32_t seed =
        std::getenv("QYX_KILL_SEED") ? std::strtoul(std::getenv("QYX_KILL_SEED"), nullptr, 10) : 1;
    // Bytes one checkpoint interval (2 s, and a second for a slow flush) brings at the
    // rate of eight connections, and what eight workers may hold in memory.
    const int64_t interval = 3 * 8 * int64_t{rate};
    const int64_t held = 8 * (0xFD00 + 48 * 1024);
    constexpr int64_t kGranule = 64 * 1024;

    std::string body(static_cast<size_t>(total), '\0');
    std::mt19937 bytes(7);
    for (auto& c : body) c = static_cast<char>(bytes());
    test::TestHttpServer server;
    ASSERT_TRUE(server.Start());
    test::ServedFile file{body};
    file.bytesPerSecond = rate;
    file.closeAfter = static_cast<size_t>(piece * 3 / 4);
    server.Serve("/k.bin", file);
    const std::string url = server.BaseUrl() + "/k.bin";

    const char* build = std::getenv("QYX_BUILD_DIR");
    const fs::path dir = fs::path(build ? build : QYX_BINARY_DIR) / "scratch" / "fetch-kill" /
                         std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    const fs::path temp = dir / "out" / "k.bin.~P2S", tables = dir / "out" / "k.bin.~P2V";

    // Granules of the file whose bytes are on disk.
    auto onDisk = [&] {
        std::vector<bool> out(static_cast<size_t>((total + kGranule - 1) / kGranule));
        const std::string data = ReadAll(temp);
        if (static_cast<int64_t>(data.size()) < total) return out;
        for (size_t g = 0; g < out.size(); ++g) {
            const size_t at = g * kGranule, n = std::min<size_t>(kGranule, body.size() - at);
            out[g] = data.compare(at, n, body, at, n) == 0;
        }
        return out;
    };

    std::mt19937 moments(seed);
    std::vector<bool> before = onDisk();
    int killed = 0;
    for (; killed < kills; ++killed) {
        SCOPED_TRACE("kill " + std::to_string(killed + 1));
        const pid_t pid = StartFetch(url, dir / "out", piece, dir / "fetch.txt");
        ASSERT_GT(pid, 0);
        const uint32_t ms = 200 + moments() % 3000;
        int status = 0;
        auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
        // The moment of the kill, counted from the first request of a segment (the probe
        // of a large file takes a while on a loaded machine), unless the run ends first.
        const size_t asked = server.RequestCount();
        bool over = false;
        test::PollUntil([&] { return (over = ended()) || server.RequestCount() >= asked + 2; },
                        60000);
        if (over || test::PollUntil(ended, ms)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << ReadAll(dir / "fetch.txt");
            break;
        }
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        // What the table file claims: everything outside the records it owes.
        TableFile parsed;
        ASSERT_TRUE(ParseTableFile(ReadAll(tables), total, parsed));
        std::vector<bool> claimed(before.size(), false);
        const std::string data = ReadAll(temp);
        if (parsed.current && !parsed.table.empty()) {
            std::vector<std::pair<int64_t, int64_t>> owed;
            for (const auto& r : parsed.table)
                owed.emplace_back(r.start + r.done, r.start + r.length);
            std::sort(owed.begin(), owed.end());
            int64_t at = 0;
            auto claim = [&](int64_t from, int64_t to) {
                if (from >= to) return;
                ASSERT_EQ(
                    data.compare(static_cast<size_t>(from), static_cast<size_t>(to - from), body,
                                 static_cast<size_t>(from), static_cast<size_t>(to - from)),
                    0)
                    << "bytes " << from << "-" << to << " are claimed but not on disk";
                for (int64_t g = (from + kGranule - 1) / kGranule; (g + 1) * kGranule <= to; ++g)
                    claimed[static_cast<size_t>(g)] = true;
            };
            for (auto [a, b] : owed) {
                claim(at, a);
                at = std::max(at, b);
            }
            claim(at, total);
        }
        // Of what this run wrote, what the table does not claim is fetched again.
        const std::vector<bool> now = onDisk();
        int64_t lost = 0;
        for (size_t g = 0; g < now.size(); ++g)
            if (now[g] && !before[g] && !claimed[g]) lost += kGranule;
        EXPECT_LE(lost, interval + held + 8 * kGranule);
        std::printf("kill %d after %u ms: %lld bytes to fetch again\n", killed + 1, ms,
                    static_cast<long long>(lost));
        before = now;
    }
    std::printf("%d kills\n", killed);

    // The last run ends the download.
    const pid_t last = StartFetch(url, dir / "out", piece, dir / "fetch.txt");
    ASSERT_GT(last, 0);
    int status = 0;
    if (!test::PollUntil([&] { return waitpid(last, &status, WNOHANG) == last; }, 600000)) {
        kill(last, SIGKILL);
        waitpid(last, &status, 0);
        FAIL() << "the last run did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir / "fetch.txt");
    EXPECT_EQ(ReadAll(dir / "out" / "k.bin") == body, true);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(tables));
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace qyx
