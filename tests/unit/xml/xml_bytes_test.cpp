// The document as a file's bytes: UTF-8 read with the byte-order mark left in as text,
// written without one, and the result messages of both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xml/xml_document.h"

namespace qyx {
namespace {

// Checks XmlDocument where it meets bytes: ParseBytes takes UTF-8 in, TextBytes gives UTF-8 out,
// and each can report the counts on both sides as a message. Results are turned into UTF-8 first
// so that they compare with plain byte literals. Element lookups then show that the parsed text
// can be navigated.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

TEST(XmlBytes, ParsesUtf8WithAndWithoutMark) {
    struct Case {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"<a>\xC3\xA9</a>", "9 bytes to 8 wide chars"},
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "12 bytes to 9 wide chars"},
        {"\xEF\xBB\xBF<a/><b/>", "11 bytes to 9 wide chars, Root element has sibling"},
        // Offsets in messages count UTF-16 units, not file bytes.
        {"<a>\xC3\xA9</b></a>",
         "13 bytes to 12 wide chars, No start tag for end tag 'b' at offset 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        XmlDocument doc;
        // A comma in the message marks an appended error, so it doubles as the expected parse
        // result. In the last case the stray end tag follows the start tag and é, which is 3 + 1 =
        // 4 units but 5 bytes.
        EXPECT_EQ(doc.ParseBytes(c.bytes), std::strchr(c.message, ',') == nullptr);
        EXPECT_EQ(U8(doc.ResultText()), c.message);
        EXPECT_EQ(U8(doc.GetText()), c.bytes);
        ASSERT_TRUE(doc.FindElement(u"a"));
    }
}

TEST(XmlBytes, MarkIsTextAheadOfRoot) {
    XmlDocument doc;
    ASSERT_TRUE(doc.ParseBytes("\xEF\xBB\xBF<r><x>1</x></r>"));
    EXPECT_EQ(doc.GetText()[0], u'\uFEFF');
    ASSERT_TRUE(doc.FindElement(u"r"));
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(u"x"));
    EXPECT_EQ(U8(doc.GetElementText()), "1");
}

TEST(XmlBytes, NoBytesParseAsEmptyDocument) {
    // Starts with content to show that an empty parse, though it fails, still replaces the old
    // document.
    XmlDocument doc(u"<old/>");
    EXPECT_FALSE(doc.ParseBytes(""));
    EXPECT_EQ(U8(doc.ResultText()), "0 bytes to 0 wide chars, Empty document");
    EXPECT_FALSE(doc.FindElement());
}

TEST(XmlBytes, WritesUtf8WithoutMark) {
    std::u16string result;
    const std::u16string text = u"<?xml version=\"1.0\"?>\n<a>é中\U0001F600</a>\r\n";
    EXPECT_EQ(XmlDocument::TextBytes(text, &result), U8(text));
    // The three non-ASCII characters take 1 + 1 + 2 = 4 units but 2 + 3 + 4 = 9 bytes; with 31
    // ASCII characters that makes 35 and 40.
    EXPECT_EQ(U8(result), "35 wide chars to 40 bytes");

    EXPECT_EQ(XmlDocument::TextBytes(u"", &result), "");
    EXPECT_EQ(U8(result), "0 wide chars to 0 bytes");
    EXPECT_EQ(XmlDocument::TextBytes(u"<x/>"), "<x/>");  // no result wanted
}

TEST(XmlBytes, NonAsciiRoundTrip) {
    XmlDocument doc;
    ASSERT_TRUE(doc.ParseBytes(XmlDocument::TextBytes(u"<设置 v=\"1\"/>")));
    ASSERT_TRUE(doc.FindElement(u"设置"));
    EXPECT_EQ(U8(doc.GetAttribute(u"v")), "1");
}

}  // namespace
}  // namespace qyx
