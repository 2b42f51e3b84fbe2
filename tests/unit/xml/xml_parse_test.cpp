// Parsing, error messages, navigation and element text of XmlDocument.
#include <gtest/gtest.h>

#include <string>

#include "xml/xml_document.h"

namespace qyx {
namespace {

// The tests feed literal XML to XmlDocument and check three things in turn: the verdict and
// message of the parse, the moves of its cursor, and the decoded text and attributes. Tables drive
// the cases that differ only in data, while the cursor tests are sequences in which each call
// depends on where the one before left the position. A failed parse still leaves an element index
// behind, and several tests navigate such documents on purpose. This helper turns UTF-16 into
// UTF-8 for the comparisons.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// One input with the verdict of ParseText and the exact ResultText, which is empty when the parse
// succeeds.
struct ParseCase {
    const char16_t* text;
    bool ok;
    const char16_t* message;
};

class ParseMessages : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseMessages, ResultAndMessage) {
    const ParseCase& c = GetParam();
    XmlDocument doc;
    EXPECT_EQ(doc.ParseText(c.text), c.ok);
    EXPECT_EQ(U8(doc.ResultText()), U8(c.message));
}

// Unterminated constructs are reported at their opening '<', wrong characters at the character
// itself. In <a b=1> the unquoted value is at offset 5, while in <a>< b</a> the tag opens at 3 and
// the space after it is reported at 4.
INSTANTIATE_TEST_SUITE_P(
    Xml, ParseMessages,
    testing::Values(
        ParseCase{u"", false, u"Empty document"}, ParseCase{u"<a/>", true, u""},
        ParseCase{u"<?xml version=\"1.0\"?>\r\n<!-- c --><a x='1' y=\"2\">t<![CDATA[<>]]></a>\r\n",
                  true, u""},
        // A DOCTYPE whose internal subset holds '>' in quotes and comments.
        ParseCase{u"<!DOCTYPE r [<!ENTITY e \"a>b\"><!-- ] > -->]><r/>", true, u""},
        ParseCase{u"<a><b></a>", false,
                  u"End tag 'a' at offset 6 does not match start tag 'b' at offset 3"},
        ParseCase{u"<a></b></a>", false, u"No start tag for end tag 'b' at offset 3"},
        ParseCase{u"<a><b>", false, u"Element 'b' at offset 3 not ended"},
        ParseCase{u"<a>< b</a>", false, u"Incorrect tag name character at offset 4"},
        ParseCase{u"<a></ ></a>", false, u"Incorrect tag name character at offset 5"},
        ParseCase{u"<a><!x></a>", false, u"Incorrect ! tag at offset 3"},
        ParseCase{u"<a><!-x--></a>", false, u"Incorrect comment tag at offset 3"},
        ParseCase{u"<a b=\"1\" = ></a>", false, u"Incorrect tag at offset 9"},
        ParseCase{u"<a b=1></a>", false, u"Incorrect tag at offset 5"},
        ParseCase{u"<a></a x>", false, u"Incorrect tag at offset 7"},
        ParseCase{u"<r><a b=\"1", false, u"Element tag at offset 3 unterminated"},
        ParseCase{u"<a></a", false, u"Element end tag at offset 3 unterminated"},
        ParseCase{u"<a><![CDATA[x</a>", false, u"CDATA Section at offset 3 unterminated"},
        ParseCase{u"<r/><?xml version", false, u"Processing instruction at offset 4 unterminated"},
        ParseCase{u"<a><!-- x", false, u"Comment at offset 3 unterminated"},
        ParseCase{u"<r><!DOCTYPE a [<!ENTITY x 'y'>]", false, u"Doctype at offset 3 unterminated"},
        ParseCase{u"<a></a><", false, u"tag at offset 7 unterminated"},
        ParseCase{u"text only", false, u"No root element"},
        ParseCase{u"<a/><b/>", false, u"Root element has sibling"},
        // The root-level checks replace an earlier scan message.
        ParseCase{u"</x>", false, u"No root element"},
        ParseCase{u"<a b=\"1", false, u"No root element"},
        ParseCase{u"<a></b></a><c/>", false, u"Root element has sibling"},
        // The first scan message is kept.
        ParseCase{u"<a></b><!x></a>", false, u"No start tag for end tag 'b' at offset 3"},
        // Offsets count UTF-16 units: the emoji is two of them.
        ParseCase{u"<a>\U0001F600</b></a>", false, u"No start tag for end tag 'b' at offset 5"},
        // Names compare case-sensitively.
        ParseCase{u"<a></A>", false, u"No start tag for end tag 'A' at offset 3"}));

TEST(XmlParse, NullTextIsEmpty) {
    XmlDocument doc(u"<a/>");
    // A null pointer counts as empty text, and like any new parse it drops the earlier document:
    // both the text and the elements of <a/> are gone afterwards.
    EXPECT_FALSE(doc.ParseText(static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(U8(doc.ResultText()), "Empty document");
    EXPECT_TRUE(doc.GetText().empty());
    EXPECT_FALSE(doc.FindElement());
}

TEST(XmlParse, IllFormedDocumentStaysNavigable) {
    XmlDocument doc(u"<a>1</a><b>2</b>");
    EXPECT_EQ(U8(doc.ResultText()), "Root element has sibling");
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(U8(doc.GetElementText()), "1");
    // The search goes on from <a>, so a second top-level element is reached as its sibling
    // although the parse reported an error.
    ASSERT_TRUE(doc.FindElement(u"b"));
    EXPECT_EQ(U8(doc.GetElementText()), "2");

    // Elements closed by an outer end tag keep what they held.
    XmlDocument mismatch(u"<r><a>x<b>y</r>");
    // The single </r> closes <b> and <a> as well, so <b> stays a child of <a> and its text ends
    // where </r> begins.
    ASSERT_TRUE(mismatch.FindElement(u"r"));
    mismatch.EnterElement();
    ASSERT_TRUE(mismatch.FindElement(u"a"));
    mismatch.EnterElement();
    ASSERT_TRUE(mismatch.FindElement(u"b"));
    EXPECT_EQ(U8(mismatch.GetElementText()), "y");
    EXPECT_FALSE(mismatch.FindElement());
}

TEST(XmlParse, ReparseDiscardsIndexAndCursor) {
    XmlDocument doc(u"<a><b/></a>");
    ASSERT_TRUE(doc.FindElement(u"a"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(u"b"));
    ASSERT_TRUE(doc.ParseText(u"<c>t</c>"));
    // The cursor stood on <b> inside <a>. After the new parse neither exists, and <c> is found
    // from the document level without any LeaveElement.
    EXPECT_FALSE(doc.FindElement(u"b"));
    ASSERT_TRUE(doc.FindElement(u"c"));
    EXPECT_EQ(U8(doc.GetElementText()), "t");
}

// Nesting far deeper than any call stack could take.
TEST(XmlParse, DeepNestingDoesNotRecurse) {
    constexpr int kDepth = 100000;
    std::u16string text;
    for (int i = 0; i < kDepth; ++i) text += u"<e>";
    text += u"x";
    for (int i = 0; i < kDepth; ++i) text += u"</e>";
    XmlDocument doc(text);
    EXPECT_EQ(U8(doc.ResultText()), "");
    int depth = 0;
    // Each round finds the only element at this level and steps into it. The last step enters the
    // innermost <e>, which holds just text, so the next search fails and ends the loop.
    while (doc.FindElement(u"e")) {
        ++depth;
        doc.EnterElement();
    }
    EXPECT_EQ(depth, kDepth);
    // Going up one level makes the innermost <e> the main position again, so its text can be read.
    doc.LeaveElement();
    EXPECT_EQ(U8(doc.GetElementText()), "x");

    // Unclosed, then closed all at once by a stray-looking root end tag.
    std::u16string open = u"<r>";
    for (int i = 0; i < kDepth; ++i) open += u"<e>";
    XmlDocument unclosed(open);
    // The message names the innermost open element. <r> takes 3 units and each <e> another 3, so
    // the last one starts at 3 + 3 * 99999 = 300000.
    EXPECT_EQ(U8(unclosed.ResultText()),
              "Element 'e' at offset " + std::to_string(3 + 3 * (kDepth - 1)) + " not ended");
    // One end tag has to close 100000 open elements before <r> itself.
    XmlDocument mismatched(open + u"</r>");
    EXPECT_FALSE(mismatched.ResultText().empty());
    ASSERT_TRUE(mismatched.FindElement(u"r"));
}

// Many unmatched end tags under deep nesting must stay linear.
TEST(XmlParse, ManyUnmatchedEndTagsUnderDeepNesting) {
    std::u16string text;
    for (int i = 0; i < 20000; ++i) text += u"<e>";
    // None of these names is open. Walking all open elements for each end tag would cost 20000 *
    // 20000 = 400 million comparisons. The first </x> follows 20000 * 3 units, hence offset 60000
    // in the message.
    for (int i = 0; i < 20000; ++i) text += u"</x>";
    XmlDocument doc(text);
    EXPECT_EQ(U8(doc.ResultText()), "No start tag for end tag 'x' at offset 60000");
}

// Each test gets a fresh fixture, so the cursor starts ahead of the root element every time.
class Navigation : public testing::Test {
  protected:
    // clang-format off
    XmlDocument doc{u"<?xml version=\"1.0\"?>\n"
                    u"<root>\n"
                    u"  <item name=\"one\">1</item>\n"
                    u"  <other/>\n"
                    u"  <item name=\"two\"><sub>2a</sub><sub>2b</sub></item>\n"
                    u"</root>\n"};
    // clang-format on
};

TEST_F(Navigation, SiblingsChildrenAndLevels) {
    EXPECT_EQ(U8(doc.ResultText()), "");
    EXPECT_FALSE(doc.FindElement(u"item"));  // not at document level
    ASSERT_TRUE(doc.FindElement(u"root"));
    // A search starts behind the current main element, and its failure leaves the cursor on the
    // root, which EnterElement needs next.
    EXPECT_FALSE(doc.FindElement(u"root"));  // no second root
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(u"item"));
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "one");
    ASSERT_TRUE(doc.FindElement());  // any name
    EXPECT_TRUE(doc.GetAttribute(u"name").empty());
    ASSERT_TRUE(doc.FindElement(u"item"));
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "two");
    EXPECT_TRUE(doc.GetElementText().empty());  // has children

    ASSERT_TRUE(doc.FindChildElement(u"sub"));
    // The child position moves on by itself: the first call stops at 2a, this one at 2b, and the
    // third finds nothing. Resetting it makes the next search start at 2a again.
    ASSERT_TRUE(doc.FindChildElement(u"sub"));
    EXPECT_FALSE(doc.FindChildElement(u"sub"));
    doc.ResetChildPos();
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.EnterElement());  // the child position becomes the main position
    EXPECT_EQ(U8(doc.GetElementText()), "2a");
    // The main position is already on 2a after entering, so this search moves on to 2b.
    ASSERT_TRUE(doc.FindElement(u"sub"));
    EXPECT_EQ(U8(doc.GetElementText()), "2b");

    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "two");
    ASSERT_TRUE(doc.LeaveElement());
    // At document level there is no parent to return to; the call fails and the main position
    // stays on the root.
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_FALSE(doc.FindElement());  // main is the root, which has no sibling
}

TEST_F(Navigation, FailedSearchLeavesCursor) {
    ASSERT_TRUE(doc.FindElement(u"root"));
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(u"item"));
    // The second item lies ahead, yet the failed search must not move past the first one.
    EXPECT_FALSE(doc.FindElement(u"missing"));
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "one");
    EXPECT_FALSE(doc.FindChildElement(u"missing"));
    EXPECT_FALSE(doc.FindElement(u"Item"));  // case-sensitive
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "one");
}

TEST_F(Navigation, FindChildWithoutMainFindsFirstElement) {
    // With no main position set, the call takes the root as main and searches its children.
    // Entering then moves main to the child found, the first item.
    ASSERT_TRUE(doc.FindChildElement(u"item"));
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "");  // main is the root
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(U8(doc.GetAttribute(u"name")), "one");
}

TEST(XmlNavigation, EmptyDocumentHasNothing) {
    // A document that never parsed anything must answer every call with false or empty text.
    XmlDocument doc;
    EXPECT_FALSE(doc.FindElement());
    EXPECT_FALSE(doc.FindChildElement());
    EXPECT_FALSE(doc.EnterElement());
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_TRUE(doc.GetElementText().empty());
    EXPECT_TRUE(doc.GetAttribute(u"x").empty());
    EXPECT_FALSE(doc.SetAttribute(u"x", u"1"));
}

struct TextCase {
    const char16_t* xml;
    const char16_t* text;
};

class ElementText : public testing::TestWithParam<TextCase> {};

TEST_P(ElementText, OfRoot) {
    XmlDocument doc(GetParam().xml);
    // Any name matches, so the root is selected whatever the case calls it. The result of the
    // parse is not checked, since one case has a stray end tag.
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(U8(doc.GetElementText()), U8(GetParam().text));
}

// Entities are decoded in plain text but not in CDATA. Runs of only whitespace next to a comment,
// an instruction or CDATA are dropped, while spaces within other runs stay: in the fourth case
// only the run around t&lt; is left. An element with child elements gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Xml, ElementText,
    testing::Values(TextCase{u"<a>  x &amp; y \n</a>", u"  x & y \n"},
                    TextCase{u"<a>&amp;&lt;&gt;&#65;&#x42;&foo;</a>", u"&<>AB&foo;"},
                    TextCase{u"<a>x<![CDATA[<y>&amp;]]>z</a>", u"x<y>&amp;z"},
                    TextCase{u"<a> <!-- c --> t&lt; <?p x?> </a>", u" t< "},
                    TextCase{u"<a>\n  <![CDATA[ c ]]>\n</a>", u" c "},
                    TextCase{u"<a><b>t</b></a>", u""}, TextCase{u"<a/>", u""},
                    TextCase{u"<a></a>", u""}, TextCase{u"<a x='&lt;'>v</a >", u"v"},
                    TextCase{u"<a>v</b></a>", u"v"}));

TEST(XmlAttributes, Values) {
    // Covers both quote styles, spaces around '=', an empty value and a repeated name, of which
    // the first value counts. A missing attribute reads the same as an empty one.
    XmlDocument doc(u"<a one='1' two = \"t&amp;&quot;\" three=\"\" dup=\"x\" dup=\"y\"/>");
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(U8(doc.GetAttribute(u"one")), "1");
    EXPECT_EQ(U8(doc.GetAttribute(u"two")), "t&\"");
    EXPECT_EQ(U8(doc.GetAttribute(u"three")), "");
    EXPECT_EQ(U8(doc.GetAttribute(u"dup")), "x");
    EXPECT_EQ(U8(doc.GetAttribute(u"missing")), "");
    EXPECT_EQ(U8(doc.GetAttribute(u"On")), "");
}

struct EntityCase {
    const char16_t* in;
    const char16_t* out;
};

class Decode : public testing::TestWithParam<EntityCase> {};

TEST_P(Decode, Entities) {
    EXPECT_EQ(U8(XmlDocument::DecodeEntities(GetParam().in)), U8(GetParam().out));
}

// Decoding is a single pass, so &amp;lt; gives &lt; and not '<'. References that are unknown,
// zero, malformed or lack the semicolon stay as written; hex needs a lower-case x. The result is
// one UTF-16 unit: 123456 is 0x1E240 and gives 0xE240.
INSTANTIATE_TEST_SUITE_P(
    Xml, Decode,
    testing::Values(EntityCase{u"&lt;&amp;&gt;&apos;&quot;", u"<&>'\""},
                    EntityCase{u"&amp;lt;", u"&lt;"}, EntityCase{u"&#65;&#x42;&#x4a;", u"ABJ"},
                    EntityCase{u"&#x4E2D;", u"中"}, EntityCase{u"&#0;&#x0;", u"&#0;&#x0;"},
                    EntityCase{u"&#;&#x;&#65", u"&#;&#x;&#65"}, EntityCase{u"&#6a;", u"&#6a;"},
                    EntityCase{u"&#X41;", u"&#X41;"}, EntityCase{u"&#1234567;", u"&#1234567;"},
                    EntityCase{u"&#123456;", u"\uE240"}, EntityCase{u"&foo; & &", u"&foo; & &"},
                    EntityCase{u"&", u"&"}, EntityCase{u"a&lt", u"a&lt"}));

TEST(XmlEntities, Encode) {
    // The flag adds the two quote characters to the three that are escaped in either mode.
    EXPECT_EQ(U8(XmlDocument::EncodeEntities(u"a<&>'\"b", false)), "a&lt;&amp;&gt;'\"b");
    EXPECT_EQ(U8(XmlDocument::EncodeEntities(u"a<&>'\"b", true)), "a&lt;&amp;&gt;&apos;&quot;b");
    // The input already holds an entity. Its '&' must be escaped again, so that decoding once
    // returns &amp; and not a bare '&'.
    const std::u16string mixed = u"x &amp; <y> '\"' 中";
    EXPECT_EQ(U8(XmlDocument::DecodeEntities(XmlDocument::EncodeEntities(mixed, true))), U8(mixed));
}

}  // namespace
}  // namespace qyx
