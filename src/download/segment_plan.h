// The segment plan: the table of segment records, the pieces of a large file not yet
// handed to any worker, and the moves between records that rebalancing makes when a
// worker finishes (a new piece, half of the largest remainder, or the whole rest of a
// worker that gave up). It keeps the bookkeeping only; the workers that fetch the
// records are reached through PlanWorker, so the plan runs without threads or sockets.
//
// Invariant of the table: every byte outside every record is on disk. A record owes
// the bytes from start + done to start + length; a worker's finished range may leave
// the table only once its bytes are written. No two records owe the same byte: a race
// for a stalled worker's remainder changes the table only once it is decided.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "download/segment_table.h"

namespace qyx {

// What the plan reads of a segment worker and asks of it.
class PlanWorker {
  public:
    virtual bool IsRunning() const = 0;
    virtual bool Finished() const = 0;
    virtual void SetFinished(bool on) = 0;
    // Length less buffered less written bytes.
    virtual int64_t Remaining() const = 0;
    virtual int64_t SegmentStart() const = 0;
    virtual int64_t Length() const = 0;
    virtual void SetLength(int64_t length) = 0;
    // Shrinks the segment end by all (`whole`) or half of the remaining bytes in one
    // step with the counts it reads; returns the bytes handed over.
    virtual int64_t HandOver(bool whole) = 0;
    // Forgets the ended thread and starts again on `record`.
    virtual bool Restart(const SegmentRecord& record) = 0;
    // As Restart, for a racer: it writes nothing before SegmentPlan::WinRace said so.
    virtual bool StartRace(const SegmentRecord& record) = 0;
    // File offset up to which bytes were received (written or held in memory).
    virtual int64_t Reached() const = 0;
    // Ends the segment at file offset `at`, in one step with the counts, when nothing
    // from `at` on was received and something from there was owed; a worker with
    // nothing left to write is then finished. Returns the end it had (exclusive), or
    // -1 when it changed nothing.
    virtual int64_t YieldFrom(int64_t at) = 0;

  protected:
    ~PlanWorker() = default;
};

class SegmentPlan {
  public:
    // A running worker hands over half of its remainder only when that is this large.
    static constexpr int64_t kTakeoverMinimum = 0x19000;  // 102400
    // A large file is handed out in pieces of this size, in file order, so the written
    // prefix grows at the job's whole rate and the digest follows it during the transfer.
    static constexpr int64_t kPieceBytes = 4 * 1024 * 1024;
    // Pieces are used when every segment of the even split would hold at least this many;
    // a smaller file keeps the even split (one request per connection, and a short digest
    // of what is left at the end).
    static constexpr int kPiecesPerSegment = 4;

    void SetPieceBytes(int64_t bytes) { pieceBytes_ = bytes > 0 ? bytes : kPieceBytes; }

    // A zeroed table of `count` records, no pieces, not planned.
    void Reset(size_t count);
    // No table at all (between attempts).
    void Clear();
    // A table read back from the temporary file; it counts as planned.
    void Load(std::vector<SegmentRecord> table);
    // True when a planned table has a record with a length above 0; otherwise the table
    // is zeroed and not planned.
    bool HasResumeTable();
    // Marks the table planned for the current count.
    void MarkPlanned();
    bool Empty() const;
    std::vector<SegmentRecord> Snapshot() const;
    // The table when it is planned, else empty: what a checkpoint may write.
    std::vector<SegmentRecord> TableToSave() const;

    // The even split of `total` over the table's records.
    void Split(int64_t total);
    // Plans the first pieces: one per record from byte 0, the last record holding
    // everything not yet handed out; for a resumed table, the record that owes the most
    // goes on in pieces. False when the file is too small for pieces.
    bool PlanPieces(int64_t total, bool resumed);
    // What worker `index` starts with: its record, the front record cut to its piece.
    SegmentRecord StartRecord(size_t index) const;

    // A worker's written count; false for an index outside the table or a negative count.
    bool SetDone(int index, int64_t done);
    int64_t LengthOf(int index) const;

    // Bytes on disk by the table: the total less what the records owe, or the sum of
    // the done counts while the total is unknown.
    int64_t OnDisk(int64_t total) const;
    // End (exclusive) of the run of written bytes that starts at `from`.
    int64_t WrittenPrefixEnd(int64_t from, int64_t total) const;

    // The worker that gave up first (whatever it owes), else the one with the largest
    // remainder (the lowest index on ties); -1 when none has bytes left.
    static int FindDonor(std::span<PlanWorker* const> workers, int64_t* remaining);
    // Gives worker `finished` new work: the next piece, or a takeover from the donor.
    bool Rebalance(int finished, std::span<PlanWorker* const> workers);

    // The race for a stalled worker's remainder. The idle worker `racer` asks for the
    // bytes `stalled` has not received; the first body bytes decide. Until then the
    // table is as it was and neither worker is a donor. One race at a time, and only
    // once no piece waits to be handed out. False when it cannot begin.
    bool BeginRace(int stalled, int racer, std::span<PlanWorker* const> workers);
    // On the racer's thread, with its first body bytes: the stalled worker's index when
    // the racer won (the stalled worker then ends where it got to, and the racer's
    // record owes the rest); -1 when the stalled worker moved first or no race is on
    // (the racer then owes nothing).
    int WinRace(int racer, std::span<PlanWorker* const> workers);
    // Ends an undecided race that the racer can no longer win: the stalled worker moved,
    // or the racer's thread ended. Returns the racer to shut down (it owes nothing), or
    // -1.
    int SettleRace(std::span<PlanWorker* const> workers);
    // The racer of the race under way, or -1.
    int Racer() const;
    // Whether bytes not yet handed to any worker remain.
    bool PiecesWaiting() const;

  private:
    // What a move changes, to undo it when the worker cannot start: the taker's whole
    // record, the other record's length (its done goes on counting), the pieces.
    struct Saved {
        int taker = 0;
        SegmentRecord takerRecord;
        int other = 0;
        int64_t otherLength = 0;
        int front = -1;
        int64_t nextPiece = 0;
    };
    Saved SaveLocked(int taker, int other) const;
    void Restore(const Saved& saved);
    bool TakeNextPiece(int finished, PlanWorker& taker);
    // FindDonor without the workers of an undecided race.
    int FindDonorOutsideRace(std::span<PlanWorker* const> workers, int64_t* remaining) const;
    static int FindDonorSkipping(std::span<PlanWorker* const> workers, int64_t* remaining,
                                 int skip1, int skip2);

    mutable std::mutex mutex_;
    std::vector<SegmentRecord> table_;
    bool planned_ = false;
    // Pieces: the bytes from nextPiece_ to piecesEnd_ are handed to no worker yet, and the
    // record of worker front_ (the piece handed out last) covers them, so the table always
    // counts them as owed, also in the resume table. front_ -1: no pieces.
    int64_t pieceBytes_ = kPieceBytes;
    int64_t nextPiece_ = 0;
    int64_t piecesEnd_ = 0;
    int front_ = -1;
    // The race under way (racer -1: none): the stalled worker's receive point when it
    // began and its end then.
    struct Race {
        int stalled = -1;
        int racer = -1;
        int64_t from = 0;
        int64_t end = 0;
    };
    Race race_;
};

}  // namespace qyx
