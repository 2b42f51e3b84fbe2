// The job's scheduling half: segment plan, resume table, waiting for the workers and
// moving work from a busy or failed worker to one that finished.
#include <algorithm>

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
        front_ = -1;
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
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        front_ = -1;
    }
    if (!PlanPieces(total, resume) && !resume) {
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
            // The front worker fetches its piece; its record also holds the rest.
            if (static_cast<int>(i) == front_) record.length = nextPiece_ - record.start;
        }
        if (!workers_[i]->StartSegment(record)) return false;
    }
    std::lock_guard<std::mutex> lock(workersMutex_);
    activeSegments_ = segmentCount_;
    return true;
}

bool CDownloadManager::PlanPieces(int64_t total, bool resumed) {
    const int n = segmentCount_;
    std::lock_guard<std::mutex> lock(workersMutex_);
    if (n <= 1 || total <= 0 || pieceBytes_ <= 0 || static_cast<int>(table_.size()) != n ||
        total / n / kPiecesPerSegment < pieceBytes_)
        return false;
    if (resumed) {
        // The record that owes the most (as a rule the one that held the bytes a stopped
        // job had not handed out yet) goes on piece by piece from where it stopped.
        int best = -1;
        int64_t most = 2 * pieceBytes_;
        for (int i = 0; i < n; ++i) {
            const auto& r = table_[static_cast<size_t>(i)];
            if (r.length - r.done > most) {
                best = i;
                most = r.length - r.done;
            }
        }
        if (best < 0) return false;
        const auto& r = table_[static_cast<size_t>(best)];
        front_ = best;
        nextPiece_ = r.start + r.done + pieceBytes_;
        piecesEnd_ = r.start + r.length;
        return true;
    }
    for (int i = 0; i < n; ++i) {
        const int64_t start = pieceBytes_ * i;
        table_[static_cast<size_t>(i)] = {start, i == n - 1 ? total - start : pieceBytes_, 0};
    }
    front_ = n - 1;
    nextPiece_ = pieceBytes_ * n;
    piecesEnd_ = total;
    return true;
}

bool CDownloadManager::TakeNextPiece(int finished) {
    const auto at = static_cast<size_t>(finished);
    SegmentRecord piece, takerBefore, frontBefore;
    int frontWas;
    int64_t nextWas;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        if (front_ < 0 || nextPiece_ >= piecesEnd_) return false;
        frontWas = front_;
        nextWas = nextPiece_;
        takerBefore = table_[at];
        frontBefore = table_[static_cast<size_t>(front_)];
        piece = {nextPiece_, std::min(pieceBytes_, piecesEnd_ - nextPiece_), 0};
        // The previous front record ends with its own piece now; the new one holds the rest.
        table_[static_cast<size_t>(front_)].length = nextPiece_ - frontBefore.start;
        table_[at] = {piece.start, piecesEnd_ - piece.start, 0};
        front_ = finished;
        nextPiece_ += piece.length;
    }
    auto& taker = *workers_[at];
    taker.Reset();
    if (taker.StartSegment(piece)) return true;
    std::lock_guard<std::mutex> lock(workersMutex_);
    table_[static_cast<size_t>(frontWas)] = frontBefore;
    if (finished != frontWas) table_[at] = takerBefore;
    front_ = frontWas;
    nextPiece_ = nextWas;
    return false;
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
            if (Tick() - lastCheckpoint >= kCheckpointMs &&
                (!checkpointThread_.Started() || checkpointThread_.Ended())) {
                // The data flush takes long when much was written since the last one; the
                // job thread goes on handing out pieces meanwhile.
                checkpointThread_.Join();
                if (!checkpointThread_.Start([this] { Checkpoint(); })) Checkpoint();
                lastCheckpoint = Tick();
            }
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
    // The last checkpoint ends before the file is cut, renamed or given its final table.
    checkpointThread_.Join();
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
    // A worker that gave up is taken over first; otherwise the next piece, while any is
    // left, keeps the written prefix growing in file order.
    const bool gaveUp = d >= 0 && d != finished && !workers_[static_cast<size_t>(d)]->IsRunning();
    if (!gaveUp && TakeNextPiece(finished)) return true;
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
    int64_t donorRecordLength;
    int frontWas;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        frontWas = front_;
        previous = table_[static_cast<size_t>(finished)];
        donorRecordLength = table_[static_cast<size_t>(d)].length;
        table_[static_cast<size_t>(finished)] = record;
        table_[static_cast<size_t>(d)].length = donorLength;
        if (d == front_) {
            // The front's bytes not handed out yet move with the end of its piece.
            table_[static_cast<size_t>(finished)].length = piecesEnd_ - record.start;
            front_ = finished;
        }
    }
    auto& taker = *workers_[static_cast<size_t>(finished)];
    taker.Reset();
    if (!taker.StartSegment(record)) {
        donor.SetLength(donorLength + give);
        std::lock_guard<std::mutex> lock(workersMutex_);
        table_[static_cast<size_t>(finished)] = previous;
        table_[static_cast<size_t>(d)].length = donorRecordLength;
        front_ = frontWas;
        return false;
    }
    if (!running) donor.SetFinished(true);
    return true;
}

}  // namespace qyx
