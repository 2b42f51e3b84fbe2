// The two-pass UTF-8/UTF-16 conversions.
#include <gtest/gtest.h>

#include <string>

#include "xml/xml_document.h"

namespace qyx {
namespace {

struct DecodeCase {
    std::string bytes;
    std::u16string text;
};

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, CountThenFill) {
    const DecodeCase& c = GetParam();
    const size_t n = Utf8ToUtf16(c.bytes.data(), c.bytes.size(), nullptr);
    ASSERT_EQ(n, c.text.size());
    std::u16string buf(n + 1, u'#');
    EXPECT_EQ(Utf8ToUtf16(c.bytes.data(), c.bytes.size(), buf.data()), n);
    EXPECT_EQ(buf[n], u'\0');
    EXPECT_EQ(buf.substr(0, n), c.text);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Xml, Utf8Decode,
    testing::Values(DecodeCase{"", u""}, DecodeCase{"Az", u"Az"},
                    DecodeCase{"\xC3\xA9\xE4\xB8\xAD", u"é中"},
                    DecodeCase{"\xF0\x9F\x98\x80!", u"\U0001F600!"},
                    DecodeCase{"\xEF\xBB\xBF<", u"\uFEFF<"},
                    // A continuation byte is due but the byte lacks the top bit.
                    DecodeCase{"\xC3"
                               "A",
                               u"?A"},
                    DecodeCase{"\xE4\xB8Z", u"?Z"},
                    // ... also when the end of the input comes before the sequence's.
                    DecodeCase{"A\xE4"
                               "B",
                               u"A?B"},
                    DecodeCase{"\xF0zy", u"?zy"},
                    // Leads of five and six bytes, and a stray continuation byte.
                    DecodeCase{"\xF8\x88\x80\x80\x80x", u"?x"},
                    DecodeCase{"\xFC\x84\x80\x80\x80\x80y", u"?y"}, DecodeCase{"\x80z", u"?z"},
                    // Beyond U+10FFFF there is no UTF-16 form, nor for a surrogate
                    // encoded by itself (a pair so encoded stays two of them).
                    DecodeCase{"\xF4\x90\x80\x80", u"?"}, DecodeCase{"\xED\xBF\xBFz", u"?z"},
                    DecodeCase{"\xED\xA0\xBD\xED\xB8\x80", u"??"},
                    // A zero code point ends the conversion.
                    DecodeCase{"A\0B"s, u"A"},
                    DecodeCase{"A\xC0\x80"
                               "B",
                               u"A"},
                    // A sequence cut off by the end of the input is dropped.
                    DecodeCase{"A\xE4\xB8", u"A"}, DecodeCase{"A\xF0", u"A"}));

TEST(Utf8, NullBytesCountZero) {
    EXPECT_EQ(Utf8ToUtf16(nullptr, 5, nullptr), 0u);
}

struct EncodeCase {
    std::u16string text;
    std::string bytes;
};

class Utf16Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf16Encode, CountThenFill) {
    const EncodeCase& c = GetParam();
    const size_t n = Utf16ToUtf8(c.text, nullptr, 0);
    ASSERT_EQ(n, c.bytes.size());
    std::string buf(n + 1, '#');
    EXPECT_EQ(Utf16ToUtf8(c.text, buf.data(), buf.size()), n);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf.substr(0, n), c.bytes);
    EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Xml, Utf16Encode,
    testing::Values(EncodeCase{u"", ""}, EncodeCase{u"a\u007F", "a\x7F"},
                    EncodeCase{u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
                    EncodeCase{u"\u0800中\uFFFF", "\xE0\xA0\x80\xE4\xB8\xAD\xEF\xBF\xBF"},
                    EncodeCase{u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
                    // Surrogates that do not form a pair become '?' without eating the
                    // unit that follows.
                    EncodeCase{u"a\xD83D", "a?"}, EncodeCase{std::u16string(u"\xD83Dz"), "?z"},
                    EncodeCase{std::u16string(u"\xDE00z"), "?z"}));

TEST(Utf16, BoundedBufferNeverSplitsACharacter) {
    const std::u16string text = u"a中b";  // 1 + 3 + 1 bytes
    struct Case {
        size_t size;
        size_t written;
        std::string content;  // what the buffer holds, terminator included when written
    } cases[] = {
        {0, 0, ""},    {1, 1, "a"},    {2, 1, std::string("a\0", 2)},
        {4, 4, "a中"}, {5, 5, "a中b"}, {6, 5, std::string("a中b\0", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string buf(8, '#');
        EXPECT_EQ(Utf16ToUtf8(text, buf.data(), c.size), c.written);
        EXPECT_EQ(buf.substr(0, c.content.size()), c.content);
        EXPECT_EQ(buf[c.content.size()], '#');  // nothing beyond the buffer size
    }
}

}  // namespace
}  // namespace qyx
