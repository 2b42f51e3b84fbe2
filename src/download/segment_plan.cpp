// The segment plan's bookkeeping: splits, pieces, takeovers and what the table says is
// on disk.
#include "download/segment_plan.h"

#include <algorithm>
#include <climits>

namespace qyx {

void SegmentPlan::Reset(size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_.assign(count, SegmentRecord{});
    planned_ = false;
    front_ = -1;
    race_ = Race{};
}

void SegmentPlan::Clear() {
    Reset(0);
}

void SegmentPlan::Load(std::vector<SegmentRecord> table) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = std::move(table);
    planned_ = true;
    front_ = -1;
    race_ = Race{};
}

bool SegmentPlan::HasResumeTable() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto n = static_cast<int>(table_.size());
    if (planned_ && n >= 1 && n <= kMaxSegments) {
        for (const auto& r : table_)
            if (r.length > 0) return true;
    }
    for (auto& r : table_) r = SegmentRecord{};
    planned_ = false;
    return false;
}

void SegmentPlan::MarkPlanned() {
    std::lock_guard<std::mutex> lock(mutex_);
    planned_ = true;
}

bool SegmentPlan::Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.empty();
}

std::vector<SegmentRecord> SegmentPlan::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_;
}

std::vector<SegmentRecord> SegmentPlan::TableToSave() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return planned_ ? table_ : std::vector<SegmentRecord>();
}

void SegmentPlan::Split(int64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = SplitSegments(total, static_cast<int>(table_.size()));
    front_ = -1;
}

bool SegmentPlan::PlanPieces(int64_t total, bool resumed) {
    std::lock_guard<std::mutex> lock(mutex_);
    front_ = -1;
    const int n = static_cast<int>(table_.size());
    if (n <= 1 || total <= 0 || pieceBytes_ <= 0 || total / n / kPiecesPerSegment < pieceBytes_)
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

SegmentRecord SegmentPlan::StartRecord(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    SegmentRecord record = table_[index];
    // The front worker fetches its piece; its record also holds the rest.
    if (static_cast<int>(index) == front_) record.length = nextPiece_ - record.start;
    return record;
}

bool SegmentPlan::SetDone(int index, int64_t done) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(table_.size()) || done < 0) return false;
    if (done > 0) table_[static_cast<size_t>(index)].done = done;
    return true;
}

int64_t SegmentPlan::LengthOf(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(table_.size())) return 0;
    return table_[static_cast<size_t>(index)].length;
}

int64_t SegmentPlan::OnDisk(int64_t total) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t onDisk = 0;
    bool known = total > 0;
    int64_t owed = 0;
    for (const auto& r : table_) {
        onDisk += r.done;
        if (r.length < 0) known = false;
        owed += r.length - r.done;
    }
    // Bytes outside every record were finished by a worker before a takeover moved its
    // record elsewhere.
    return known ? total - owed : onDisk;
}

int64_t SegmentPlan::WrittenPrefixEnd(int64_t from, int64_t total) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t end = from;
    // Between attempts the table is empty: nothing is known to be written.
    if (table_.empty()) return end;
    for (;;) {
        const SegmentRecord* at = nullptr;
        int64_t next = total > 0 ? total : INT64_MAX;
        for (const auto& r : table_) {
            if (r.start <= end && (r.length < 0 || end < r.start + r.length)) at = &r;
            if (r.start > end && r.start < next) next = r.start;
        }
        if (at) {
            const int64_t written = at->start + at->done;
            if (written <= end) return end;
            end = written;
            if (at->length < 0 || at->done < at->length) return end;
        } else {
            // No record covers it: finished before a takeover moved the record.
            if (next == INT64_MAX || next <= end) return end;
            end = next;
        }
    }
}

SegmentPlan::Saved SegmentPlan::SaveLocked(int taker, int other) const {
    return {taker,  table_[static_cast<size_t>(taker)],
            other,  table_[static_cast<size_t>(other)].length,
            front_, nextPiece_};
}

void SegmentPlan::Restore(const Saved& saved) {
    table_[static_cast<size_t>(saved.other)].length = saved.otherLength;
    table_[static_cast<size_t>(saved.taker)] = saved.takerRecord;
    front_ = saved.front;
    nextPiece_ = saved.nextPiece;
}

int SegmentPlan::FindDonor(std::span<PlanWorker* const> workers, int64_t* remaining) {
    return FindDonorSkipping(workers, remaining, -1, -1);
}

int SegmentPlan::FindDonorSkipping(std::span<PlanWorker* const> workers, int64_t* remaining,
                                   int skip1, int skip2) {
    int best = -1;
    int64_t bestRemaining = 0;
    for (size_t i = 0; i < workers.size(); ++i) {
        if (static_cast<int>(i) == skip1 || static_cast<int>(i) == skip2) continue;
        const PlanWorker& w = *workers[i];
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

bool SegmentPlan::TakeNextPiece(int finished, PlanWorker& taker) {
    const auto at = static_cast<size_t>(finished);
    SegmentRecord piece;
    Saved saved;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (front_ < 0 || nextPiece_ >= piecesEnd_) return false;
        // The front record starts at or before the next piece (the table's invariant).
        if (table_[static_cast<size_t>(front_)].start > nextPiece_) return false;
        saved = SaveLocked(finished, front_);
        piece = {nextPiece_, std::min(pieceBytes_, piecesEnd_ - nextPiece_), 0};
        // The previous front record ends with its own piece now; the new one holds the rest.
        auto& front = table_[static_cast<size_t>(front_)];
        front.length = nextPiece_ - front.start;
        table_[at] = {piece.start, piecesEnd_ - piece.start, 0};
        front_ = finished;
        nextPiece_ += piece.length;
    }
    if (taker.Restart(piece)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    Restore(saved);
    return false;
}

bool SegmentPlan::Rebalance(int finished, std::span<PlanWorker* const> workers) {
    if (finished < 0 || finished >= static_cast<int>(workers.size())) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<size_t>(finished) >= table_.size() ||
            table_[static_cast<size_t>(finished)].length == -1 || finished == race_.stalled ||
            finished == race_.racer)
            return false;
    }
    int64_t remaining = 0;
    const int d = FindDonorOutsideRace(workers, &remaining);
    PlanWorker& taker = *workers[static_cast<size_t>(finished)];
    // The front record holds the bytes not handed out yet: a takeover would overwrite it
    // and leave those bytes outside every record, so the front worker takes the next
    // piece whatever else is waiting.
    bool frontOwes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frontOwes = finished == front_ && nextPiece_ < piecesEnd_;
    }
    // A worker that gave up is taken over first; otherwise the next piece, while any is
    // left, keeps the written prefix growing in file order.
    const bool gaveUp = d >= 0 && d != finished && !workers[static_cast<size_t>(d)]->IsRunning();
    if ((!gaveUp || frontOwes) && TakeNextPiece(finished, taker)) return true;
    if (frontOwes || d < 0 || d == finished) return false;
    PlanWorker& donor = *workers[static_cast<size_t>(d)];
    const bool running = donor.IsRunning();
    if (running && remaining < kTakeoverMinimum) return false;
    // The donor's end moves in one step with the counts it is computed from, so bytes
    // that arrive meanwhile are never handed over twice.
    const int64_t give = donor.HandOver(!running);
    if (give <= 0) return false;
    const int64_t donorLength = donor.Length();
    const SegmentRecord record{donor.SegmentStart() + donorLength, give, 0};
    Saved saved;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        saved = SaveLocked(finished, d);
        table_[static_cast<size_t>(finished)] = record;
        table_[static_cast<size_t>(d)].length = donorLength;
        if (d == front_ && nextPiece_ < piecesEnd_) {
            // The front's bytes not handed out yet move with the end of its piece. Once
            // every piece is out, its record holds no more than its worker's segment.
            table_[static_cast<size_t>(finished)].length = piecesEnd_ - record.start;
            front_ = finished;
        }
    }
    if (!taker.Restart(record)) {
        donor.SetLength(donorLength + give);
        std::lock_guard<std::mutex> lock(mutex_);
        Restore(saved);
        return false;
    }
    if (!running) donor.SetFinished(true);
    return true;
}

int SegmentPlan::FindDonorOutsideRace(std::span<PlanWorker* const> workers,
                                      int64_t* remaining) const {
    Race race;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        race = race_;
    }
    return FindDonorSkipping(workers, remaining, race.stalled, race.racer);
}

bool SegmentPlan::PiecesWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return front_ >= 0 && nextPiece_ < piecesEnd_;
}

int SegmentPlan::Racer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return race_.racer;
}

bool SegmentPlan::BeginRace(int stalled, int racer, std::span<PlanWorker* const> workers) {
    const int n = static_cast<int>(workers.size());
    if (stalled < 0 || racer < 0 || stalled >= n || racer >= n || stalled == racer) return false;
    PlanWorker& s = *workers[static_cast<size_t>(stalled)];
    PlanWorker& r = *workers[static_cast<size_t>(racer)];
    // Only the job thread changes lengths outside a race, so the end read here holds.
    if (!s.IsRunning() || s.Length() <= 0 || r.IsRunning() || !r.Finished()) return false;
    const int64_t end = s.SegmentStart() + s.Length();
    const int64_t from = s.Reached();
    if (from >= end) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (race_.racer >= 0 || static_cast<size_t>(n) > table_.size() ||
            (front_ >= 0 && nextPiece_ < piecesEnd_))
            return false;
        race_ = {stalled, racer, from, end};
    }
    if (r.StartRace({from, end - from, 0})) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    race_ = Race{};
    return false;
}

// Both race steps below read and change the workers' counts under the plan's lock (the
// plan's lock first, then a worker's), so a decision and the table move are one step.
int SegmentPlan::WinRace(int racer, std::span<PlanWorker* const> workers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (race_.racer < 0 || race_.racer != racer ||
        static_cast<size_t>(std::max(race_.racer, race_.stalled)) >= workers.size())
        return -1;
    const Race race = race_;
    race_ = Race{};
    PlanWorker& r = *workers[static_cast<size_t>(race.racer)];
    const int64_t end = workers[static_cast<size_t>(race.stalled)]->YieldFrom(race.from);
    if (end <= race.from) {
        // The stalled worker moved first.
        r.YieldFrom(r.SegmentStart());
        return -1;
    }
    // The racer asked up to the end the stalled worker had when the race began.
    if (end != race.end) r.SetLength(end - race.from);
    auto& stalledRecord = table_[static_cast<size_t>(race.stalled)];
    stalledRecord.length = race.from - stalledRecord.start;
    table_[static_cast<size_t>(race.racer)] = {race.from, end - race.from, 0};
    return race.stalled;
}

int SegmentPlan::SettleRace(std::span<PlanWorker* const> workers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (race_.racer < 0 ||
        static_cast<size_t>(std::max(race_.racer, race_.stalled)) >= workers.size())
        return -1;
    PlanWorker& s = *workers[static_cast<size_t>(race_.stalled)];
    PlanWorker& r = *workers[static_cast<size_t>(race_.racer)];
    // A stalled worker that gave up without moving is still raced for.
    if (s.Reached() == race_.from && r.IsRunning()) return -1;
    const int racer = race_.racer;
    race_ = Race{};
    r.YieldFrom(r.SegmentStart());
    return racer;
}

}  // namespace qyx
