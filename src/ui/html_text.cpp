// HTML to plain paragraphs: one pass over the decoded text with a small tag reader.
#include "ui/html_text.h"

#include <algorithm>
#include <cstdint>

#include "xml/xml_document.h"

namespace qyx {

namespace {

// Turns a page into paragraphs in a single forward pass: HtmlToParagraphs decodes the UTF-8, walks
// an index over the text and, at a '<' or '&', lets a helper work out how far to jump. The helpers
// keep no state; what has been read so far lives in one Collector, which holds the current line, a
// pending space and the <pre> depth. Characters enter through Text, tags become Break, Bullet,
// Space or Pre calls, and Take comes last because it flushes the open paragraph and moves the
// result out. Unclosed tags and comments swallow the rest of the text instead of failing.
constexpr char16_t kNbsp = 0x00A0;
constexpr char16_t kBullet = 0x2022;

// Names are held without '&' and ';' and compared exactly, so "&amp;" is known while "&AMP;" stays
// text.
struct Entity {
    std::u16string_view name;
    char32_t value;
};
constexpr Entity kEntities[] = {
    {u"amp", U'&'},     {u"lt", U'<'},       {u"gt", U'>'},      {u"quot", U'"'},
    {u"apos", U'\''},   {u"nbsp", 0xA0},     {u"copy", 0xA9},    {u"reg", 0xAE},
    {u"trade", 0x2122}, {u"hellip", 0x2026}, {u"mdash", 0x2014}, {u"ndash", 0x2013},
    {u"lsquo", 0x2018}, {u"rsquo", 0x2019},  {u"ldquo", 0x201C}, {u"rdquo", 0x201D},
    {u"laquo", 0xAB},   {u"raquo", 0xBB},    {u"bull", 0x2022},  {u"middot", 0xB7},
    {u"deg", 0xB0},     {u"sect", 0xA7},     {u"para", 0xB6},    {u"euro", 0x20AC},
    {u"pound", 0xA3},   {u"yen", 0xA5},      {u"cent", 0xA2},    {u"times", 0xD7},
    {u"divide", 0xF7},  {u"shy", 0xAD},
};

// Elements that end a paragraph where they open or close.
constexpr std::u16string_view kBlocks[] = {
    u"address",    u"article", u"aside",   u"blockquote", u"body", u"br",      u"caption",
    u"center",     u"dd",      u"details", u"div",        u"dl",   u"dt",      u"fieldset",
    u"figcaption", u"figure",  u"footer",  u"form",       u"h1",   u"h2",      u"h3",
    u"h4",         u"h5",      u"h6",      u"header",     u"hr",   u"html",    u"li",
    u"main",       u"nav",     u"ol",      u"p",          u"pre",  u"section", u"summary",
    u"table",      u"tbody",   u"tfoot",   u"thead",      u"tr",   u"ul",
};
// Elements whose content is not text to read.
constexpr std::u16string_view kHidden[] = {u"script", u"style", u"title", u"template", u"noembed"};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}
bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}
template <size_t N>
bool In(const std::u16string_view (&set)[N], std::u16string_view name) {
    return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

// Case-insensitive search for an ASCII `needle` from `from`.
size_t FindNoCase(std::u16string_view text, std::u16string_view needle, size_t from) {
    // The needle must already be in lower case, since only the text's side is lowered.
    if (needle.empty() || text.size() < needle.size()) return std::u16string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && Lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::u16string_view::npos;
}

// The end of a tag that starts at `from` (just past its name): the index after its '>',
// skipping quoted attribute values; the text's end when it is not closed.
size_t TagEnd(std::u16string_view text, size_t from) {
    // Holds the quote that opened a value, so <a title="x>y"> ends at the second '>' and an
    // apostrophe inside double quotes closes nothing.
    char16_t quote = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

void AppendCodepoint(std::u16string& out, char32_t cp) {
    // Zero, surrogate halves and values past the end of Unicode become U+FFFD, so a numeric
    // reference cannot put half a surrogate pair into the text.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // For 0x1F600 the rest is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits
        // 0x200 give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes the reference at text[i] == '&'. Returns its length including ';' and the
// characters in `out`; 0 when it is not a reference (the '&' is then text).
size_t DecodeReference(std::u16string_view text, size_t i, std::u16string& out) {
    const size_t semi = text.find(u';', i + 1);
    // A semicolon more than 32 units away does not count, so a stray '&' is not paired with one
    // far down the text. For "&amp;" at 0, semi is 4, body is "amp" and the length returned is 5.
    if (semi == std::u16string_view::npos || semi - i > 32 || semi == i + 1) return 0;
    std::u16string_view body = text.substr(i + 1, semi - i - 1);
    if (body[0] == u'#') {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        std::u16string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        uint32_t value = 0;
        for (char16_t c : digits) {
            uint32_t d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                return 0;
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF) value = 0x110000;  // stays out of range, no overflow
        }
        AppendCodepoint(out, value);
        return semi - i + 1;
    }
    for (const Entity& e : kEntities) {
        if (e.name == body) {
            // The length is returned even when nothing was appended, so the caller still skips the
            // reference.
            if (e.value != 0xAD) AppendCodepoint(out, e.value);  // a soft hyphen shows nothing
            return semi - i + 1;
        }
    }
    return 0;
}

class Collector {
  public:
    void Text(char16_t c) {
        // Inside <pre> each line feed ends a paragraph, and the carriage return is dropped so that
        // CR LF ends just one. Blanks are kept one by one here, but Break still trims both ends of
        // the line.
        if (pre_ > 0) {
            if (c == u'\r') return;
            if (c == u'\n') {
                Break();
                return;
            }
            cur_.push_back(c == u'\t' ? u' ' : c);
            return;
        }
        if (IsBlank(c)) {
            // A blank is only remembered and gets written when a visible character follows, so "a
            // \n b" gives "a b" and blanks at either end leave no trace.
            space_ = !cur_.empty();
            return;
        }
        // The test of the last character avoids doubling a space already there, such as the one
        // after a bullet or one made from a no-break space.
        if (space_ && !cur_.empty() && cur_.back() != u' ') cur_.push_back(u' ');
        space_ = false;
        cur_.push_back(c == kNbsp ? u' ' : c);
    }
    // Keeps table cells apart: "<td>a</td><td>b</td>" gives "a b", since several requests in a row
    // still set just one flag.
    void Space() { space_ = !cur_.empty(); }
    // Repeated calls are harmless: between </p> and <p> nothing has been gathered, so nothing is
    // stored.
    void Break() {
        size_t b = 0, e = cur_.size();
        while (b < e && (cur_[b] == u' ' || cur_[b] == kNbsp)) ++b;
        while (e > b && (cur_[e - 1] == u' ' || cur_[e - 1] == kNbsp)) --e;
        std::u16string p = cur_.substr(b, e - b);
        // A list item without text leaves a lone bullet after trimming, which counts as empty.
        if (!p.empty() && !(p.size() == 1 && p[0] == kBullet)) out_.push_back(std::move(p));
        cur_.clear();
        space_ = false;
    }
    void Bullet() {
        Break();
        cur_ = std::u16string(1, kBullet) + u" ";
    }
    // A depth rather than a flag, so nested <pre> elements end with the outermost one; a stray
    // </pre> cannot take it below zero.
    void Pre(bool open) { pre_ = open ? pre_ + 1 : std::max(0, pre_ - 1); }
    std::vector<std::u16string> Take() {
        Break();
        return std::move(out_);
    }

  private:
    std::vector<std::u16string> out_;
    std::u16string cur_;
    bool space_ = false;
    int pre_ = 0;
};

}  // namespace

std::vector<std::u16string> HtmlToParagraphs(std::string_view html) {
    const std::u16string decoded = Utf8ToUtf16(html);
    std::u16string_view text = decoded;
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
    Collector c;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t ch = text[i];
        if (ch == u'&') {
            std::u16string chars;
            if (const size_t len = DecodeReference(text, i, chars)) {
                // Decoded characters go straight to the collector and are not scanned again, so
                // "&lt;b&gt;" shows as text and does not become a tag.
                for (char16_t u : chars) c.Text(u);
                i += len;
                continue;
            }
            c.Text(ch);
            ++i;
            continue;
        }
        if (ch != u'<') {
            c.Text(ch);
            ++i;
            continue;
        }
        // Comments must be recognised before the general "<!" case, because TagEnd would stop at
        // the first '>' inside the comment.
        if (text.substr(i, 4) == u"<!--") {
            const size_t end = text.find(u"-->", i + 4);
            i = end == std::u16string_view::npos ? text.size() : end + 3;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == u'!' || text[i + 1] == u'?')) {
            i = TagEnd(text, i + 2);  // doctype, processing instruction
            continue;
        }
        size_t j = i + 1;
        const bool closing = j < text.size() && text[j] == u'/';
        if (closing) ++j;
        std::u16string name;
        while (j < text.size() && IsNameChar(text[j])) name.push_back(Lower(text[j++]));
        if (name.empty()) {  // a lone '<' is text
            c.Text(ch);
            ++i;
            continue;
        }
        i = TagEnd(text, j);
        if (In(kHidden, name)) {
            if (!closing) {
                // Everything up to the matching end tag is dropped.
                const size_t end = FindNoCase(text, u"</" + name, i);
                // The content is searched as raw text, so a '<' inside a script is not read as a
                // tag. The +2 steps over "</" before TagEnd looks for the closing '>'.
                i = end == std::u16string_view::npos ? text.size() : TagEnd(text, end + 2);
            }
            continue;
        }
        // Tested before kBlocks, which also lists "li"; the closing tag falls through to it and
        // just ends the paragraph.
        if (name == u"li" && !closing) {
            c.Bullet();
        } else if (In(kBlocks, name)) {
            c.Break();
            if (name == u"pre") c.Pre(!closing);
        } else if (name == u"td" || name == u"th") {
            c.Space();
        }
    }
    return c.Take();
}

}  // namespace qyx
