// The segment plan: the table of segment records, the pieces of a large file not yet
// handed to any worker, and the moves between records that rebalancing makes when a
// worker finishes (a new piece, half of the largest remainder, or the whole rest of a
// worker that gave up). It keeps the bookkeeping only; the workers that fetch the
// records are reached through PlanWorker, so the plan runs without threads or sockets.
//
// Invariant of the table: every byte outside every record is on disk. A record owes
// the bytes from start + done to start + length; a worker's finished range may leave
// the table only once its bytes are written.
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
};

}  // namespace qyx
