// Encoding and checking of the resume trailer.
#include "download/segment_table.h"

#include "platform/file.h"

namespace qyx {
namespace {

// Turns segment tables into bytes and back, refusing bytes that do not describe a table lying
// within the download. The trailer and the table file's slots share one record encoding, written
// by EncodeResumeTrailer and checked by DecodeResumeRecords, so both copies obey the same range
// rules. A slot adds its own magic, sequence number and CRC, and ParseTableFile chooses between
// the two slots by sequence number. No state is kept between calls, and the decoders that fill a
// table empty it first.
void Put64(std::string& out, int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int64_t Get64(const unsigned char* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    return static_cast<int64_t>(u);
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// CRC-32 (the polynomial of ZIP and PNG) of a slot.
uint32_t SlotCrc(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

constexpr char kSlotMagic[4] = {'P', '2', 'T', '1'};
constexpr char kFileHeader[kTableFileHeaderBytes] = {'Q', 'Y', 'X', 'P', '2', 'T', '1', 0};
constexpr size_t kMaxValidatorBytes = 8192;

}  // namespace

std::vector<SegmentRecord> SplitSegments(int64_t total, int count) {
    std::vector<SegmentRecord> table(count > 0 ? static_cast<size_t>(count) : 0);
    if (table.empty()) return table;
    if (total <= 0) {
        for (auto& r : table) r.length = -1;
        return table;
    }
    // With total 10 and count 3, each is 3 and the first record takes the remainder: lengths 4, 3,
    // 3 at starts 0, 4, 7. When total is below count, the later records have length 0.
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
    return Get32(reinterpret_cast<const unsigned char*>(lastFour.data() + lastFour.size() - 4));
}

bool DecodeResumeRecords(std::string_view records, int count, int64_t total,
                         std::vector<SegmentRecord>& table) {
    table.clear();
    if (count < 1 || count > kMaxSegments ||
        records.size() < static_cast<size_t>(count) * kSegmentRecordBytes)
        return false;
    auto* p = reinterpret_cast<const unsigned char*>(records.data());
    // Decoding goes into a local table, so a record refused halfway leaves the caller's table
    // empty rather than partly filled.
    std::vector<SegmentRecord> out(static_cast<size_t>(count));
    for (auto& r : out) {
        r.start = Get64(p);
        r.length = Get64(p + 8);
        r.done = Get64(p + 16);
        p += kSegmentRecordBytes;
        if (r.start < 0 || r.done < 0) return false;
        // An open-ended record is accepted only while the total is unknown; its done count then
        // has no length to be checked against.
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
    // The count is checked while still unsigned, before the cast to int and before it sizes a
    // buffer.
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

// Consecutive numbers alternate between offsets 8 and 1544, so writing one table leaves its
// predecessor's slot untouched.
int64_t TableSlotOffset(uint64_t seq) {
    return static_cast<int64_t>(kTableFileHeaderBytes + (seq % 2) * kTableSlotBytes);
}

std::string EncodeTableSlot(const std::vector<SegmentRecord>& table, uint64_t seq) {
    std::string out(kSlotMagic, sizeof kSlotMagic);
    Put64(out, static_cast<int64_t>(seq));
    const std::string trailer = EncodeResumeTrailer(table);
    Put32(out, static_cast<uint32_t>(table.size()));
    // The trailer's closing count is dropped because a slot carries its count ahead of the
    // records, at offset 12.
    out.append(trailer, 0, trailer.size() - 4);  // the records
    // The table must hold at most kMaxSegments records: 63 of them end at byte 1528, within the
    // 1532 kept here, while a longer table would be cut off.
    out.resize(kTableSlotBytes - 4, '\0');
    // The CRC is computed before Put32 appends to the string, so it covers the first 1532 bytes
    // and not itself.
    Put32(out, SlotCrc(out));
    return out;
}

bool DecodeTableSlot(std::string_view slot, int64_t total, std::vector<SegmentRecord>& table,
                     uint64_t& seq) {
    table.clear();
    if (slot.size() != kTableSlotBytes || slot.substr(0, 4) != std::string_view(kSlotMagic, 4))
        return false;
    auto* p = reinterpret_cast<const unsigned char*>(slot.data());
    if (Get32(p + kTableSlotBytes - 4) != SlotCrc(slot.substr(0, kTableSlotBytes - 4)))
        return false;
    const uint32_t count = Get32(p + 12);
    if (count < 1 || count > static_cast<uint32_t>(kMaxSegments)) return false;
    // The view from offset 16 also holds padding and the CRC; DecodeResumeRecords needs only
    // enough bytes for count records and ignores the rest.
    if (!DecodeResumeRecords(slot.substr(16), static_cast<int>(count), total, table)) return false;
    // seq may already be changed when the comparison below fails, so callers may use it only after
    // a true result.
    seq = static_cast<uint64_t>(Get64(p + 4));
    // Only a slot exactly as this build writes it is trusted: one whose CRC holds but
    // whose unused bytes or fields differ was not written by us.
    if (EncodeTableSlot(table, seq) != slot) {
        table.clear();
        return false;
    }
    return true;
}

std::string EncodeTableFile(std::u16string_view validator) {
    std::string out(kFileHeader, sizeof kFileHeader);
    out.resize(kTableFilePrefixBytes, '\0');
    for (char16_t c : validator) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

bool ParseTableFile(std::string_view bytes, int64_t total, TableFile& out) {
    out = TableFile{};
    const bool current = bytes.size() >= kTableFilePrefixBytes &&
                         bytes.substr(0, kTableFileHeaderBytes) ==
                             std::string_view(kFileHeader, kTableFileHeaderBytes);
    std::string_view text = current ? bytes.substr(kTableFilePrefixBytes) : bytes;
    if (text.size() > kMaxValidatorBytes || text.size() % 2 != 0) return false;
    out.current = current;
    // Going through unsigned char keeps a low byte of 0x80 or above from being sign-extended over
    // the high byte.
    for (size_t i = 0; i < text.size(); i += 2)
        out.validator += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                               (static_cast<unsigned char>(text[i + 1]) << 8));
    if (!current) return true;
    // A slot counts only if its number's parity matches its position. The empty-table test lets
    // sequence number 0 win against the initial seq of 0. With no valid slot the result is still
    // true, with an empty table.
    for (uint64_t slot = 0; slot < 2; ++slot) {
        std::vector<SegmentRecord> table;
        uint64_t seq = 0;
        const auto at = static_cast<size_t>(TableSlotOffset(slot));
        if (DecodeTableSlot(bytes.substr(at, kTableSlotBytes), total, table, seq) &&
            seq % 2 == slot && (out.table.empty() || seq > out.seq)) {
            out.table = std::move(table);
            out.seq = seq;
        }
    }
    return true;
}

}  // namespace qyx
