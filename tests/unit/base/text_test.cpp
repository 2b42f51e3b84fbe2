// The shared text helpers: leading-integer reads and the printf-style formatter.
#include <gtest/gtest.h>

#include "base/text.h"

using namespace qyx;

TEST(LeadingInt, ReadsLikeAtoi) {
    struct Case {
        std::u16string text;
        // 4294967295 is 2^32 - 1, past the int32_t range, and must come back wrapped to -1 rather
        // than clamped. Text without a leading number reads as 0.
        int32_t want;
    } cases[] = {{u"120", 120}, {u"  -5x", -5}, {u"abc", 0}, {u"", 0}, {u"+7", 7}, {u"4294967295", -1}};
    for (const auto& c : cases) EXPECT_EQ(LeadingInt(c.text), c.want) << std::string(c.text.begin(), c.text.end());
}

TEST(Format, FillsTemplates) {
    EXPECT_EQ(Format(u"%s %s installed", u"Brand", std::u16string(u"Tool")), u"Brand Tool installed");
    EXPECT_EQ(Format(u"%08x", 0xABCDu), u"0000abcd");
    EXPECT_EQ(Format(u"%02d:%02d", 7, 45), u"07:45");
    EXPECT_EQ(Format(u"%I64d", int64_t{-12345678901}), u"-12345678901");
    // The inserted percent sign comes out as it is: argument text is not scanned again for
    // placeholders.
    EXPECT_EQ(Format(u"%d%s", 50, u"%"), u"50%");
    EXPECT_EQ(Format(u"100%%"), u"100%");
    EXPECT_EQ(Format(u"%u", 4294967295u), u"4294967295");
}
