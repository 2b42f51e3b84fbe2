// Reading a page as paragraphs: what is kept, what is dropped and where lines break.
#include <gtest/gtest.h>

#include "ui/html_text.h"

namespace qyx {
namespace {

// One row of the table. The struct stores bare pointers, so name and html must point to storage
// that outlives the tests, as string literals do.
struct HtmlCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only ASCII letters,
    // digits and underscores.
    const char* name;
    const char* html;
    // Compared whole, so count and order matter: the empty third list item adds no entry, and the
    // cells a and b of one row give the single entry "a b".
    std::vector<std::u16string> paragraphs;
};

class HtmlText : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlText, Paragraphs) {
    EXPECT_EQ(HtmlToParagraphs(GetParam().html), GetParam().paragraphs);
}

// In bad_references the zero, surrogate and too large numbers each become U+FFFD, while &#xZZ; has
// no hex digits and stays as text. In utf8_and_attributes the literal must stay split before the
// "e": a hex escape takes every hex digit that follows, so \x9Fe would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlText,
    ::testing::Values(
        HtmlCase{"page",
                 "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Licence</title>"
                 "<style>p { color: red }</style></head><body><h1>Terms</h1>\n"
                 "<p>First   paragraph\n  spans lines.</p><p>Second.</p></body></html>",
                 {u"Terms", u"First paragraph spans lines.", u"Second."}},
        HtmlCase{"breaks_and_inline",
                 "one<br>two<br/>three <b>bold</b><i> and</i> <a href=x>link</a>",
                 {u"one", u"two", u"three bold and link"}},
        HtmlCase{"script_and_comment",
                 "<p>a<script>if (x < 1) { document.write('<p>no</p>'); }</script>b</p>"
                 "<!-- <p>hidden</p> --><SCRIPT type='x'>y</SCRIPT>c",
                 {u"ab", u"c"}},
        HtmlCase{"references",
                 "<p>&lt;tag&gt; &amp; &quot;q&quot; &#169; &#x20AC; &copy;&nbsp;2026 &unknown; "
                 "&#x1F600; & alone</p>",
                 {u"<tag> & \"q\" \u00A9 \u20AC \u00A9 2026 &unknown; \U0001F600 & alone"}},
        HtmlCase{"bad_references",
                 "&#0; &#xD800; &#99999999999; &#xZZ;",
                 {u"\uFFFD \uFFFD \uFFFD &#xZZ;"}},
        HtmlCase{"lists_and_tables",
                 "<ul><li>first</li><li> second </li><li></li></ul>"
                 "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>",
                 {u"\u2022 first", u"\u2022 second", u"a b", u"c"}},
        HtmlCase{"pre_keeps_blanks", "<pre>  x  y\nz</pre>after  it", {u"x  y", u"z", u"after it"}},
        HtmlCase{"utf8_and_attributes",
                 "<p title=\"a > b\" class='c'>Gr\xC3\xBC\xC3\x9F"
                 "e \xE4\xB8\xAD\xE6\x96\x87</p>",
                 {u"Gr\u00FC\u00DFe \u4E2D\u6587"}},
        HtmlCase{"unclosed_and_stray", "text < 3 and <p unclosed", {u"text < 3 and"}},
        HtmlCase{"unclosed_script", "<p>keep</p><script>lost", {u"keep"}},
        HtmlCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qyx
