// CDownloadBase: one segment of one file on its own connection and thread, written
// into the shared temporary file at the segment's place. Everything that does not
// depend on the protocol lives here: the file handle, the thread with its tries, the
// receive loop with its flush and throughput rules, and the progress accounting.
// CDownloadHttp adds the requests and the response parsing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "download/segment_plan.h"
#include "download/segment_table.h"
#include "download/sync.h"
#include "net/chunked.h"
#include "net/customize_socket.h"

namespace ns_JUP {
class IObserver;
}

namespace qyx {

class File;
class FileSystem;
class TransferCountTable;
struct Platform;

// The job's progress entry point: (context, segment index, done, bytes just written).
using SegmentProgressFn = void (*)(void* context, int index, int64_t done, int64_t written);

// What a worker asks of the job that made it. Called on the worker's thread.
class WorkerOwner {
  public:
    // Events about the file are posted only while the job is active.
    virtual bool IsActive() const = 0;
    // A worker thread ended: the job looks at its workers again.
    virtual void WakeJob() = 0;
    // The file's size as the probe learnt it; -1 when unknown.
    virtual int64_t GetTotalSize() const = 0;
    // A segment that does not start at byte 0 was answered with the whole file: ranges
    // cannot be trusted, so the next attempt uses one segment from the start.
    virtual void NoteRangeIgnored() = 0;
    virtual bool RangeIgnored() const = 0;
    // A resumed range was answered with the whole file: the server's file changed, so the
    // bytes on disk cannot be continued.
    virtual void NoteFileChanged() = 0;
    // Bytes arrived and are held in memory (they count toward progress before they are
    // written).
    virtual void OnBytesArrived() = 0;
    // Every block written at `offset` of the file, before its progress call.
    virtual void OnBlockWritten(int64_t offset, const char* bytes, int64_t count) = 0;
    // A racer for a stalled worker's remainder has its first body bytes: true when it
    // won and may write them; false when it lost and owes nothing.
    virtual bool ClaimRace(int index) = 0;

  protected:
    ~WorkerOwner() = default;
};

class CDownloadBase : public PlanWorker {
  public:
    // Receive-loop constants. Bytes are flushed to the file once this many are held.
    static constexpr uint32_t kFlushBytes = 0xFD00;  // 64768
    // One receive asks for at most this much. Larger than a header chunk so that a
    // fast connection needs fewer calls, and below half of the smallest remainder that
    // a running worker hands over (102400 / 2), so a receive under way is never
    // overtaken by a shrinking segment end.
    static constexpr uint32_t kReceiveBytes = 48 * 1024;
    // Connections slower than this over a window of more than kRateWindowSeconds are
    // closed so that the next try reconnects.
    static constexpr uint32_t kMinBytesPerSecond = 20480;
    static constexpr int64_t kRateWindowSeconds = 15;
    static constexpr int kTries = 10;
    static constexpr uint32_t kRetryPauseMs = 100;
    static constexpr uint32_t kStopWaitMs = 1000;

    // Files and connections go through the bundle's File and Network ports; every body
    // transfer begun is counted in `transferCounts` by the server's address (none
    // without a table).
    explicit CDownloadBase(Platform& platform, int index = -1,
                           TransferCountTable* transferCounts = nullptr);
    virtual ~CDownloadBase();
    CDownloadBase(const CDownloadBase&) = delete;
    CDownloadBase& operator=(const CDownloadBase&) = delete;

    virtual bool ConnectServer();
    virtual bool StartSegment(const SegmentRecord& record);
    virtual bool Probe() { return true; }
    // Base step: opens the file at segment start + written and connects.
    virtual bool RunSegment();
    virtual bool ReceiveBody(const char* first, size_t count);

    // Set-up by the job, before StartSegment or Probe.
    void Attach(WorkerOwner* owner, int taskId, ns_JUP::IObserver* observer,
                SegmentProgressFn progress, void* context);
    void SetTempPath(std::u16string path) { tempPath_ = std::move(path); }
    // Stores the trimmed address and splits it; false when empty or unparsable.
    bool SetUrl(std::u16string_view address);
    // SetUrl, and forgets where earlier redirects led (final address, referer).
    bool RestartFrom(std::u16string_view address);

    // Appends to the file at the current position; the new written count or -1.
    int64_t WriteBlock(const char* bytes, int64_t count);
    void SetLength(int64_t length) override;

    // Shrinks the segment end for a takeover, in one step with the counts it reads, so
    // the bytes handed over are exactly those this worker will not fetch. With
    // `whole`, all remaining bytes go; otherwise half (integer division). Returns the
    // number of bytes handed over (0 when none).
    int64_t HandOver(bool whole) override;

    int64_t Length() const override;
    int64_t Written() const;
    uint32_t Buffered() const;
    int64_t Remaining() const override;  // length - buffered - written
    int64_t SegmentStart() const override { return start_; }
    bool HasThread() const { return thread_.Started(); }
    bool IsRunning() const override { return thread_.Started() && !thread_.Ended(); }
    bool ThreadEnded() const { return thread_.Started() && thread_.Ended(); }
    bool Finished() const override { return finished_.load(); }
    // A write to the temporary file failed (a full disk, as a rule): retrying cannot help.
    bool WriteFailed() const { return writeFailed_.load(); }
    void SetFinished(bool on) override { finished_.store(on); }
    int Index() const { return index_; }

    // Joins an ended thread and forgets it.
    void ForgetThread() { thread_.Join(); }
    void Reset();
    bool Restart(const SegmentRecord& record) override {
        Reset();
        return StartSegment(record);
    }
    bool StartRace(const SegmentRecord& record) override {
        Reset();
        racing_ = true;
        return StartSegment(record);
    }
    int64_t Reached() const override;
    // Body bytes received in all (also those written ahead); grows while bytes arrive.
    int64_t Arrived() const { return arrived_.load(); }
    int64_t YieldFrom(int64_t at) override;
    // Wakes every wait of the worker: shuts the connection down and sets its stop
    // event. Safe from any thread.
    void SignalStop();
    // SignalStop, then waits up to kStopWaitMs for the thread and joins it.
    void StopWorker();

    // Probe results.
    int64_t ContentLength() const { return contentLength_.load(); }
    // The size of a file whose answer had no length, once its one segment has ended.
    void SetContentLength(int64_t length) { contentLength_.store(length); }
    // The last answer was chunked and came to its last chunk: its end is known, unlike
    // that of an answer ended by the close, which a cut connection looks the same as.
    bool ChunkedComplete() const { return chunked_ && chunks_.Done(); }
    bool RangeFlag() const { return rangeFlag_.load(); }
    const std::u16string& FinalAddress() const { return finalAddress_; }
    const std::u16string& Address() const { return address_; }
    const std::u16string& Path() const { return path_; }
    const std::u16string& Host() const { return host_; }
    uint16_t Port() const { return port_; }
    CCustomizeSocket& Connection() { return connection_; }
    void CloseConnection() { connection_.Close(); }
    // Shortens the socket's waits (tests).
    void SetSocketWaits(const CCustomizeSocket::Waits& waits) { connection_.SetWaits(waits); }
    // Whole seconds that the throughput rule measures its windows with; tests put in a
    // clock of their own so a window of more than 15 s needs no real wait.
    using SecondsClock = int64_t (*)();
    static int64_t SteadySeconds();
    void SetSecondsClock(SecondsClock clock) { clock_ = clock; }

  protected:
    void Post(int type, intptr_t value, bool onlyWhileActive);
    // Opens the temporary file (once per worker) and moves to segment start + written.
    bool OpenAtWritePosition();
    // Writes the accumulated bytes and empties the buffered count in the same step.
    int64_t FlushBuffer(const char* bytes, uint32_t count);
    // Shared tail of both writes: counts the bytes, tells the job, returns the new count.
    int64_t Wrote(const char* bytes, int64_t count, bool emptyBuffer);
    // Where this try's bytes end (segment offset, exclusive): the segment length, cut to
    // the last byte that the response's Content-Range announced, and to the bytes
    // already written ahead.
    int64_t TryEnd() const;
    int64_t TryEndLocked() const;
    // Last byte + 1 (segment offset) that the current response covers; -1: up to the
    // segment's end.
    int64_t responseEnd_ = -1;
    // Bytes written ahead of the contiguous ones, from an answer that began after the
    // byte asked for (file offsets; from -1: none). The record goes on owing them until
    // the bytes before them are written too; then they count (Wrote), up to the
    // segment's end as it is then. Under countMutex_; `aheadActive_` while they arrive.
    int64_t aheadFrom_ = -1;
    int64_t aheadTo_ = -1;
    bool aheadActive_ = false;
    // Body bytes received in all, for the job's stall watch.
    std::atomic<int64_t> arrived_{0};
    // Started as a racer and not yet told whether it won: the thread writes nothing
    // before it asked the job (WorkerOwner::ClaimRace).
    bool racing_ = false;
    // The current answer's body is chunked: decoded as it arrives, and complete only
    // once its last chunk came.
    bool chunked_ = false;
    ChunkedDecoder chunks_;
    bool OwnerActive() const;
    void ThreadBody();

    int index_;
    WorkerOwner* owner_ = nullptr;
    TransferCountTable* transferCounts_;
    int taskId_ = -1;
    ns_JUP::IObserver* observer_ = nullptr;
    SegmentProgressFn progress_ = nullptr;
    void* context_ = nullptr;

    FileSystem& files_;
    std::unique_ptr<File> file_;
    ManualResetEvent stop_;
    CCustomizeSocket connection_;

    std::u16string address_;
    std::u16string finalAddress_;
    std::u16string tempPath_;
    std::u16string referer_;
    std::u16string userAgent_ = u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)";
    std::u16string scheme_ = u"http";
    std::u16string host_;
    std::u16string path_;
    uint16_t port_ = 80;

    // Written by the probe on the job thread, read by queries on other threads.
    std::atomic<bool> rangeFlag_{false};
    std::atomic<int64_t> contentLength_{-1};
    int64_t start_ = 0;

    // One lock for length, buffered and written: a takeover reads and shrinks them
    // together.
    mutable std::mutex countMutex_;
    int64_t length_ = 0;
    uint32_t buffered_ = 0;
    int64_t written_ = 0;

    std::atomic<bool> finished_{false};
    std::atomic<bool> writeFailed_{false};
    SecondsClock clock_ = &SteadySeconds;
    BoundedThread thread_;
};

}  // namespace qyx
