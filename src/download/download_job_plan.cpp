// The job's workers around its segment plan: making and freeing them, starting them on
// the planned records, the resume table (the trailer and the table file beside the
// temporary file), and waiting for them while the plan moves work from a busy or failed
// worker to one that finished.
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

bool CDownloadManager::WorkerRunning(int index) const {
    std::lock_guard<std::mutex> lock(workersMutex_);
    return index >= 0 && index < static_cast<int>(workers_.size()) &&
           workers_[static_cast<size_t>(index)]->IsRunning();
}

std::vector<PlanWorker*> CDownloadManager::PlanWorkers() const {
    std::vector<PlanWorker*> out;
    out.reserve(workers_.size());
    for (const auto& w : workers_) out.push_back(w.get());
    return out;
}

bool CDownloadManager::CreateWorkers() {
    FreeWorkers();
    std::vector<std::unique_ptr<CDownloadHttp>> workers;
    const std::u16string temp = GetTempFilePath();
    const std::u16string final = probe_ ? probe_->FinalAddress() : std::u16string();
    if (segmentCount_ >= 1 && (scheme_ == u"http" || scheme_ == u"https")) {
        for (int i = 0; i < segmentCount_; ++i) {
            auto w = std::make_unique<CDownloadHttp>(platform_, i, &transferCounts_);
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
    const size_t count = workers.size();
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        workers_ = std::move(workers);
    }
    plan_.Reset(count);
    return count > 0;
}

void CDownloadManager::FreeWorkers() {
    std::vector<std::unique_ptr<CDownloadHttp>> old;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        old.swap(workers_);
    }
    plan_.Clear();
    // Wake all first, then wait for each: the waits overlap.
    for (auto& w : old) w->SignalStop();
    for (auto& w : old) w->StopWorker();
}

bool CDownloadManager::PlanSegments() {
    const bool ranges = RangesUsable();
    const int64_t total = GetTotalSize();
    if (!ranges) FreeWorkers();
    if ((total <= 0 || !ranges) && segmentCount_ != 1) {
        FreeWorkers();
        segmentCount_ = 1;
    }
    const bool resume = plan_.HasResumeTable();
    if (!resume || workers_.empty() || plan_.Empty()) {
        if (!CreateWorkers()) return false;
    }
    if (!plan_.PlanPieces(total, resume) && !resume) plan_.Split(total);
    BeginTransfer();
    for (size_t i = 0; i < workers_.size(); ++i)
        if (!workers_[i]->StartSegment(plan_.StartRecord(i))) return false;
    plan_.MarkPlanned();
    return true;
}

bool CDownloadManager::ReadTableFile(TableFile& out) const {
    out = TableFile{};
    auto f = files().Open(GetValidatorPath(), kAccessRead, kShareRead | kShareWrite,
                          FileDisposition::kOpenExisting);
    // No file: the server gave no validator to an older build.
    if (!f) return true;
    const int64_t size = f->Size();
    if (size < 0 || size > static_cast<int64_t>(kTableFilePrefixBytes + 8192)) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (size > 0 && (!f->ReadAt(0, bytes.data(), bytes.size(), &got) || got != bytes.size()))
        return false;
    return ParseTableFile(bytes, GetTotalSize(), out);
}

void CDownloadManager::WriteTableFile(const std::u16string& validator) {
    FileSystem& fs = files();
    const std::u16string path = GetValidatorPath();
    fs.Delete(path);
    {
        std::lock_guard<std::mutex> lock(tableWriteMutex_);
        tableSeq_.store(0);
        writtenSeq_ = 0;
    }
    const std::string bytes = EncodeTableFile(validator);
    auto f =
        fs.Open(path, kAccessReadWrite, kShareRead | kShareWrite, FileDisposition::kCreateAlways);
    if (!f || !f->Write(bytes.data(), bytes.size()) || !f->Flush()) {
        f.reset();
        // Without it the bytes are resumed from the trailer on size and validator alone.
        fs.Delete(path);
        return;
    }
    f.reset();
    fs.SetAttributes(path, kAttributeHidden);
}

bool CDownloadManager::LoadResumeTable(const TableFile& tables, const std::u16string& validator) {
    std::vector<SegmentRecord> table;
    uint64_t seq = tables.seq;
    if (tables.current) {
        // This build's file: its newest good slot, or nothing. The trailer may be the
        // torn half of the same write.
        table = tables.table;
        if (table.empty() || static_cast<int>(table.size()) != segmentCount_) return false;
    } else {
        // An older build's file: the trailer, and from now on a table file of this layout.
        auto file = files().Open(GetTempFilePath(), kAccessRead, kShareRead | kShareWrite,
                                 FileDisposition::kOpenExisting);
        if (!file || !ReadResumeTable(*file, GetTotalSize(), table)) return false;
        file.reset();
        WriteTableFile(validator);
        seq = 0;
    }
    SetSegmentCount(static_cast<int>(table.size()));
    if (!CreateWorkers()) return false;
    tableSeq_.store(seq);
    {
        std::lock_guard<std::mutex> lock(tableWriteMutex_);
        writtenSeq_ = seq;
    }
    if (!tables.current) WriteTables(table, ++tableSeq_, false);
    plan_.Load(std::move(table));
    return true;
}

void CDownloadManager::SaveResumeTable() {
    if (!RangesUsable()) return;
    // The table is taken before the data is flushed: every byte it counts was written
    // before the flush began, so the copies never claim bytes that are not on disk.
    const std::vector<SegmentRecord> table = plan_.TableToSave();
    if (table.empty()) return;
    // A stop writes at once, without waiting for the data to reach the disk: the system
    // writes them back in its own time; a crash of this process loses none of them.
    WriteTables(table, ++tableSeq_, !JobStop()->IsSet());
}

void CDownloadManager::WriteTables(const std::vector<SegmentRecord>& table, uint64_t seq,
                                   bool flush) {
    auto file = files().Open(GetTempFilePath(), kAccessReadWrite, kShareRead | kShareWrite,
                             FileDisposition::kOpenExisting);
    if (!file || (flush && !file->Flush())) return;
    std::lock_guard<std::mutex> lock(tableWriteMutex_);
    // A checkpoint that flushed longer than a later save does not undo it.
    if (seq <= writtenSeq_) return;
    const std::string trailer = EncodeResumeTrailer(table);
    const int64_t size = file->Size();
    if (size < static_cast<int64_t>(trailer.size())) return;
    file->WriteAt(size - static_cast<int64_t>(trailer.size()), trailer.data(), trailer.size());
    file.reset();
    auto tables = files().Open(GetValidatorPath(), kAccessReadWrite, kShareRead | kShareWrite,
                               FileDisposition::kOpenExisting);
    const std::string slot = EncodeTableSlot(table, seq);
    if (tables) tables->WriteAt(TableSlotOffset(seq), slot.data(), slot.size());
    writtenSeq_ = seq;
}

bool CDownloadManager::Rebalance(int finished) {
    if (segmentCount_ <= 1 || rangeIgnored_.load()) return false;
    return plan_.Rebalance(finished, PlanWorkers());
}

bool CDownloadManager::ClaimRace(int index) {
    // Under the workers' lock: a stop may free them meanwhile (the plan is then cleared
    // and the racer loses).
    std::lock_guard<std::mutex> lock(workersMutex_);
    const int stalled = plan_.WinRace(index, PlanWorkers());
    if (stalled < 0) return false;
    // The loser's connection is shut down; its thread writes what it holds and ends.
    workers_[static_cast<size_t>(stalled)]->SignalStop();
    return true;
}

void CDownloadManager::SettleRace() {
    const int loser = plan_.SettleRace(PlanWorkers());
    if (loser >= 0) workers_[static_cast<size_t>(loser)]->SignalStop();
}

void CDownloadManager::RaceStalls(std::vector<StallMark>& marks) {
    if (segmentCount_ <= 1 || rangeIgnored_.load()) return;
    const uint32_t now = Tick();
    int stalled = -1, idle = -1;
    uint32_t longest = 0;
    for (size_t i = 0; i < workers_.size() && i < marks.size(); ++i) {
        const CDownloadHttp& w = *workers_[i];
        if (!w.IsRunning()) {
            marks[i].moved = -1;
            if (idle < 0 && !w.HasThread() && w.Finished()) idle = static_cast<int>(i);
            continue;
        }
        const int64_t reached = w.Reached();
        // Bytes written ahead of a gap are progress too, though they do not move it.
        const int64_t moved = reached + w.Arrived();
        if (moved != marks[i].moved) {
            marks[i] = {moved, now};
            continue;
        }
        const uint32_t quiet = now - marks[i].since;
        const int64_t length = w.Length();
        if (quiet >= stallMs_ && quiet > longest && length > 0 &&
            reached < w.SegmentStart() + length) {
            stalled = static_cast<int>(i);
            longest = quiet;
        }
    }
    if (stalled < 0 || idle < 0 || plan_.Racer() >= 0 || plan_.PiecesWaiting()) return;
    // Whatever comes of it, this segment is looked at again only after another stall.
    marks[static_cast<size_t>(stalled)].since = now;
    plan_.BeginRace(stalled, idle, PlanWorkers());
}

int CDownloadManager::WaitWorkers() {
    auto stop = JobStop();
    int result = ResultOk;
    uint32_t lastCheckpoint = Tick();
    std::vector<StallMark> marks(workers_.size());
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
            // A chunked answer without a length went to one segment: the file is as long
            // as what that segment wrote up to the last chunk.
            if (GetTotalSize() <= 0 && probe_ && workers_.size() == 1 && workers_[0]->Finished() &&
                workers_[0]->ChunkedComplete())
                probe_->SetContentLength(workers_[0]->Written());
            const int64_t done = GetDownloadedBytes(), total = GetTotalSize();
            result = done == total ? ResultOk : done < total ? ResultIncomplete : ResultOversize;
            break;
        }
        if (ended < 0) {
            if (Tick() - lastCheckpoint >= kCheckpointMs &&
                (!checkpointThread_.Started() || checkpointThread_.Ended())) {
                // The data flush takes long when much was written since the last one; the
                // job thread goes on handing out pieces meanwhile.
                checkpointThread_.Join();
                std::vector<SegmentRecord> table = plan_.TableToSave();
                if (!table.empty() && RangesUsable()) {
                    const uint64_t seq = ++tableSeq_;
                    auto write = [this, table = std::move(table), seq] {
                        WriteTables(table, seq, true);
                    };
                    if (!checkpointThread_.Start(write)) write();
                }
                lastCheckpoint = Tick();
            }
            SettleRace();
            RaceStalls(marks);
            // Bytes that arrived just before a pause of the server are reported too.
            if (IsActive()) PostProgress(true);
            // Bounded slices; a worker's end or a stop wakes the wait at once.
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return wakeCount_ != seen || stop->IsSet(); });
            continue;
        }
        auto& worker = *workers_[static_cast<size_t>(ended)];
        // A racer whose thread ended undecided, or the stalled worker that moved, ends
        // the race before the ended worker is given new work.
        SettleRace();
        if (worker.WriteFailed()) {
            result = ResultDiskFull;
            break;
        }
        if (worker.Finished() && Rebalance(ended)) continue;
        worker.ForgetThread();
    }
    // The last checkpoint ends before the file is cut, renamed or given its final table;
    // after a stop it may go on flushing, and the next run or the destructor joins it.
    if (result != ResultStopped) checkpointThread_.Join();
    if (result != ResultOk) {
        // The probe is idle here (its connection was closed after probing) and is
        // needed again by the next attempt, so only the segment workers are stopped.
        for (auto& w : workers_) w->SignalStop();
        for (auto& w : workers_) w->StopWorker();
    }
    return result;
}

}  // namespace qyx
