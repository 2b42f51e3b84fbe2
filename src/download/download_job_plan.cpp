// The job's scheduling half: segment plan, resume table, waiting for the workers and
// moving work from a busy or failed worker to one that finished.
#include "download/download_http.h"
#include "download/download_job.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace qyx {

bool CDownloadManager::SetSegmentCount(int count) {
    if (count >= 64) return false;
    segmentCount_ = count;
    return true;
}

bool CDownloadManager::SetStartSegmentCount(int count) {
    if (count < 1 || count >= 64) return false;
    startSegmentCount_ = count;
    return true;
}

std::vector<SegmentRecord> CDownloadManager::SegmentTable() const {
    std::lock_guard<std::mutex> lock(workersMutex_);
    return table_;
}

bool CDownloadManager::WorkerRunning(int index) const {
    std::lock_guard<std::mutex> lock(workersMutex_);
    return index >= 0 && index < static_cast<int>(workers_.size()) &&
           workers_[static_cast<size_t>(index)]->IsRunning();
}

bool CDownloadManager::CreateWorkers() {
    FreeWorkers();
    std::vector<std::unique_ptr<CDownloadHttp>> workers;
    const std::u16string temp = GetTempFilePath();
    const std::u16string final = probe_ ? probe_->FinalAddress() : std::u16string();
    if (segmentCount_ >= 1 && scheme_ == u"http") {
        for (int i = 0; i < segmentCount_; ++i) {
            auto w = std::make_unique<CDownloadHttp>(platform_, i);
            w->Attach(this, taskId_.load(), observer_, &CDownloadManager::ProgressThunk, this);
            w->SetUrl(address_);
            if (!final.empty()) w->SetUrl(final);
            w->SetTempPath(temp);
            w->SetIfRange(resumeValidator_);
            ApplySocketWaits(*w);
            workers.push_back(std::move(w));
        }
    }
    if (temp.empty()) return false;
    std::lock_guard<std::mutex> lock(workersMutex_);
    workers_ = std::move(workers);
    table_.assign(workers_.size(), SegmentRecord{});
    return !workers_.empty() && !table_.empty();
}

void CDownloadManager::FreeWorkers() {
    std::vector<std::unique_ptr<CDownloadHttp>> old;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        old.swap(workers_);
        table_.clear();
        activeSegments_ = 0;
    }
    // Wake all first, then wait for each: the waits overlap.
    for (auto& w : old) w->SignalStop();
    for (auto& w : old) w->StopWorker();
}

bool CDownloadManager::HasResumeTable() {
    std::lock_guard<std::mutex> lock(workersMutex_);
    if (!table_.empty() && activeSegments_ >= 1 && activeSegments_ <= kMaxSegments) {
        for (const auto& r : table_)
            if (r.length > 0) return true;
    }
    for (auto& r : table_) r = SegmentRecord{};
    activeSegments_ = 0;
    return false;
}

bool CDownloadManager::PlanSegments() {
    const bool ranges = RangesUsable();
    const int64_t total = TotalSize();
    if (!ranges) FreeWorkers();
    if ((total <= 0 || !ranges) && segmentCount_ != 1) {
        FreeWorkers();
        segmentCount_ = 1;
    }
    const bool resume = HasResumeTable();
    if (!resume || workers_.empty() || table_.empty()) {
        if (!CreateWorkers()) return false;
    }
    if (!resume) {
        auto split = SplitSegments(total, segmentCount_);
        std::lock_guard<std::mutex> lock(workersMutex_);
        table_ = std::move(split);
    }
    BeginTransfer();
    for (size_t i = 0; i < workers_.size(); ++i) {
        SegmentRecord record;
        {
            std::lock_guard<std::mutex> lock(workersMutex_);
            record = table_[i];
        }
        if (!workers_[i]->StartSegment(record)) return false;
    }
    std::lock_guard<std::mutex> lock(workersMutex_);
    activeSegments_ = segmentCount_;
    return true;
}

bool CDownloadManager::LoadResumeTable() {
    auto file = files().Open(GetTempFilePath(), kAccessRead, kShareRead | kShareWrite,
                             FileDisposition::kOpenExisting);
    if (!file) return false;
    std::vector<SegmentRecord> table;
    if (!ReadResumeTable(*file, TotalSize(), table)) return false;
    const int count = static_cast<int>(table.size());
    SetSegmentCount(count);
    if (!CreateWorkers()) return false;
    std::lock_guard<std::mutex> lock(workersMutex_);
    table_ = std::move(table);
    activeSegments_ = count;
    return true;
}

void CDownloadManager::SaveResumeTable() {
    if (!RangesUsable()) return;
    // The table is taken before the data is flushed: every byte it counts was written
    // before the flush began, so the trailer never claims bytes that are not on disk.
    std::vector<SegmentRecord> table;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        if (activeSegments_ == 0 || table_.empty()) return;
        table = table_;
    }
    auto file = files().Open(GetTempFilePath(), kAccessReadWrite, kShareRead | kShareWrite,
                             FileDisposition::kOpenExisting);
    if (!file || !file->Flush()) return;
    const std::string trailer = EncodeResumeTrailer(table);
    const int64_t size = file->Size();
    if (size < static_cast<int64_t>(trailer.size())) return;
    file->WriteAt(size - static_cast<int64_t>(trailer.size()), trailer.data(), trailer.size());
}

int CDownloadManager::WaitWorkers() {
    auto stop = JobStop();
    int result = ResultOk;
    uint32_t lastCheckpoint = Tick();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            seen = wakeCount_;
        }
        if (stop->IsSet()) {
            result = ResultStopped;
            break;
        }
        if (fileChanged_.load()) {
            result = ResultIncomplete;
            break;
        }
        int ended = -1;
        bool any = false;
        for (size_t i = 0; i < workers_.size(); ++i) {
            if (!workers_[i]->HasThread()) continue;
            any = true;
            if (ended < 0 && workers_[i]->ThreadEnded()) ended = static_cast<int>(i);
        }
        if (!any) {
            const int64_t done = GetDownloadedBytes(), total = TotalSize();
            result = done == total ? ResultOk : done < total ? ResultIncomplete : ResultOversize;
            break;
        }
        if (ended < 0) {
            const bool more = AdvanceDigest();
            if (Tick() - lastCheckpoint >= kCheckpointMs) {
                Checkpoint();
                lastCheckpoint = Tick();
            }
            if (more) continue;
            // Bounded slices; a worker's end or a stop wakes the wait at once.
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return wakeCount_ != seen || stop->IsSet(); });
            continue;
        }
        auto& worker = *workers_[static_cast<size_t>(ended)];
        if (worker.WriteFailed()) {
            result = ResultDiskFull;
            break;
        }
        if (worker.Finished() && Rebalance(ended)) continue;
        worker.ForgetThread();
    }
    if (result != ResultOk) {
        // The probe is idle here (its connection was closed after probing) and is
        // needed again by the next attempt, so only the segment workers are stopped.
        for (auto& w : workers_) w->SignalStop();
        for (auto& w : workers_) w->StopWorker();
    }
    return result;
}

int CDownloadManager::FindDonor(int64_t* remaining) const {
    int best = -1;
    int64_t bestRemaining = 0;
    for (size_t i = 0; i < workers_.size(); ++i) {
        const auto& w = *workers_[i];
        const int64_t r = w.Remaining();
        if (!w.IsRunning() && !w.Finished()) {
            if (remaining) *remaining = r;
            return static_cast<int>(i);
        }
        if (r > bestRemaining) {
            best = static_cast<int>(i);
            bestRemaining = r;
        }
    }
    if (remaining) *remaining = bestRemaining;
    return best;
}

bool CDownloadManager::Rebalance(int finished) {
    if (segmentCount_ <= 1 || finished < 0 || finished >= static_cast<int>(workers_.size()) ||
        rangeIgnored_.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        if (table_[static_cast<size_t>(finished)].length == -1) return false;
    }
    int64_t remaining = 0;
    const int d = FindDonor(&remaining);
    if (d < 0 || d == finished) return false;
    auto& donor = *workers_[static_cast<size_t>(d)];
    const bool running = donor.IsRunning();
    if (running && remaining < static_cast<int64_t>(kTakeoverMinimum)) return false;
    // The donor's end moves in one step with the counts it is computed from, so bytes
    // that arrive meanwhile are never handed over twice.
    const int64_t give = donor.HandOver(!running);
    if (give <= 0) return false;
    const int64_t donorLength = donor.Length();
    const SegmentRecord record{donor.SegmentStart() + donorLength, give, 0};
    SegmentRecord previous;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        previous = table_[static_cast<size_t>(finished)];
        table_[static_cast<size_t>(finished)] = record;
        table_[static_cast<size_t>(d)].length = donorLength;
    }
    auto& taker = *workers_[static_cast<size_t>(finished)];
    taker.Reset();
    if (!taker.StartSegment(record)) {
        donor.SetLength(donorLength + give);
        std::lock_guard<std::mutex> lock(workersMutex_);
        table_[static_cast<size_t>(finished)] = previous;
        table_[static_cast<size_t>(d)].length = donorLength + give;
        return false;
    }
    if (!running) donor.SetFinished(true);
    return true;
}

}  // namespace qyx
