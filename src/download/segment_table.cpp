// Encoding and checking of the resume trailer.
#include "download/segment_table.h"

#include "platform/file.h"

namespace qyx {
namespace {

void Put64(std::string& out, int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int64_t Get64(const unsigned char* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    return static_cast<int64_t>(u);
}

}  // namespace

std::vector<SegmentRecord> SplitSegments(int64_t total, int count) {
    std::vector<SegmentRecord> table(count > 0 ? static_cast<size_t>(count) : 0);
    if (table.empty()) return table;
    if (total <= 0) {
        for (auto& r : table) r.length = -1;
        return table;
    }
    int64_t each = total / count;
    int64_t start = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        table[i].start = start;
        table[i].length = each + (i == 0 ? total % count : 0);
        start += table[i].length;
    }
    return table;
}

std::string EncodeResumeTrailer(const std::vector<SegmentRecord>& table) {
    std::string out;
    out.reserve(table.size() * kSegmentRecordBytes + 4);
    for (const auto& r : table) {
        Put64(out, r.start);
        Put64(out, r.length);
        Put64(out, r.done);
    }
    auto n = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
}

uint32_t DecodeResumeCount(std::string_view lastFour) {
    if (lastFour.size() < 4) return 0;
    auto* p = reinterpret_cast<const unsigned char*>(lastFour.data() + lastFour.size() - 4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool DecodeResumeRecords(std::string_view records, int count, int64_t total,
                         std::vector<SegmentRecord>& table) {
    table.clear();
    if (count < 1 || count > kMaxSegments ||
        records.size() < static_cast<size_t>(count) * kSegmentRecordBytes)
        return false;
    auto* p = reinterpret_cast<const unsigned char*>(records.data());
    std::vector<SegmentRecord> out(static_cast<size_t>(count));
    for (auto& r : out) {
        r.start = Get64(p);
        r.length = Get64(p + 8);
        r.done = Get64(p + 16);
        p += kSegmentRecordBytes;
        if (r.start < 0 || r.done < 0) return false;
        if (r.length == -1) {
            if (total > 0) return false;
        } else if (r.length < 0 || r.start > total || r.length > total - r.start ||
                   r.done > r.length) {
            return false;
        }
    }
    table = std::move(out);
    return true;
}

bool ReadResumeTable(File& file, int64_t total, std::vector<SegmentRecord>& table) {
    table.clear();
    const int64_t size = file.Size();
    char four[4];
    size_t got = 0;
    if (size < 4 || !file.ReadAt(size - 4, four, 4, &got) || got != 4) return false;
    const uint32_t n = DecodeResumeCount(std::string_view(four, 4));
    if (n < 1 || n > static_cast<uint32_t>(kMaxSegments)) return false;
    const int count = static_cast<int>(n);
    // The trailer must sit right after the file's bytes, as the job reserved it.
    if (size != total + ResumeTrailerBytes(count)) return false;
    std::string records(static_cast<size_t>(count) * kSegmentRecordBytes, '\0');
    if (!file.ReadAt(size - ResumeTrailerBytes(count), records.data(), records.size(), &got) ||
        got != records.size())
        return false;
    return DecodeResumeRecords(records, count, total, table);
}

}  // namespace qyx
