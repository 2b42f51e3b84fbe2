// The segment table and its copies. At the end of the temporary file: 24-byte
// little-endian records {start, length, done} in segment order, then the count as an
// unsigned 32-bit little-endian number (the trailer every build reads). In the table file
// beside it: two alternating slots of the table, each with a sequence number and a
// CRC-32, so that a torn or half-written copy is told from a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

class File;

struct SegmentRecord {
    int64_t start = 0;
    int64_t length = 0;  // -1: to the end of the file (size unknown)
    int64_t done = 0;
};

inline constexpr size_t kSegmentRecordBytes = 24;
inline constexpr int kMaxSegments = 63;
inline constexpr int kDefaultSegments = 8;

// Bytes of the trailer for `count` segments: 24 * count + 4.
inline int64_t ResumeTrailerBytes(int count) {
    return static_cast<int64_t>(kSegmentRecordBytes) * count + 4;
}

// `total` / `count` bytes each, the remainder added to the first segment; every
// length -1 when the total is not known (0 or less).
std::vector<SegmentRecord> SplitSegments(int64_t total, int count);

// The trailer bytes for a table.
std::string EncodeResumeTrailer(const std::vector<SegmentRecord>& table);

// The count held by the last 4 bytes of a trailer (0 when fewer bytes are given).
uint32_t DecodeResumeCount(std::string_view lastFour);

// Reads `count` records from `records` (24 * count bytes). Records that could make a
// worker write outside the file's bytes are refused: start and done must not be
// negative, a length must be -1 only when the total is unknown, and
// start + length and done must stay within the file and the segment.
bool DecodeResumeRecords(std::string_view records, int count, int64_t total,
                         std::vector<SegmentRecord>& table);

// Reads the table from the end of a temporary file, which must hold exactly `total` bytes
// of the download and the trailer after them (the size the job reserved), and whose
// records must pass DecodeResumeRecords. False otherwise, with `table` empty.
bool ReadResumeTable(File& file, int64_t total, std::vector<SegmentRecord>& table);

// The table file (destination path + ".~P2V"): an 8-byte header, slot 0, slot 1, then the
// validator text (UTF-16 little-endian, no terminator). A slot is the magic "P2T1", the
// sequence number (64 bits), the count (32 bits), the records, zeros up to its last four
// bytes, and the CRC-32 of everything before them. Sequence number s goes to slot s % 2;
// the valid slot with the highest number is the table. An older build's table file holds
// the validator text alone; it reads this one as a validator that does not match and
// starts the file afresh, so it never continues from a table it cannot check.
inline constexpr size_t kTableSlotBytes = 20 + kSegmentRecordBytes * kMaxSegments + 4;
inline constexpr size_t kTableFileHeaderBytes = 8;
inline constexpr size_t kTableFilePrefixBytes = kTableFileHeaderBytes + 2 * kTableSlotBytes;

// Offset in the table file of the slot that sequence number `seq` is written to.
int64_t TableSlotOffset(uint64_t seq);
std::string EncodeTableSlot(const std::vector<SegmentRecord>& table, uint64_t seq);
// False for a torn, empty or foreign slot, and for records that DecodeResumeRecords
// refuses; `table` is then empty.
bool DecodeTableSlot(std::string_view slot, int64_t total, std::vector<SegmentRecord>& table,
                     uint64_t& seq);
// A new table file: the header, two empty slots and the validator.
std::string EncodeTableFile(std::u16string_view validator);

struct TableFile {
    bool current = false;  // this build's layout (else an older build's validator file)
    std::u16string validator;
    std::vector<SegmentRecord> table;  // the newest valid slot; empty when none
    uint64_t seq = 0;
};
// Reads a table file's bytes (at most 8192 of validator text). False when they are
// neither layout.
bool ParseTableFile(std::string_view bytes, int64_t total, TableFile& out);

}  // namespace qyx
