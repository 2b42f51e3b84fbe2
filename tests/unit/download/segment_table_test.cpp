// The segment split, the resume trailer's byte layout and checks, and the table file's
// two slots: a torn or foreign copy is never taken for a table.
#include <gtest/gtest.h>

#include "download/segment_table.h"

namespace qyx {
namespace {

// Checks that a download is cut into adjoining segments, that the segment records survive
// encoding, and that damaged or out-of-range records are refused when read back. The tests build
// byte strings with the encoders, change them where needed and hand them to the decoders. The
// table file tests go through one helper that puts two slots into an encoded file, so each case
// chooses what the parser finds in either place.
TEST(SegmentTable, SplitGivesTheRemainderToTheFirstSegment) {
    auto t = SplitSegments(8 * 1000 + 3, 8);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].start, 0);
    EXPECT_EQ(t[0].length, 1003);
    int64_t next = 0;
    for (const auto& r : t) {
        EXPECT_EQ(r.start, next);
        EXPECT_EQ(r.done, 0);
        next += r.length;
    }
    EXPECT_EQ(next, 8003);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].length, 1000);

    // A size of 0 stands for an unknown length, so each segment gets -1 rather than an empty
    // range.
    for (const auto& r : SplitSegments(0, 3)) EXPECT_EQ(r.length, -1);
    EXPECT_EQ(SplitSegments(5, 1)[0].length, 5);
}

TEST(SegmentTable, TrailerIsLittleEndianRecordsThenCount) {
    std::vector<SegmentRecord> t = {{0x0102030405060708, 0x10, 0x7}, {0x20, -1, 0}};
    std::string bytes = EncodeResumeTrailer(t);
    ASSERT_EQ(bytes.size(), 2 * 24 + 4u);
    // Eight different byte values make a swapped byte order visible.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    EXPECT_EQ(bytes.substr(8, 8), std::string("\x10\0\0\0\0\0\0\0", 8));
    // The second record starts at byte 24 and its length field 8 bytes later, so -1 fills bytes 32
    // to 39 with 0xFF.
    EXPECT_EQ(bytes.substr(32, 8), std::string(8, '\xFF'));
    EXPECT_EQ(bytes.substr(48), std::string("\x02\0\0\0", 4));
    // The count comes from the end: the first four bytes would give 0x05060708, not 2.
    EXPECT_EQ(DecodeResumeCount(bytes), 2u);
    // Eight records of 24 bytes and a 4-byte count: 8 * 24 + 4 = 196.
    EXPECT_EQ(ResumeTrailerBytes(8), 196);
}

TEST(SegmentTable, DecodeRefusesRecordsThatWouldWriteOutsideTheFile) {
    const int64_t total = 1000;
    // The accepted rows sit on the limits: done may equal length, and a length of 0 is allowed. In
    // the last row start + length exceeds the int64_t range, so a plain sum compared with total
    // could wrap to a negative number and pass.
    struct Case {
        SegmentRecord record;
        bool ok;
    } cases[] = {
        {{0, 1000, 0}, true}, {{500, 500, 500}, true}, {{999, 0, 0}, true},
        {{-1, 10, 0}, false}, {{0, 1001, 0}, false},   {{990, 11, 0}, false},
        {{0, 10, 11}, false}, {{0, 10, -1}, false},    {{0, -1, 0}, false},
        {{0, -5, 0}, false},  {{1001, 0, 0}, false},   {{0x7FFFFFFFFFFFFFF0, 0x20, 0}, false},
    };
    for (const auto& c : cases) {
        std::string bytes = EncodeResumeTrailer({c.record});
        std::vector<SegmentRecord> table;
        EXPECT_EQ(DecodeResumeRecords(bytes, 1, total, table), c.ok)
            << c.record.start << " " << c.record.length << " " << c.record.done;
        // A refused record must not stay behind in the output table.
        EXPECT_EQ(table.empty(), !c.ok);
    }
    std::vector<SegmentRecord> table;
    // With total 0 the size is unknown, and then a length of -1 with 5 bytes done is valid.
    EXPECT_TRUE(DecodeResumeRecords(EncodeResumeTrailer({{0, -1, 5}}), 1, 0, table));
    EXPECT_FALSE(DecodeResumeRecords(std::string(24, '\0'), 2, total, table));  // short
    // All 64 records have their bytes here, so this refusal is not for shortness.
    EXPECT_FALSE(DecodeResumeRecords(std::string(64 * 24, '\0'), 64, total, table));
}

// Two slots as a table file holds them, and the validator after them.
std::string TableFileWith(const std::string& slot0, const std::string& slot1,
                          std::u16string_view validator) {
    std::string file = EncodeTableFile(validator);
    // Both replacements keep the file's size only because a slot is exactly kTableSlotBytes long;
    // otherwise the second slot and the validator would shift.
    file.replace(kTableFileHeaderBytes, kTableSlotBytes, slot0);
    file.replace(kTableFileHeaderBytes + kTableSlotBytes, kTableSlotBytes, slot1);
    return file;
}

TEST(SegmentTable, TableFileTakesTheNewestGoodSlot) {
    const int64_t total = 1000;
    const std::vector<SegmentRecord> older = {{0, 500, 100}, {500, 500, 50}};
    const std::vector<SegmentRecord> newer = {{0, 500, 400}, {500, 500, 450}};
    const std::string good3 = EncodeTableSlot(older, 3), good4 = EncodeTableSlot(newer, 4);
    // A write torn after its first sector: the new slot's head, the old slot's tail.
    const std::string old4 = EncodeTableSlot(older, 2);
    std::string torn4 = good4.substr(0, 512) + old4.substr(512);
    std::string flipped4 = good4;
    flipped4[40] ^= 0x01;
    const std::string zero(kTableSlotBytes, '\0');
    // Well encoded, but its first record ends at 2000 in a file of 1000, so the records are
    // checked as well as the encoding.
    const std::string outside = EncodeTableSlot({{0, 2000, 0}, {0, 0, 0}}, 4);
    // Even sequence numbers belong in slot 0 and odd ones in slot 1, which is why swapping two
    // good slots yields no table.
    struct Case {
        const char* name;
        std::string slot0, slot1;
        std::vector<SegmentRecord> table;  // empty: no table
        uint64_t seq;
    } cases[] = {
        {"both good", good4, good3, newer, 4},
        {"newer torn", torn4, good3, older, 3},
        {"newer has a flipped bit", flipped4, good3, older, 3},
        {"newer outside the file", outside, good3, older, 3},
        {"only the first written", zero, EncodeTableSlot(older, 1), older, 1},
        {"none written yet", zero, zero, {}, 0},
        {"both torn", torn4, flipped4, {}, 0},
        {"a slot in the other's place", good3, good4, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableFile parsed;
        ASSERT_TRUE(ParseTableFile(TableFileWith(c.slot0, c.slot1, u"ETag: \"v\""), total, parsed));
        // This tells the file's layout, not whether a table was found: it holds for two zero slots
        // too.
        EXPECT_TRUE(parsed.current);
        EXPECT_EQ(parsed.validator, u"ETag: \"v\"");
        ASSERT_EQ(parsed.table.size(), c.table.size());
        for (size_t i = 0; i < c.table.size(); ++i)
            EXPECT_EQ(parsed.table[i].done, c.table[i].done);
        if (!c.table.empty()) {
            EXPECT_EQ(parsed.seq, c.seq);
        }
    }
}

TEST(SegmentTable, OlderBuildsValidatorFileHoldsNoTable) {
    // An older build wrote the validator alone: it is read as such, with no table.
    std::string plain;
    // Low byte first, the UTF-16 order the parser expects.
    for (char16_t c : std::u16string(u"Last-Modified: x")) {
        plain += static_cast<char>(c & 0xFF);
        plain += static_cast<char>(c >> 8);
    }
    TableFile parsed;
    ASSERT_TRUE(ParseTableFile(plain, 1000, parsed));
    EXPECT_FALSE(parsed.current);
    EXPECT_EQ(parsed.validator, u"Last-Modified: x");
    EXPECT_TRUE(parsed.table.empty());
    // The same result object is used again, so the earlier validator must be overwritten by the
    // empty one.
    ASSERT_TRUE(ParseTableFile("", 1000, parsed));
    EXPECT_EQ(parsed.validator, u"");
    EXPECT_FALSE(ParseTableFile(std::string(3, 'x'), 1000, parsed));  // half a character
}

}  // namespace
}  // namespace qyx
