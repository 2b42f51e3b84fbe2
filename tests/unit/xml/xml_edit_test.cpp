// Building documents: the text layout that AddElement and SetAttribute produce, and
// that the index stays right after each edit (checked against a fresh parse).
#include <gtest/gtest.h>

#include <string>

#include "xml/xml_document.h"

namespace qyx {
namespace {

std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

std::string Entry(XmlDocument& doc, int depth) {
    return std::to_string(depth) + ":" + U8(doc.GetAttribute(u"v")) + ":" +
           U8(doc.GetElementText()) + ";";
}

// Walks the tree below the root (the main position) in document order, writing depth,
// attribute "v" and element text of each element. The same walk over an edited
// document and over a fresh parse of its text means the edits left the index right.
std::string WalkFromRoot(XmlDocument& doc) {
    std::string out = Entry(doc, 0);
    int depth = 0;
    doc.ResetChildPos();
    doc.EnterElement();
    for (;;) {
        if (doc.FindElement()) {
            out += Entry(doc, depth + 1);
            doc.EnterElement();
            ++depth;
        } else if (depth > 0 && doc.LeaveElement()) {
            --depth;
        } else {
            return out;
        }
    }
}

void ExpectSameAsFreshParse(XmlDocument& edited) {
    while (edited.LeaveElement()) {
    }
    XmlDocument fresh(edited.GetText());
    ASSERT_TRUE(fresh.FindElement());
    EXPECT_EQ(WalkFromRoot(edited), WalkFromRoot(fresh));
}

TEST(XmlBuild, SettingsDocumentLayout) {
    XmlDocument doc;
    doc.ParseText(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    ASSERT_TRUE(doc.AddElement(u"config"));
    ASSERT_TRUE(doc.SetAttribute(u"status", 2));
    ASSERT_TRUE(doc.SetAttribute(u"lang", u"Español"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(u"installPath", u"C:\\Program Files\\A&B"));
    ASSERT_TRUE(doc.AddElement(u"empty"));
    ASSERT_TRUE(doc.AddElement(u"join", u"1"));
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(U8(doc.GetText()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<config status=\"2\" lang=\"Español\">\r\n"
              "<installPath>C:\\Program Files\\A&amp;B</installPath>\r\n"
              "<empty/>\r\n"
              "<join>1</join>\r\n"
              "</config>\r\n");

    // The built document reads back.
    XmlDocument back(doc.GetText());
    EXPECT_EQ(U8(back.ResultText()), "");
    ASSERT_TRUE(back.FindElement(u"config"));
    EXPECT_EQ(U8(back.GetAttribute(u"lang")), "Español");
    back.EnterElement();
    ASSERT_TRUE(back.FindElement(u"installPath"));
    EXPECT_EQ(U8(back.GetElementText()), "C:\\Program Files\\A&B");
}

struct AddCase {
    const char16_t* start;
    const char16_t* path;  // names to FindElement/EnterElement first, '/'-separated
    const char16_t* name;
    const char16_t* text;
    const char16_t* expected;
};

class AddLayout : public testing::TestWithParam<AddCase> {};

TEST_P(AddLayout, Text) {
    const AddCase& c = GetParam();
    XmlDocument doc(c.start);
    std::u16string_view path = c.path;
    while (!path.empty()) {
        const size_t slash = path.find(u'/');
        const std::u16string_view step = path.substr(0, slash);
        if (step == u">")
            ASSERT_TRUE(doc.EnterElement());
        else
            ASSERT_TRUE(doc.FindElement(step)) << U8(step);
        path = slash == std::u16string_view::npos ? u"" : path.substr(slash + 1);
    }
    ASSERT_TRUE(doc.AddElement(c.name, c.text));
    EXPECT_EQ(U8(doc.GetText()), U8(c.expected));
    // The new element is the main position.
    EXPECT_EQ(U8(doc.GetElementText()),
              U8(XmlDocument::DecodeEntities(XmlDocument::EncodeEntities(c.text, false))));
    ExpectSameAsFreshParse(doc);
}

INSTANTIATE_TEST_SUITE_P(
    Xml, AddLayout,
    testing::Values(
        // Into an empty-element parent: start and end tag on separate lines.
        AddCase{u"<a/>", u"a/>", u"b", u"", u"<a>\r\n<b/>\r\n</a>"},
        AddCase{u"<a x=\"1\" />", u"a/>", u"b", u"t", u"<a x=\"1\" >\r\n<b>t</b>\r\n</a>"},
        // Into a parent with tags and no content.
        AddCase{u"<a></a>", u"a/>", u"b", u"", u"<a>\r\n<b/>\r\n</a>"},
        // At the end of the parent's content, past trailing whitespace.
        AddCase{u"<a>\r\n<b/>\r\n</a>", u"a/>", u"c", u"", u"<a>\r\n<b/>\r\n<c/>\r\n</a>"},
        AddCase{u"<a><b/></a>", u"a/>", u"c", u"<&>", u"<a><b/><c>&lt;&amp;&gt;</c>\r\n</a>"},
        // After the main element, before its next sibling.
        AddCase{u"<a>\r\n<b/>\r\n<d/>\r\n</a>", u"a/>/b", u"c", u"",
                u"<a>\r\n<b/>\r\n<c/>\r\n<d/>\r\n</a>"},
        // Text (not whitespace) after the main element keeps the insert point.
        AddCase{u"<a><b/>x<d/></a>", u"a/>/b", u"c", u"", u"<a><b/><c/>\r\nx<d/></a>"},
        // At document level: the end of the text.
        AddCase{u"", u"", u"r", u"", u"<r/>\r\n"},
        AddCase{u"<?xml version=\"1.0\"?>\n", u"", u"r", u"", u"<?xml version=\"1.0\"?>\n<r/>\r\n"},
        // Deeper: the ancestors grow, later siblings shift.
        AddCase{u"<r><a/><z>t</z></r>", u"r/>/a/>", u"b", u"1",
                u"<r><a>\r\n<b>1</b>\r\n</a><z>t</z></r>"}));

struct AttrCase {
    const char16_t* start;
    const char16_t* name;
    const char16_t* value;
    const char16_t* expected;
};

class AttributeLayout : public testing::TestWithParam<AttrCase> {};

TEST_P(AttributeLayout, Text) {
    const AttrCase& c = GetParam();
    XmlDocument doc(c.start);
    ASSERT_TRUE(doc.FindElement(u"a"));
    ASSERT_TRUE(doc.SetAttribute(c.name, c.value));
    EXPECT_EQ(U8(doc.GetText()), U8(c.expected));
    EXPECT_EQ(U8(doc.GetAttribute(c.name)), U8(c.value));
    ExpectSameAsFreshParse(doc);
}

INSTANTIATE_TEST_SUITE_P(
    Xml, AttributeLayout,
    testing::Values(
        AttrCase{u"<a/>", u"x", u"1", u"<a x=\"1\"/>"},
        AttrCase{u"<a  >t</a>", u"x", u"1", u"<a x=\"1\"  >t</a>"},
        AttrCase{u"<a y='2'/>", u"x", u"1", u"<a y='2' x=\"1\"/>"},
        // An existing value is replaced with its quotes, the first of duplicates.
        AttrCase{u"<a y='2' z=\"3\"/>", u"y", u"say \"hi\"",
                 u"<a y=\"say &quot;hi&quot;\" z=\"3\"/>"},
        AttrCase{u"<a b=\"1\" b=\"2\"/>", u"b", u"<&>", u"<a b=\"&lt;&amp;&gt;\" b=\"2\"/>"},
        // Values that are not quoted, or missing, get a quoted one.
        AttrCase{u"<a u=1 >x</a>", u"u", u"v", u"<a u=\"v\" >x</a>"},
        AttrCase{u"<a d>x</a>", u"d", u"v", u"<a d=\"v\">x</a>"},
        AttrCase{u"<a><b v='1'/><c>t</c></a>", u"x", u"", u"<a x=\"\"><b v='1'/><c>t</c></a>"}));

TEST(XmlBuild, EditsKeepIndexConsistent) {
    XmlDocument doc(u"<r>\r\n<a v=\"1\"/>\r\n<b>t</b>\r\n<c v='x'><d/></c>\r\n</r>\r\n");
    ASSERT_TRUE(doc.FindElement(u"r"));
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(u"a"));
    ASSERT_TRUE(doc.SetAttribute(u"v", u"a longer value"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(u"a1", u"x"));
    ASSERT_TRUE(doc.SetAttribute(u"v", u"q\"q"));
    ASSERT_TRUE(doc.AddElement(u"a2"));
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindElement(u"c"));
    ASSERT_TRUE(doc.SetAttribute(u"v", 7));  // replaces a single-quoted value
    ASSERT_TRUE(doc.SetAttribute(u"w", u""));
    ASSERT_TRUE(doc.FindChildElement(u"d"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetAttribute(u"v", u"<d>"));
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.LeaveElement());

    EXPECT_EQ(U8(doc.GetText()),
              "<r>\r\n<a v=\"a longer value\">\r\n<a1 v=\"q&quot;q\">x</a1>\r\n<a2/>\r\n</a>\r\n"
              "<b>t</b>\r\n<c v=\"7\" w=\"\"><d v=\"&lt;d&gt;\"/></c>\r\n</r>\r\n");
    XmlDocument fresh(doc.GetText());
    EXPECT_EQ(U8(fresh.ResultText()), "");
    ExpectSameAsFreshParse(doc);
}

}  // namespace
}  // namespace qyx
