// Plain file names from outside input, and the minimum-version character rule.
#include <gtest/gtest.h>

#include "download/download_job.h"
#include "download/file_names.h"

namespace qyx {
namespace {

// The name up to the first dot is compared with the reserved device names, ignoring case and a
// trailing space, and a match gets an underscore in front. COM10 and console only begin like one,
// so they pass unchanged.
TEST(PlainFileName, KeepsNamesInsideTheirFolder) {
    // The last input is split into two literals because a hex escape takes every hex digit that
    // follows, and the c would become part of it.
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"setup.exe", u"setup.exe"},
        {u"", u"download"},
        {u".", u"download"},
        {u"..", u"download"},
        {u"setup.exe. . ", u"setup.exe"},
        {u"CON", u"_CON"},
        {u"nul.txt", u"_nul.txt"},
        {u"Com1.exe", u"_Com1.exe"},
        {u"lpt9", u"_lpt9"},
        {u"AUX .tar.gz", u"_AUX .tar.gz"},
        {u"COM10.exe", u"COM10.exe"},
        {u"console.exe", u"console.exe"},
        {u"a\tb\x01"
         u"c.exe",
         u"a_b_c.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainFileName(c.in), std::u16string(c.out)) << std::u16string(c.in).size();
}

TEST(VersionOutdated, ComparesPositionsZeroTwoAndFour) {
    struct Case {
        const char16_t* minimum;
        const char16_t* file;
        bool outdated;
    } cases[] = {
        {u"", u"9.9.9.9", true},       {u"1.0.5", u"2.0.0.0", true}, {u"1.0.5", u"1.0.5.0", false},
        {u"1.2.3", u"1.2.4.0", false}, {u"2.0.0", u"1.9.9.9", true}, {u"1.0.0", u"", true},
        {u"1", u"1.0.0.0", false},     {u"1.0", u"1.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionOutdated(c.minimum, c.file), c.outdated)
            << std::u16string(c.minimum).size() << "/" << std::u16string(c.file).size();
}

}  // namespace
}  // namespace qyx
