// The protocol-free half of a segment worker: the tries, the file, the receive loop.
#include "download/download_base.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_event.h"
#include "net/http_text.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace qyx {

int64_t CDownloadBase::SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CDownloadBase::CDownloadBase(Platform& platform, int index, TransferCountTable* transferCounts)
    : index_(index),
      transferCounts_(transferCounts),
      files_(*platform.files),
      connection_(*platform.network) {}

CDownloadBase::~CDownloadBase() {
    StopWorker();
}

void CDownloadBase::Attach(WorkerOwner* owner, int taskId, ns_JUP::IObserver* observer,
                           SegmentProgressFn progress, void* context) {
    owner_ = owner;
    taskId_ = taskId;
    observer_ = observer;
    progress_ = progress;
    context_ = context;
}

bool CDownloadBase::SetUrl(std::u16string_view address) {
    std::u16string trimmed = Trim(address);
    address_ = trimmed;
    if (trimmed.empty()) return false;
    UrlParts parts;
    if (!SplitUrl(trimmed, parts)) return false;
    scheme_ = parts.scheme;
    host_ = parts.host;
    port_ = parts.port;
    path_ = parts.path;
    return true;
}

bool CDownloadBase::RestartFrom(std::u16string_view address) {
    finalAddress_.clear();
    referer_.clear();
    return SetUrl(address);
}

bool CDownloadBase::OwnerActive() const {
    return !owner_ || owner_->IsActive();
}

void CDownloadBase::Post(int type, intptr_t value, bool onlyWhileActive) {
    const bool wanted = observer_ && (!onlyWhileActive || OwnerActive());
    auto* event = wanted ? new (std::nothrow) DownloadEvent{index_, taskId_, type, value} : nullptr;
    if (event) {
        observer_->Notify(event, 0);
    } else if (type == EventFileName) {
        delete[] reinterpret_cast<char16_t*>(value);  // not posted: still ours
    } else if (type == EventFileSize) {
        delete reinterpret_cast<SizeRecord*>(value);
    }
}

bool CDownloadBase::ConnectServer() {
    if (stop_.IsSet() || host_.empty()) return false;
    return connection_.Connect(host_, port_, scheme_ == u"https");
}

bool CDownloadBase::StartSegment(const SegmentRecord& record) {
    if (record.length == 0) {
        finished_.store(true);
        return true;
    }
    start_ = record.start;
    SetLength(record.length);
    if (ContentLength() > 0 && Length() > ContentLength()) SetLength(ContentLength());
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        written_ = record.done;
        buffered_ = 0;
    }
    WorkerOwner* owner = owner_;
    return thread_.Start([this] { ThreadBody(); },
                         [owner] {
                             if (owner) owner->WakeJob();
                         });
}

void CDownloadBase::ThreadBody() {
    bool ok = false;
    // Only tries that wrote nothing count: a server that caps each answer's range (or
    // closes after some bytes) is still making progress, and each try resumes where the
    // last one ended.
    for (int fruitless = 0; fruitless < kTries;) {
        const int64_t before = Written();
        if (RunSegment()) {
            ok = true;
            break;
        }
        if (Written() == before) ++fruitless;
        if (progress_) progress_(context_, index_, 0, 0);
        // Retrying cannot help once ranges proved unusable or the disk refused bytes;
        // the job falls back or ends the attempt.
        if (owner_ && owner_->RangeIgnored()) break;
        if (writeFailed_.load()) break;
        if (stop_.Wait(kRetryPauseMs)) break;
    }
    {
        // A segment whose every byte is written is finished, also when its end was moved
        // back to what it had (a race it lost) while a try was failing.
        std::lock_guard<std::mutex> lock(countMutex_);
        finished_.store(ok || (length_ >= 0 && written_ >= length_));
    }
    connection_.Close();
    file_.reset();
}

bool CDownloadBase::OpenAtWritePosition() {
    if (!file_) {
        file_ = files_.Open(tempPath_, kAccessReadWrite, kShareRead | kShareWrite,
                            FileDisposition::kOpenAlways);
        if (!file_) return false;
    }
    return file_->Seek(start_ + Written());
}

bool CDownloadBase::RunSegment() {
    if (!OpenAtWritePosition()) return false;
    return connection_.IsConnected() || ConnectServer();
}

int64_t CDownloadBase::WriteBlock(const char* bytes, int64_t count) {
    if (!bytes || count < 0 || !file_) return -1;
    if (!file_->Write(bytes, static_cast<size_t>(count))) {
        writeFailed_.store(true);
        return -1;
    }
    return Wrote(bytes, count, false);
}

int64_t CDownloadBase::FlushBuffer(const char* bytes, uint32_t count) {
    if (!file_ || !file_->Write(bytes, count)) {
        writeFailed_.store(true);
        return -1;
    }
    return Wrote(bytes, count, true);
}

int64_t CDownloadBase::Wrote(const char* bytes, int64_t count, bool emptyBuffer) {
    int64_t now, adopted = 0;
    {
        // Written grows and buffered empties in one step, so the remaining count that
        // others read never counts these bytes twice or not at all.
        std::lock_guard<std::mutex> lock(countMutex_);
        written_ += count;
        if (emptyBuffer) buffered_ = 0;
        now = written_;
        if (aheadFrom_ >= 0 && start_ + written_ >= aheadFrom_) {
            // The gap before the bytes written ahead is closed: they count now, as far
            // as the segment still reaches.
            const int64_t to = std::min(aheadTo_, start_ + length_);
            if (to > start_ + written_) {
                adopted = to - start_ - written_;
                written_ += adopted;
            }
            aheadFrom_ = aheadTo_ = -1;
        }
    }
    if (owner_) owner_->OnBlockWritten(start_ + now - count, bytes, count);
    if (progress_) progress_(context_, index_, now + adopted, count + adopted);
    return now + adopted;
}

int64_t CDownloadBase::TryEndLocked() const {
    int64_t l = length_;
    if (responseEnd_ >= 0 && (l < 0 || responseEnd_ < l)) l = responseEnd_;
    if (aheadFrom_ >= 0 && (l < 0 || aheadFrom_ - start_ < l)) l = aheadFrom_ - start_;
    return l;
}

int64_t CDownloadBase::TryEnd() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return TryEndLocked();
}

bool CDownloadBase::ReceiveBody(const char* first, size_t count) {
    int64_t w = Written();
    if (first && count > 0) {
        // Bytes that came with the header beyond what this try may write belong to no
        // one: they are dropped, and the loop below ends the try at once.
        const int64_t end = TryEnd();
        if (end >= 0 && w + static_cast<int64_t>(count) > end)
            count = end > w ? static_cast<size_t>(end - w) : 0;
        if (count > 0) {
            w = WriteBlock(first, static_cast<int64_t>(count));
            if (w < 0) return false;
        }
    }
    // The receives land directly in the accumulation buffer: no staging copy.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFlushBytes + kReceiveBytes]);
    if (!buffer) return false;
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        buffered_ = 0;
    }
    if (transferCounts_) transferCounts_->Add(connection_.GetAddressText());

    int64_t windowStart = clock_();
    int64_t windowBytes = 0;
    uint32_t b = 0;
    bool failed = false;
    for (;;) {
        bool leave = false;
        int64_t l = TryEnd();
        int64_t p = w + b;
        if ((l >= 0 && p >= l) || (chunked_ && chunks_.Done())) {
            leave = true;
        } else if (stop_.IsSet()) {
            // Looked at, not waited for: a 1 ms wait per pass would cap the rate.
            leave = true;
        } else {
            int64_t ask = kReceiveBytes;
            if (l > 0 && l - p < ask) ask = l - p;
            int got = connection_.Receive(buffer.get() + b, static_cast<int>(ask));
            if (got > 0 && chunked_) {
                // Decoded where it lies: the body bytes stay, the framing goes (a
                // receive of framing alone keeps none).
                const int64_t kept = chunks_.Decode(buffer.get() + b, static_cast<size_t>(got));
                failed = kept < 0;
                got = failed ? 0 : static_cast<int>(kept);
                leave = failed;
            } else if (got <= 0) {
                leave = true;
            }
            if (!leave) {
                // The clock is read before the bytes are published, so whoever sees them
                // counted knows that this receive's time was already taken.
                const int64_t now = clock_();
                {
                    // The end may have moved during the receive (a takeover); bytes
                    // past it belong to another worker.
                    std::lock_guard<std::mutex> lock(countMutex_);
                    const int64_t end = TryEndLocked();
                    if (end >= 0 && w + b + got > end)
                        got = end > w + b ? static_cast<int>(end - w - b) : 0;
                    b += static_cast<uint32_t>(got);
                    buffered_ = b;
                }
                arrived_ += got;
                if (owner_ && got > 0) owner_->OnBytesArrived();
                windowBytes += got;
                if (now - windowStart > kRateWindowSeconds) {
                    if (windowBytes / (now - windowStart) < kMinBytesPerSecond) connection_.Close();
                    windowStart = now;
                    windowBytes = 0;
                }
            }
        }
        if (leave || b >= kFlushBytes) {
            if (b > 0) {
                int64_t nw = FlushBuffer(buffer.get(), b);
                if (nw < 0) {
                    failed = true;
                    leave = true;
                } else {
                    w = nw;
                }
            }
            b = 0;
            std::lock_guard<std::mutex> lock(countMutex_);
            buffered_ = 0;
        }
        Post(EventSegmentBuffered, static_cast<intptr_t>(b), true);
        if (leave) break;
    }
    if (failed) return false;
    int64_t l = Length();
    if (l == -1) return chunked_ ? chunks_.Done() : w > 0;
    return w >= l;
}

void CDownloadBase::SetLength(int64_t length) {
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        length_ = length;
    }
    Post(EventSegmentLength, static_cast<intptr_t>(static_cast<uint32_t>(length)), false);
}

int64_t CDownloadBase::HandOver(bool whole) {
    int64_t give, newLength;
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        int64_t remaining = length_ - buffered_ - written_;
        if (remaining <= 0) return 0;
        give = whole ? remaining : remaining / 2;
        length_ -= give;
        newLength = length_;
    }
    Post(EventSegmentLength, static_cast<intptr_t>(static_cast<uint32_t>(newLength)), false);
    return give;
}

int64_t CDownloadBase::Reached() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return start_ + written_ + buffered_;
}

int64_t CDownloadBase::YieldFrom(int64_t at) {
    std::lock_guard<std::mutex> lock(countMutex_);
    const int64_t end = start_ + length_;
    // Bytes arriving ahead are a move too.
    if (aheadActive_ || length_ < 0 || start_ + written_ + buffered_ != at || end <= at) return -1;
    // Bytes received later are cut to the new end by the receive loop, under this lock.
    length_ = at - start_;
    if (written_ >= length_) finished_.store(true);
    return end;
}

int64_t CDownloadBase::Length() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return length_;
}

int64_t CDownloadBase::Written() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return written_;
}

uint32_t CDownloadBase::Buffered() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return buffered_;
}

int64_t CDownloadBase::Remaining() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return length_ - buffered_ - written_;
}

void CDownloadBase::Reset() {
    thread_.Join();
    file_.reset();
    start_ = 0;
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        length_ = 0;
        written_ = 0;
        buffered_ = 0;
        aheadFrom_ = aheadTo_ = -1;
        aheadActive_ = false;
    }
    finished_.store(false);
    writeFailed_.store(false);
    responseEnd_ = -1;
    racing_ = false;
    // A race it lost shut it down; new work starts afresh.
    stop_.Reset();
}

void CDownloadBase::SignalStop() {
    stop_.Set();
    connection_.Shutdown();
}

void CDownloadBase::StopWorker() {
    SignalStop();
    if (thread_.Started() && !thread_.WaitEnd(kStopWaitMs)) {
        // Every wait of the thread is woken by the stop; it ends promptly.
        thread_.Join();
    }
}

}  // namespace qyx
