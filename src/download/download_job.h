// CDownloadManager: one download job. It probes the server, plans the segments, runs
// one worker thread per segment straight into a pre-sized temporary file, moves work
// from busy or failed workers to idle ones (and races a stalled one's remainder), and on
// success cuts, renames and verifies the file. A failed or stopped transfer leaves a
// resume table at the end of the temporary file so that the next start continues. The job thread
// makes up to three attempts and posts DownloadEvent records to an observer.
//
// The bookkeeping of segments and pieces is the SegmentPlan's (segment_plan.h), the
// digest that follows the written bytes the RunningDigest's (running_digest.h); the
// workers reach the job through WorkerOwner (download_base.h).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/download_base.h"
#include "download/download_event.h"
#include "download/running_digest.h"
#include "download/segment_plan.h"
#include "download/segment_table.h"
#include "download/sync.h"

namespace qyx {

class CDownloadHttp;
class FileSystem;
class TransferCountTable;
struct Platform;

class CDownloadManager : public WorkerOwner {
  public:
    static constexpr uint32_t kJobStopWaitMs = 5000;
    static constexpr int kAttempts = 3;
    static constexpr size_t kMaxAddressUnits = 1023;
    // While workers run, the resume table is written this often (data flushed first),
    // so a crash loses at most the bytes of one interval.
    static constexpr uint32_t kCheckpointMs = 2000;
    // A running segment that received nothing for this long, while another worker sits
    // idle, has its remainder raced by the idle one.
    static constexpr uint32_t kStallMs = 3000;
    // No file system holds a file this large; a probe that announces more is refused
    // before any arithmetic on the size.
    static constexpr int64_t kMaxFileBytes = int64_t{1} << 62;

    // Length of the pause after attempt 1 (3 rounds) or 2 (8 rounds) of 100 + 1000 ms.
    static uint32_t AttemptPauseMs(int attempt);
    // Tests put in shorter pauses; set before Start.
    using PauseLength = uint32_t (*)(int attempt);
    void SetPauseLength(PauseLength length) { pauseLength_ = length; }
    // Tests put in smaller pieces, so that small files are handed out in pieces too; set
    // before Start.
    void SetPieceBytes(int64_t bytes) { plan_.SetPieceBytes(bytes); }
    // Tests put in a shorter stall; set before Start.
    void SetStallMs(uint32_t ms) { stallMs_ = ms; }

    // Its files and connections go through the bundle's File and Network ports; its
    // workers count the body transfers they begin in `transferCounts`.
    CDownloadManager(Platform& platform, TransferCountTable& transferCounts);
    virtual ~CDownloadManager();
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    // Settings, written before Start.
    void SetTaskId(int32_t id) { taskId_ = id; }
    int32_t TaskId() const { return taskId_; }
    void SetObserver(ns_JUP::IObserver* observer) { observer_ = observer; }
    void SetVerify(bool on) { verify_ = on; }
    void SetExpectedDigest(std::u16string digest) { expectedDigest_ = std::move(digest); }
    void SetMinimumVersion(std::u16string version) { minimumVersion_ = std::move(version); }
    void SetActive(bool on) { active_.store(on); }
    bool IsActive() const override { return active_.load(); }

    // Returns once the job thread runs; false (nothing posted) on bad arguments, an
    // unusable address, a scheme other than http, or no stop event.
    bool Start(std::u16string_view fileName, std::u16string_view url, std::u16string_view folder,
               int32_t taskId, bool restart);
    // Not on the job thread. Returns within about 5 s plus 1 s per worker.
    void Stop();
    // 0: the stop event still exists; 1: a new one was made; -1: it could not be made.
    int RecreateStopEvent();

    std::u16string GetTempFilePath() const;
    // The small file beside the temporary file that keeps the validator (ETag, else
    // Last-Modified) of the answer whose bytes the temporary file holds.
    std::u16string GetValidatorPath() const;
    std::u16string GetDestinationPath() const;
    int64_t GetTotalSize() const override;
    // Bytes of the file on disk (resumed ones included) plus those the workers hold in
    // memory; the total once complete; -1 without a probe or a known total.
    int64_t GetDownloadedBytes() const;
    int64_t GetSessionBytes() const;
    uint32_t GetStartTick() const { return startTick_.load(); }
    bool IsComplete() const { return complete_.load(); }

    // Called by a worker after each block it writes, on the worker's thread.
    void OnSegmentProgress(int index, int64_t done, int64_t written);

    // Steps of an attempt (public so tests can drive them one by one).
    int Prepare();
    void MakeDestinationPath();
    bool IsOutdated(std::u16string_view path) const;
    int Finish(int result);

    // Segment plan, resume table and rebalancing (download_job_plan.cpp).
    bool SetSegmentCount(int count);
    int SegmentCount() const { return segmentCount_; }
    // The count each run starts from (8 unless a tool asks for another); set before Start.
    bool SetStartSegmentCount(int count);
    bool CreateWorkers();
    void FreeWorkers();
    bool HasResumeTable() { return plan_.HasResumeTable(); }
    bool PlanSegments();
    void SaveResumeTable();
    int WaitWorkers();
    bool Rebalance(int finished);
    std::vector<SegmentRecord> SegmentTable() const { return plan_.Snapshot(); }
    // Whether segment worker `index` exists and its thread still runs.
    bool WorkerRunning(int index) const;

    bool RangeIgnored() const override { return rangeIgnored_.load(); }

    // Test hook: applied to the sockets of every worker the job makes.
    void SetSocketWaitsForTest(uint32_t receiveMs, uint32_t connectSliceMs, int connectSlices);

  private:
    // WorkerOwner, for the workers.
    void WakeJob() override;
    void NoteRangeIgnored() override { rangeIgnored_.store(true); }
    void NoteFileChanged() override;
    void OnBytesArrived() override;
    bool ClaimRace(int index) override;
    // How far each running worker had got, and since when (WaitWorkers).
    struct StallMark {
        int64_t moved = -1;
        uint32_t since = 0;
    };
    // Starts a race for the longest stalled segment when a worker sits idle.
    void RaceStalls(std::vector<StallMark>& marks);
    // Shuts down a racer that can no longer win.
    void SettleRace();
    // An EventProgress, at most one per 100 ms; with `onlyIfChanged`, none for the same
    // figure as the last one.
    void PostProgress(bool onlyIfChanged = false);
    void OnBlockWritten(int64_t offset, const char* bytes, int64_t count) override {
        digest_.OnBlockWritten(offset, bytes, count);
    }

    FileSystem& files() const;
    static void ProgressThunk(void* context, int index, int64_t done, int64_t written);
    void JobThread(std::shared_ptr<ManualResetEvent> stop);
    void Post(int32_t segment, int32_t type, intptr_t value);
    std::shared_ptr<ManualResetEvent> StopEvent() const;
    void ApplySocketWaits(CDownloadHttp& worker) const;
    bool RangesUsable() const;
    std::shared_ptr<ManualResetEvent> JobStop() const;
    // The workers as the plan sees them.
    std::vector<PlanWorker*> PlanWorkers() const;
    // Sets the on-disk count from the planned table and starts the digest over; runs
    // before the workers start.
    void BeginTransfer();
    // The table file beside the temporary file; false when it cannot be read.
    bool ReadTableFile(TableFile& out) const;
    // A new table file for a new temporary file: no table yet, and the validator.
    void WriteTableFile(const std::u16string& validator);
    // The table this attempt resumes from: the newest good slot of this build's table
    // file, or an older build's trailer (then copied into a new table file).
    bool LoadResumeTable(const TableFile& tables, const std::u16string& validator);
    // Writes the table with sequence number `seq`: the data flushed first when `flush`,
    // then the trailer and the table file's slot, unless a newer table is written already.
    void WriteTables(const std::vector<SegmentRecord>& table, uint64_t seq, bool flush);
    void DeleteTemporaryFiles() const;

    Platform& platform_;
    TransferCountTable& transferCounts_;

    // Settings.
    std::atomic<int32_t> taskId_{-1};
    ns_JUP::IObserver* observer_ = nullptr;
    bool verify_ = false;
    std::u16string expectedDigest_;
    std::u16string minimumVersion_;
    std::atomic<bool> active_{true};

    // Start values.
    std::u16string fileName_;
    std::u16string folder_;
    std::u16string address_;  // decoded
    std::u16string scheme_;
    bool restart_ = false;
    mutable std::mutex pathMutex_;  // destination_ and tempPath_, read by queries
    std::u16string destination_;
    std::u16string tempPath_;

    mutable std::mutex stopMutex_;
    std::shared_ptr<ManualResetEvent> stopEvent_;
    std::shared_ptr<ManualResetEvent> jobStop_;  // the job thread's own reference
    BoundedThread jobThread_;
    std::unique_ptr<CDownloadHttp> probe_;

    // Workers: changed on the job thread under workersMutex_, read by the queries and
    // the stops of other threads.
    mutable std::mutex workersMutex_;
    std::vector<std::unique_ptr<CDownloadHttp>> workers_;
    int segmentCount_ = kDefaultSegments;
    int startSegmentCount_ = kDefaultSegments;
    SegmentPlan plan_;

    mutable std::mutex sessionMutex_;
    int64_t sessionBytes_ = 0;
    // Bytes of the file that are on disk (resumed ones included).
    int64_t onDisk_ = 0;

    std::atomic<uint32_t> startTick_;
    // When the first transfer of this run began: the speed is the run's bytes over the
    // wall time since then.
    std::atomic<uint32_t> transferTick_{0};
    std::atomic<bool> transferBegun_{false};
    std::atomic<uint32_t> lastProgressTick_;
    std::atomic<int64_t> lastProgressBytes_{-1};
    std::atomic<bool> complete_{false};
    std::atomic<bool> rangeIgnored_{false};
    std::atomic<bool> fileChanged_{false};
    // This attempt's refusal cannot change on a retry.
    std::atomic<bool> futile_{false};
    PauseLength pauseLength_ = &AttemptPauseMs;
    uint32_t stallMs_ = kStallMs;
    // The validator this attempt resumes under (sent as If-Range); empty for a fresh file.
    std::u16string resumeValidator_;

    RunningDigest digest_;

    // Writes the resume table while workers run, beside the job thread (WaitWorkers).
    BoundedThread checkpointThread_;
    // Sequence numbers of the tables: the last one given out, and the newest written.
    std::atomic<uint64_t> tableSeq_{0};
    std::mutex tableWriteMutex_;
    uint64_t writtenSeq_ = 0;

    // Wakes WaitWorkers when a worker thread ends.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    uint64_t wakeCount_ = 0;

    std::optional<std::array<uint32_t, 3>> socketWaits_;
};

// Whether a file of version text `fileVersion` ("%d.%d.%d.%d", empty when it has
// none) falls short of `minimum` by the character rule: positions 0, 2 and 4 in order,
// the end of a text counting as 0; a greater minimum character makes it outdated. An
// empty minimum always does.
bool VersionOutdated(std::u16string_view minimum, std::u16string_view fileVersion);

}  // namespace qyx
