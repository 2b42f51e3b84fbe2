// The usage record's initial values and its transfer-count table.
#include "config/usage_record.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace qyx {
namespace {

// Pins down what a usage record holds before anything is written to it, that the process-wide
// record is a single object with a plausible start time, and how the transfer-count table adds up.
// The table is filled from several threads at once and then read through a snapshot, so its test
// covers both locking and ordering.
TEST(UsageRecordTest, UnwrittenRecordHoldsItsInitialValues) {
    // The start time is taken from the clock during construction, so it is bracketed by two
    // readings instead of compared with one; the second may tick over in between.
    const int64_t before = std::time(nullptr);
    UsageRecord r;
    const int64_t after = std::time(nullptr);
    EXPECT_GE(r.qyxstart, before);
    EXPECT_LE(r.qyxstart, after);

    // These texts start as a dash rather than empty, unlike the group checked near the end.
    for (const std::u16string* dash :
         {&r.channel, &r.client_sign, &r.prodcutver, &r.crash.crashfilename, &r.crash.crashsection})
        EXPECT_EQ(*dash, u"-");
    EXPECT_EQ(r.installpageopencode, -1);
    EXPECT_EQ(r.isjoinexp, 1);

    // The fields have different integer widths; converting them to int64_t gives the braced list
    // one element type.
    for (int64_t v : {int64_t{r.product_id},
                      int64_t{r.packagesize},
                      r.downstart,
                      r.downend,
                      r.installstart,
                      r.installend,
                      int64_t{r.downstate},
                      int64_t{r.downcode},
                      int64_t{r.installstate},
                      int64_t{r.installcode},
                      int64_t{r.resumedown},
                      r.prodstarttime,
                      int64_t{r.prodstartcode},
                      r.installpageopentime,
                      int64_t{r.crash.crashcode},
                      int64_t{r.crash.crashattr},
                      int64_t{r.crash.crashoffset},
                      int64_t{r.downspeed},
                      int64_t{r.firstuiaction},
                      int64_t{r.seconduiaction},
                      int64_t{r.thirduiaction},
                      int64_t{r.preinstalled},
                      int64_t{r.mainprodid},
                      int64_t{r.hasMainProduct},
                      int64_t{r.mainprodinstalled},
                      int64_t{r.mainprodpackagesize},
                      int64_t{r.maindownstate},
                      int64_t{r.maininstallstate}})
        EXPECT_EQ(v, 0);
    EXPECT_FALSE(r.crash.crash);
    EXPECT_FALSE(r.isselectlang);
    EXPECT_FALSE(r.ischangepath);
    for (const std::u16string* empty :
         {&r.installpath, &r.mainprodinstalledver, &r.selectlang, &r.defchannel, &r.channelflag})
        EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(r.transferCounts.Snapshot().empty());
}

TEST(UsageRecordTest, ProcessRecordExistsFromProcessStart) {
    // Created during static initialisation: its start time is not later than now and the
    // same object is returned every time.
    EXPECT_LE(Usage().qyxstart, std::time(nullptr));
    // Compares addresses, so returning a copy or a new record per call would fail.
    EXPECT_EQ(&Usage(), &Usage());
}

TEST(TransferCountTableTest, CountsPerAddressInAscendingOrderAcrossThreads) {
    TransferCountTable table;
    const std::u16string addresses[] = {u"10.0.0.2", u"10.0.0.10", u"127.0.0.1"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // i % 3 over 0 to 999 hits index 0 334 times and the others 333 times each, per
            // thread.
            for (int i = 0; i < 1000; ++i) table.Add(addresses[i % 3]);
        });
    // All threads must finish before the snapshot, and before the table and addresses they hold by
    // reference go away.
    for (auto& t : threads) t.join();
    auto snapshot = table.Snapshot();
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0].first, u"10.0.0.10");  // text order, not numeric
    EXPECT_EQ(snapshot[1].first, u"10.0.0.2");
    EXPECT_EQ(snapshot[2].first, u"127.0.0.1");
    // 4 threads times 1000 adds; a lost update would make the sum smaller.
    EXPECT_EQ(snapshot[0].second + snapshot[1].second + snapshot[2].second, 4000u);
    EXPECT_EQ(snapshot[0].second, 4u * 333);
}

}  // namespace
}  // namespace qyx
