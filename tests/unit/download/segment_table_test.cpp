// The segment split and the resume trailer's byte layout and checks.
#include <gtest/gtest.h>

#include "download/segment_table.h"

namespace qyx {
namespace {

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

    for (const auto& r : SplitSegments(0, 3)) EXPECT_EQ(r.length, -1);
    EXPECT_EQ(SplitSegments(5, 1)[0].length, 5);
}

TEST(SegmentTable, TrailerIsLittleEndianRecordsThenCount) {
    std::vector<SegmentRecord> t = {{0x0102030405060708, 0x10, 0x7}, {0x20, -1, 0}};
    std::string bytes = EncodeResumeTrailer(t);
    ASSERT_EQ(bytes.size(), 2 * 24 + 4u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    EXPECT_EQ(bytes.substr(8, 8), std::string("\x10\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(bytes.substr(32, 8), std::string(8, '\xFF'));
    EXPECT_EQ(bytes.substr(48), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(DecodeResumeCount(bytes), 2u);
    EXPECT_EQ(ResumeTrailerBytes(8), 196);
}

TEST(SegmentTable, DecodeRefusesRecordsThatWouldWriteOutsideTheFile) {
    const int64_t total = 1000;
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
        EXPECT_EQ(table.empty(), !c.ok);
    }
    std::vector<SegmentRecord> table;
    EXPECT_TRUE(DecodeResumeRecords(EncodeResumeTrailer({{0, -1, 5}}), 1, 0, table));
    EXPECT_FALSE(DecodeResumeRecords(std::string(24, '\0'), 2, total, table));  // short
    EXPECT_FALSE(DecodeResumeRecords(std::string(64 * 24, '\0'), 64, total, table));
}

}  // namespace
}  // namespace qyx
