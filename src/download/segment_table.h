// The segment table and its copy at the end of the temporary file: 24-byte
// little-endian records {start, length, done} in segment order, then the count as an
// unsigned 32-bit little-endian number.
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

}  // namespace qyx
