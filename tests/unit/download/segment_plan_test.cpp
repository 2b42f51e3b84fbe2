// The segment plan driven through random receives, flushes, give-ups, finishes (with
// the pieces and takeovers they lead to), races of idle workers for a stalled one's
// remainder (won by either side, or ended by the racer giving up), checkpoints, stops,
// crashes and resumes, on simulated workers and a simulated disk. After every step the
// table must say nothing that is not so: every byte outside every record, and every
// byte a record counts as done, is on disk; every record stays inside the file; no two
// records owe the same byte. Within one run no byte is written twice. Each run ends
// with the whole file on disk.
//
// CI runs a fixed set of seeds. QYX_PLAN_SEEDS=N runs N seeds (a long run);
// QYX_PLAN_SEED=S runs the one seed S (to replay a failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "download/segment_plan.h"
#include "download/segment_table.h"

namespace qyx {
namespace {

// Half-open byte ranges, kept sorted and merged.
class Ranges {
  public:
    void Add(int64_t from, int64_t to) {
        if (from >= to) return;
        std::vector<std::pair<int64_t, int64_t>> out;
        for (auto [a, b] : ranges_) {
            if (b < from || a > to) {
                out.emplace_back(a, b);
            } else {
                from = std::min(from, a);
                to = std::max(to, b);
            }
        }
        out.emplace_back(from, to);
        std::sort(out.begin(), out.end());
        ranges_ = std::move(out);
    }
    bool Overlaps(int64_t from, int64_t to) const {
        if (from >= to) return false;
        for (auto [a, b] : ranges_)
            if (a < to && from < b) return true;
        return false;
    }
    bool Contains(int64_t from, int64_t to) const {
        if (from >= to) return true;
        for (auto [a, b] : ranges_)
            if (a <= from && to <= b) return true;
        return false;
    }
    const std::vector<std::pair<int64_t, int64_t>>& All() const { return ranges_; }

  private:
    std::vector<std::pair<int64_t, int64_t>> ranges_;
};

// A segment worker without a thread: it receives into memory, flushes to the disk, and
// ends when the driver says so.
class SimWorker : public PlanWorker {
  public:
    bool IsRunning() const override { return running; }
    bool Finished() const override { return finished; }
    void SetFinished(bool on) override { finished = on; }
    int64_t Remaining() const override { return length - buffered - written; }
    int64_t SegmentStart() const override { return start; }
    int64_t Length() const override { return length; }
    void SetLength(int64_t l) override { length = l; }
    int64_t HandOver(bool whole) override {
        const int64_t remaining = Remaining();
        if (remaining <= 0) return 0;
        const int64_t give = whole ? remaining : remaining / 2;
        length -= give;
        return give;
    }
    bool StartRace(const SegmentRecord& r) override {
        if (!Restart(r)) return false;
        racing = true;
        return true;
    }
    int64_t Reached() const override { return start + written + buffered; }
    int64_t YieldFrom(int64_t at) override {
        const int64_t end = start + length;
        if (length < 0 || Reached() != at || end <= at) return -1;
        length = at - start;
        if (written >= length) finished = true;
        return end;
    }
    bool Restart(const SegmentRecord& r) override {
        start = length = written = buffered = 0;
        running = finished = racing = false;
        if (failNextStart) {
            failNextStart = false;
            return false;
        }
        if (r.length == 0) {
            finished = true;
            return true;
        }
        start = r.start;
        length = r.length;
        written = r.done;
        running = true;
        return true;
    }

    int64_t start = 0, length = 0, written = 0, buffered = 0;
    bool running = false, finished = false, failNextStart = false;
    // Started as a racer and not yet told it won: it receives nothing.
    bool racing = false;
};

class PlanRun {
  public:
    PlanRun(uint32_t seed) : rng_(seed) {
        // Most runs are large enough for pieces; some keep the even split.
        const bool pieces = Pick(4) != 0;
        const int64_t piece = 256 * 1024;
        plan_.SetPieceBytes(piece);
        total_ = pieces ? 8 * 4 * piece * (1 + Pick(3)) + Pick(piece)
                        : 8 * (150000 + Pick(300000)) + Pick(8);
        maxReceive_ = pieces ? piece : 200000;
        for (auto& w : workers_) views_.push_back(&w);
        StartFresh();
    }

    void Step() {
        const int64_t roll = Pick(1000);
        if (roll < 20) {
            checkpoint_ = plan_.TableToSave();
            Check(checkpoint_, "checkpoint");
        } else if (roll < 30) {
            StopAndResume();
        } else if (roll < 35) {
            CrashAndResume();
        } else if (roll < 45) {
            workers_[static_cast<size_t>(Pick(kWorkers))].failNextStart = true;
        } else if (roll < 75) {
            BeginRace();
        } else {
            std::vector<int> running;
            for (int i = 0; i < kWorkers; ++i)
                if (workers_[static_cast<size_t>(i)].running) running.push_back(i);
            if (running.empty()) {
                StopAndResume();
            } else {
                WorkOn(running[static_cast<size_t>(Pick(static_cast<int64_t>(running.size())))]);
            }
        }
        // The job looks at the race on its own passes: a racer may ask before it does.
        if (Pick(2) == 0) Settle();
        Check(plan_.TableToSave(), "after a step");
    }

    // Runs every worker to its end, resuming while the table still owes bytes.
    void Drain() {
        for (int round = 0; round < 10000 && !HasFailure(); ++round) {
            int running = -1;
            for (int i = 0; i < kWorkers && running < 0; ++i)
                if (workers_[static_cast<size_t>(i)].running) running = i;
            if (running >= 0) {
                SimWorker& w = workers_[static_cast<size_t>(running)];
                if (w.racing) FirstBytes(running);
                w.buffered = w.length - w.written;
                End(running, true);
            } else if (Owed(plan_.TableToSave())) {
                StopAndResume();
            } else {
                break;
            }
            Check(plan_.TableToSave(), "while draining");
        }
        EXPECT_FALSE(Owed(plan_.TableToSave()));
        EXPECT_TRUE(disk_.Contains(0, total_)) << "the file is not whole on disk";
    }

    static bool HasFailure() { return ::testing::Test::HasFailure(); }

  private:
    static constexpr int kWorkers = 8;

    int64_t Pick(int64_t n) { return static_cast<int64_t>(rng_() % static_cast<uint64_t>(n)); }

    // An idle worker races a running one, as the job starts it when that one stalls.
    void BeginRace() {
        std::vector<int> idle, busy;
        for (int i = 0; i < kWorkers; ++i) {
            const SimWorker& w = workers_[static_cast<size_t>(i)];
            if (!w.running && w.finished) idle.push_back(i);
            if (w.running && !w.racing && w.Reached() < w.start + w.length) busy.push_back(i);
        }
        if (idle.empty() || busy.empty()) return;
        const int racer = idle[static_cast<size_t>(Pick(static_cast<int64_t>(idle.size())))];
        const int stalled = busy[static_cast<size_t>(Pick(static_cast<int64_t>(busy.size())))];
        if (plan_.BeginRace(stalled, racer, views_)) {
            EXPECT_TRUE(workers_[static_cast<size_t>(racer)].racing);
            EXPECT_EQ(plan_.Racer(), racer);
        }
    }

    // The racer's first body bytes: it writes only once the plan says it won.
    void FirstBytes(int i) {
        SimWorker& w = workers_[static_cast<size_t>(i)];
        w.racing = false;
        if (plan_.WinRace(i, views_) < 0) {
            EXPECT_EQ(w.length, 0) << "a racer that lost still owes bytes";
            End(i, true);
        }
    }

    // What the job does on every pass: a race the racer can no longer win ends.
    void Settle() {
        const int loser = plan_.SettleRace(views_);
        if (loser < 0) return;
        SimWorker& w = workers_[static_cast<size_t>(loser)];
        EXPECT_EQ(w.length, 0) << "a racer that lost still owes bytes";
        w.racing = false;
        if (w.running) End(loser, true);
    }

    void WorkOn(int i) {
        SimWorker& w = workers_[static_cast<size_t>(i)];
        const int64_t roll = Pick(100);
        if (w.racing) {
            // Its answer's first bytes, or it gives up before any came.
            if (roll < 70) {
                FirstBytes(i);
            } else {
                w.racing = false;
                End(i, false);
            }
            return;
        }
        const bool complete = w.written + w.buffered >= w.length;
        if (complete && roll < 70) {
            End(i, true);
        } else if (roll < 5) {
            End(i, false);  // the worker gives up: its tries ran out
        } else if (roll < 40 || complete) {
            Flush(w, i);
        } else {
            const int64_t room = w.length - w.written - w.buffered;
            w.buffered += std::min(room, 1 + Pick(maxReceive_));
        }
    }

    void Flush(SimWorker& w, int i) {
        if (w.buffered == 0) return;
        const int64_t from = w.start + w.written, to = from + w.buffered;
        EXPECT_FALSE(runWrites_.Overlaps(from, to))
            << "bytes " << from << "-" << to << " written twice in one run";
        runWrites_.Add(from, to);
        disk_.Add(from, to);
        w.written += w.buffered;
        w.buffered = 0;
        plan_.SetDone(i, w.written);
    }

    // The worker's thread ends after a last flush, as the job's wait sees it.
    void End(int i, bool ok) {
        SimWorker& w = workers_[static_cast<size_t>(i)];
        Flush(w, i);
        w.running = false;
        w.finished = ok && w.written >= w.length;
        // As the job's wait does with a thread that ended: the race first.
        Settle();
        if (w.finished) plan_.Rebalance(i, views_);
    }

    void StartFresh() {
        plan_.Reset(kWorkers);
        if (!plan_.PlanPieces(total_, false)) plan_.Split(total_);
        StartWorkers();
    }

    void StartWorkers() {
        for (int i = 0; i < kWorkers; ++i)
            workers_[static_cast<size_t>(i)].Restart(plan_.StartRecord(static_cast<size_t>(i)));
        plan_.MarkPlanned();
    }

    // As the next attempt does with the table it reads back.
    void Resume(const std::vector<SegmentRecord>& table) {
        for (auto& w : workers_) w.running = w.racing = false;
        runWrites_ = Ranges();
        if (table.empty()) {
            StartFresh();
            return;
        }
        plan_.Reset(kWorkers);
        plan_.Load(table);
        if (!plan_.HasResumeTable()) {
            StartFresh();
            return;
        }
        plan_.PlanPieces(total_, true);
        StartWorkers();
    }

    // A stop: every worker writes what it holds, then the table is saved.
    void StopAndResume() {
        for (int i = 0; i < kWorkers; ++i) Flush(workers_[static_cast<size_t>(i)], i);
        const auto table = plan_.TableToSave();
        Check(table, "stop");
        checkpoint_ = table;
        Resume(table);
    }

    // A crash: the bytes in memory are lost; the last checkpoint is what the file holds.
    void CrashAndResume() {
        for (auto& w : workers_) w.buffered = 0;
        Resume(checkpoint_);
    }

    bool Owed(const std::vector<SegmentRecord>& table) const {
        for (const auto& r : table)
            if (r.done < r.length) return true;
        return false;
    }

    static std::string Dump(const std::vector<SegmentRecord>& table) {
        std::string out;
        for (const auto& r : table)
            out += "\n  {" + std::to_string(r.start) + ", " + std::to_string(r.length) + ", " +
                   std::to_string(r.done) + "}";
        return out;
    }

    void Check(const std::vector<SegmentRecord>& table, const char* when) {
        if (table.empty() || HasFailure()) return;
        std::vector<SegmentRecord> decoded;
        ASSERT_TRUE(DecodeResumeRecords(EncodeResumeTrailer(table), static_cast<int>(table.size()),
                                        total_, decoded))
            << when << ": a record outside the file";
        Ranges owed;
        for (const auto& r : table) {
            ASSERT_FALSE(owed.Overlaps(r.start + r.done, r.start + r.length))
                << when << ": bytes from " << r.start + r.done << " are owed by two records"
                << Dump(table);
            owed.Add(r.start + r.done, r.start + r.length);
        }
        int64_t at = 0;
        for (auto [a, b] : owed.All()) {
            ASSERT_TRUE(disk_.Contains(at, a))
                << when << ": bytes " << at << "-" << a << " are counted but not on disk";
            at = b;
        }
        ASSERT_TRUE(disk_.Contains(at, total_))
            << when << ": bytes " << at << "-" << total_ << " are counted but not on disk";
    }

    std::mt19937 rng_;
    int64_t total_ = 0;
    int64_t maxReceive_ = 0;
    SegmentPlan plan_;
    SimWorker workers_[kWorkers];
    std::vector<PlanWorker*> views_;
    Ranges disk_;
    // What this run (since the last start or resume) wrote.
    Ranges runWrites_;
    std::vector<SegmentRecord> checkpoint_;
};

std::vector<uint32_t> Seeds() {
    if (const char* one = std::getenv("QYX_PLAN_SEED"))
        return {static_cast<uint32_t>(std::strtoul(one, nullptr, 10))};
    uint32_t n = 100;
    if (const char* many = std::getenv("QYX_PLAN_SEEDS"))
        n = static_cast<uint32_t>(std::strtoul(many, nullptr, 10));
    std::vector<uint32_t> seeds;
    for (uint32_t s = 1; s <= n; ++s) seeds.push_back(s);
    return seeds;
}

TEST(SegmentPlan, TableNeverCountsBytesThatAreNotOnDisk) {
    for (uint32_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (QYX_PLAN_SEED replays it)");
        PlanRun run(seed);
        for (int step = 0; step < 2000 && !PlanRun::HasFailure(); ++step) run.Step();
        if (!PlanRun::HasFailure()) run.Drain();
        if (PlanRun::HasFailure()) break;
    }
}

}  // namespace
}  // namespace qyx
