// qyx_fetch: runs one download job for one address into a folder, with a chosen segment
// count and optionally an expected MD5, and prints the bytes, the seconds from start to
// the job's end, the throughput and the bytes this run fetched. bench/download.sh times
// it against other clients. SIGINT or SIGTERM stops the job cleanly, so its resume table
// is written and a later run continues.
//
//   qyx_fetch [--segments N] [--piece-bytes N] [--md5 HEX] [--restart] URL FOLDER
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_event.h"
#include "download/download_job.h"
#include "download/job_list.h"
#include "platform/platform.h"

namespace {

// Waits for the job's end; every other event is dropped.
class EndObserver : public ns_JUP::IObserver {
  public:
    void Notify(qyx::DownloadEvent* event, intptr_t) override {
        if (event->type == qyx::EventFinished) {
            std::lock_guard<std::mutex> guard(mutex_);
            result_ = static_cast<int>(event->value);
            done_ = true;
            cv_.notify_all();
        }
        ns_JUP::FreeDownloadEvent(event);
    }

    // Waits up to `limit` for the job's end.
    bool Wait(std::chrono::milliseconds limit, int& result) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, limit, [this] { return done_; })) return false;
        result = result_;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    int result_ = -1;
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: qyx_fetch [--segments N] [--piece-bytes N] [--md5 HEX] [--restart] URL FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int segments = qyx::kDefaultSegments;
    std::string md5, url, folder;
    bool restart = false;
    long long pieceBytes = 0;  // 0: the job's own
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--segments" && i + 1 < argc) {
            segments = std::atoi(argv[++i]);
        } else if (arg == "--piece-bytes" && i + 1 < argc) {
            pieceBytes = std::atoll(argv[++i]);
        } else if (arg == "--md5" && i + 1 < argc) {
            md5 = argv[++i];
        } else if (arg == "--restart") {
            restart = true;
        } else if (url.empty()) {
            url = arg;
        } else if (folder.empty()) {
            folder = arg;
        } else {
            return Usage();
        }
    }
    if (url.empty() || folder.empty()) return Usage();
    if (folder.back() != '/') folder += '/';

    // SIGINT and SIGTERM are blocked before any thread exists (threads inherit the mask)
    // and taken by the main thread's bounded waits below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EndObserver observer;
    int result = -1;
    int64_t fetched = 0;
    double seconds = 0;
    int64_t bytes = 0;
    int used = 0;
    {
        qyx::Platform platform;  // this build's real files and network
        qyx::TransferCountTable transfers;
        qyx::CDownloadManager job(platform, transfers);
        if (!job.SetStartSegmentCount(segments)) {
            std::fprintf(stderr, "qyx_fetch: bad segment count %d\n", segments);
            return 2;
        }
        if (pieceBytes > 0) job.SetPieceBytes(pieceBytes);
        job.SetObserver(&observer);
        job.SetTaskId(1);
        job.SetVerify(!md5.empty());
        job.SetExpectedDigest(qyx::AsciiUpper(qyx::FromAscii(md5)));
        const auto t0 = std::chrono::steady_clock::now();
        if (!job.Start(u"", qyx::FromAscii(url), qyx::FromAscii(folder), 1, restart)) {
            std::fprintf(stderr, "qyx_fetch: the job did not start\n");
            return 1;
        }
        // The job ends on its own (success or its last attempt); the hour only keeps a
        // broken peer from holding the tool forever.
        const auto limit = t0 + std::chrono::hours(1);
        for (;;) {
            if (observer.Wait(std::chrono::milliseconds(100), result)) break;
            const timespec none{0, 0};
            const int signal = sigtimedwait(&stopSignals, nullptr, &none);
            if (signal == SIGINT || signal == SIGTERM) {
                std::fprintf(stderr, "qyx_fetch: stopped by signal %d\n", signal);
                result = qyx::ResultStopped;
                break;
            }
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "qyx_fetch: no end within an hour\n");
                break;
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = job.GetTotalSize();
        // A stop writes the resume table; the file continues on the next run.
        job.SetActive(false);
        job.Stop();
        fetched = job.GetSessionBytes();
        used = job.SegmentCount();  // what the job planned, whatever was asked
    }
    std::printf("bytes=%lld seconds=%.3f MB/s=%.1f segments=%d result=%d fetched=%lld\n",
                static_cast<long long>(bytes), seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0, used, result,
                static_cast<long long>(fetched));
    return result == 0 ? 0 : 1;
}
