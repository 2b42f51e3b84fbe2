// The progress bar's arithmetic: the download part's floor, and how fast and how far
// the install part grows for an install time, whole percents exactly on time.
#include <gtest/gtest.h>

#include "ui/qyx_wnd.h"

namespace qyx {
namespace {

TEST(QyxWndProgress, DownloadPartIsTheFloorOfSeventyPercent) {
    struct Case {
        int64_t downloaded, total;
        uint16_t want;
    } const cases[] = {
        {35, 100, 24},  // 24.5
        {0, 100, 0},
        {100, 100, 70},
        {1, 3, 23},                              // 23.33
        {4'000'000'000LL, 4'000'000'001LL, 69},  // sizes beyond 32 bits
        {5, 0, 0},                               // no size known yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadPart(c.downloaded, c.total), c.want) << c.downloaded << "/" << c.total;
}

TEST(QyxWndProgress, InstallPartGrowsByThirtyOverTPerSecondUpToTwentyEight) {
    struct Case {
        uint32_t installTime;
        int seconds;  // of 20 passes each
        uint16_t want;
    } const cases[] = {
        {60, 2, 1},                                 // half a percent a second
        {60, 10, 5},   {60, 55, 27}, {60, 56, 28},  // the cap, reached after 56 seconds
        {60, 200, 28},                              // and kept
        {0, 8, 2},                  // 0 means 120 seconds: a quarter percent a second
        {120, 8, 2},   {1, 1, 28},  // a one-second install jumps to the cap
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallPart(static_cast<uint64_t>(c.seconds) * 20, c.installTime), c.want)
            << "T=" << c.installTime << " after " << c.seconds << " s";
}

}  // namespace
}  // namespace qyx
