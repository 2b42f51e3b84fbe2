// Fuzz harness for the resume table's load from the end of a temporary file. The first
// line is "total [shift]": the file's size as the probe learnt it (up to the job's
// largest, 2^62; 0 or less: unknown) and how many bytes the data part of the file is
// longer (or, negative, shorter) than that; the rest of the input is the file's last
// bytes, the trailer.
// A table that loads sits right after the data, encodes back to the same bytes, and
// has only segments that a worker can fetch inside the file. The same bytes read as a
// table file give either no table or one whose slot encodes back to the bytes it came
// from, with segments inside the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "download/segment_table.h"
#include "harness.h"
#include "memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qyx;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<int64_t> n = fuzz::Numbers(fuzz::TakeLine(input), 2);
    constexpr int64_t kMaxFileBytes = int64_t{1} << 62;
    const int64_t total = n[0] > kMaxFileBytes ? kMaxFileBytes : n[0] < -1 ? -1 : n[0];
    const int64_t shift = n[1] % 4096;
    const int64_t dataBytes = (total > 0 ? total : 0) + shift;
    if (dataBytes < 0) return 0;

    fuzz::MemoryFileSystem files;
    auto& content = files.files[u"t"];
    content.hole = dataBytes;
    content.bytes.assign(input);
    auto file = files.Open(u"t", kAccessRead, kShareRead, FileDisposition::kOpenExisting);
    TableFile parsed;
    if (ParseTableFile(input, total, parsed) && !parsed.table.empty()) {
        QYX_REQUIRE(parsed.current);
        const std::string slot = EncodeTableSlot(parsed.table, parsed.seq);
        QYX_REQUIRE(input.substr(static_cast<size_t>(TableSlotOffset(parsed.seq)), slot.size()) ==
                    slot);
        std::vector<SegmentRecord> again;
        QYX_REQUIRE(DecodeResumeRecords(EncodeResumeTrailer(parsed.table),
                                        static_cast<int>(parsed.table.size()), total, again));
    }
    std::vector<SegmentRecord> table;
    if (!ReadResumeTable(*file, total, table)) {
        QYX_REQUIRE(table.empty());
        return 0;
    }
    const int count = static_cast<int>(table.size());
    QYX_REQUIRE(count >= 1 && count <= kMaxSegments);
    QYX_REQUIRE(file->Size() == total + ResumeTrailerBytes(count));
    const std::string trailer = EncodeResumeTrailer(table);
    std::string last(trailer.size(), '\0');
    size_t got = 0;
    QYX_REQUIRE(file->ReadAt(file->Size() - static_cast<int64_t>(last.size()), last.data(),
                             last.size(), &got) &&
                got == last.size() && last == trailer);
    for (const SegmentRecord& r : table) {
        QYX_REQUIRE(r.start >= 0 && r.done >= 0);
        if (total > 0) {
            QYX_REQUIRE(r.length >= 0 && r.start + r.length <= total && r.done <= r.length);
        } else {
            QYX_REQUIRE(r.length == -1 || (r.length == 0 && r.start == 0 && r.done == 0));
        }
    }
    return 0;
}
