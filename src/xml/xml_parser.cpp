// The one-pass scanner behind ParseText: walks the text once, left to right, keeping
// the open elements as a chain of parent links (never the call stack), and records one
// index entry per element. The first error message wins; scanning goes on after it.
#include <string>
#include <unordered_map>

#include "base/text.h"
#include "xml/xml_index.h"

namespace qyx {

using xml::kEmptyForm;
using xml::kErrorInside;
using xml::kNotEnded;

// Turns XML text into a flat array of element records joined by index numbers. Run makes record 0
// for the document, so 0 also means "none" in the links, then jumps from one '<' to the next and
// lets Markup decide what starts there. Start tags go to Open and end tags through EndTag to
// Close, which keep open_ and last_ in step so that siblings are linked as they come. Parse runs
// it once and joins its message to the caller's.
class XmlDocument::Parser {
  public:
    Parser(std::u16string_view text, std::vector<Element>& index) : s_(text), idx_(index) {}

    // Returns the parse message (empty when none); `wellFormed` tells the result.
    std::u16string Run(bool& wellFormed);

  private:
    // Reads the name back from the text, so the record holds no copy; start must be set before
    // this is called.
    std::u16string_view Name(int e) const {
        const Element& r = idx_[e];
        const int b = r.start + 1;
        return s_.substr(b, xml::NameEnd(s_, b) - b);
    }
    // Only the first message is kept, so only that one is formatted: a document with
    // thousands of unclosed elements would otherwise format one message per element.
    template <typename... Args>
    void Fail(std::u16string_view fmt, const Args&... args) {
        if (!error_) {
            error_ = true;
            message_ = Format(fmt, args...);
        }
        // Done for later errors too, not just the first. Only the innermost open element is
        // marked, not its ancestors, and nothing is marked at document level.
        if (open_) idx_[open_].flags |= kErrorInside;
    }
    int NewRecord();
    void Open(int start, int startTagLen, bool emptyForm);
    void Close(int length, int endTagLen, bool ended);
    void EndTag(std::u16string_view name, int tagStart, int tagEnd);
    // Each returns the position to resume at, or -1 when the construct runs off the end.
    int Markup(int pos);
    int Doctype(int pos);

    std::u16string_view s_;
    std::vector<Element>& idx_;
    // The keys are views into the text, so the text must stay unchanged while the parser lives.
    // Counts drop to 0 but entries stay.
    std::unordered_map<std::u16string_view, int> openNames_;  // name -> open count
    int open_ = 0;  // innermost open element (0: document level)
    int last_ = 0;  // last child of open_ so far
    bool error_ = false;
    std::u16string message_;
};

int XmlDocument::Parser::NewRecord() {
    // Grows by about half, for example from 18 to 18 + 9 + 1 = 28 records. This can move the
    // array, so references into it must be taken again afterwards.
    if (idx_.size() == idx_.capacity()) idx_.reserve(idx_.capacity() + idx_.capacity() / 2 + 1);
    idx_.emplace_back();
    return static_cast<int>(idx_.size() - 1);
}

void XmlDocument::Parser::Open(int start, int startTagLen, bool emptyForm) {
    const int e = NewRecord();
    Element& r = idx_[e];
    r.start = start;
    r.startTagLen = startTagLen;
    r.length = startTagLen;
    r.level = idx_[open_].level + 1;
    r.parent = open_;
    r.prev = last_;
    if (last_)
        idx_[last_].next = e;
    else
        idx_[open_].first = e;
    // An empty-element tag is complete at once and becomes the previous sibling. Any other start
    // tag becomes the open element, with no children yet.
    if (emptyForm) {
        r.flags |= kEmptyForm;
        last_ = e;
    } else {
        ++openNames_[Name(e)];
        open_ = e;
        last_ = 0;
    }
}

// Ends the innermost open element at offset `end` and steps out to its parent, where it is now the
// last child. The caller makes sure that open_ is not 0.
void XmlDocument::Parser::Close(int end, int endTagLen, bool ended) {
    Element& r = idx_[open_];
    r.length = end - r.start;
    r.endTagLen = endTagLen;
    if (!ended) r.flags |= kNotEnded;
    --openNames_[Name(open_)];
    last_ = open_;
    open_ = r.parent;
}

void XmlDocument::Parser::EndTag(std::u16string_view name, int tagStart, int tagEnd) {
    if (open_ && Name(open_) == name) {
        Close(tagEnd, tagEnd - tagStart, true);
        return;
    }
    // The count tells without a walk up the parents whether such an element is open. A stray end
    // tag is reported and closes nothing.
    auto it = openNames_.find(name);
    if (it == openNames_.end() || it->second <= 0) {
        Fail(u"No start tag for end tag '%s' at offset %d", name, tagStart);
        return;
    }
    Fail(u"End tag '%s' at offset %d does not match start tag '%s' at offset %d", name, tagStart,
         Name(open_), idx_[open_].start);
    // The elements in between end where this end tag starts.
    while (Name(open_) != name) Close(tagStart, 0, false);
    Close(tagEnd, tagEnd - tagStart, true);
}

// Finds the '>' that ends the declaration. Quoted strings, and comments inside the [ ] subset, are
// jumped over whole, so a '>' or ']' in them does not count; nor does a '>' of a declaration
// within the subset.
int XmlDocument::Parser::Doctype(int pos) {
    const int n = static_cast<int>(s_.size());
    bool subset = false;
    int i = pos + 9;
    while (i < n) {
        const char16_t c = s_[i];
        if (xml::IsQuote(c)) {
            const size_t close = s_.find(c, static_cast<size_t>(i) + 1);
            if (close == std::u16string_view::npos) break;
            i = static_cast<int>(close) + 1;
        } else if (subset && s_.compare(i, 4, u"<!--") == 0) {
            const size_t close = s_.find(u"-->", static_cast<size_t>(i) + 4);
            if (close == std::u16string_view::npos) break;
            i = static_cast<int>(close) + 3;
        } else if (c == u'[') {
            subset = true;
            ++i;
        } else if (c == u']') {
            subset = false;
            ++i;
        } else if (c == u'>' && !subset) {
            return i + 1;
        } else {
            ++i;
        }
    }
    Fail(u"%s at offset %d unterminated", u"Doctype", pos);
    return -1;
}

int XmlDocument::Parser::Markup(int pos) {
    const int n = static_cast<int>(s_.size());
    if (pos + 1 >= n) {
        Fail(u"%s at offset %d unterminated", u"tag", pos);
        return -1;
    }
    // The search starts after the opening characters, so the dashes of "<!-->" cannot serve as the
    // comment's end too.
    auto until = [&](std::u16string_view close, int from, const char16_t* what) -> int {
        const size_t at = s_.find(close, static_cast<size_t>(from));
        if (at == std::u16string_view::npos) {
            Fail(u"%s at offset %d unterminated", what, pos);
            return -1;
        }
        return static_cast<int>(at + close.size());
    };
    const char16_t c = s_[pos + 1];
    if (c == u'!') {
        if (s_.compare(pos, 4, u"<!--") == 0) return until(u"-->", pos + 4, u"Comment");
        if (s_.compare(pos, 3, u"<!-") == 0) {
            Fail(u"Incorrect %s at offset %d", u"comment tag", pos);
            return pos + 3;
        }
        if (s_.compare(pos, 9, u"<![CDATA[") == 0) return until(u"]]>", pos + 9, u"CDATA Section");
        if (s_.compare(pos, 9, u"<!DOCTYPE") == 0) return Doctype(pos);
        Fail(u"Incorrect %s at offset %d", u"! tag", pos);
        return pos + 2;
    }
    if (c == u'?') return until(u"?>", pos + 2, u"Processing instruction");
    if (c == u'/') {
        const int nameBegin = pos + 2;
        const int nameEnd = xml::NameEnd(s_, nameBegin);
        if (nameEnd == nameBegin) {
            Fail(u"Incorrect %s at offset %d", u"tag name character", nameBegin);
            // Resumes right after "</", so in "</<a>" the start tag is still found.
            return nameBegin;
        }
        int j = xml::SkipBlanks(s_, nameEnd);
        int tagEnd;
        if (j < n && s_[j] == u'>') {
            tagEnd = j + 1;
        } else {
            if (j < n) Fail(u"Incorrect %s at offset %d", u"tag", j);
            while (j < n && s_[j] != u'>' && s_[j] != u'<') ++j;
            if (j >= n) {
                Fail(u"%s at offset %d unterminated", u"Element end tag", pos);
                return -1;
            }
            // A '<' is left for the next call: "</a<b>" ends a at offset 3, and "<b>" is then read
            // as a start tag.
            tagEnd = s_[j] == u'>' ? j + 1 : j;
        }
        EndTag(s_.substr(nameBegin, nameEnd - nameBegin), pos, tagEnd);
        return tagEnd;
    }
    if (xml::IsNameEnd(c)) {
        Fail(u"Incorrect %s at offset %d", u"tag name character", pos + 1);
        return pos + 1;  // the '<' stays character data
    }
    const int nameEnd = xml::NameEnd(s_, pos + 1);
    // Attributes are not recorded here; the scan only finds the tag's end and its first error.
    const xml::TagScan tag = xml::ScanAttributes(s_, nameEnd, [](const xml::AttrSpan&) {});
    if (tag.unterminated) {
        Fail(u"%s at offset %d unterminated", u"Element tag", pos);
        return -1;
    }
    // Comes before Open, so kErrorInside falls on the enclosing element and not on the one this
    // tag starts.
    if (tag.errorAt >= 0) Fail(u"Incorrect %s at offset %d", u"tag", tag.errorAt);
    Open(pos, tag.end - pos, tag.emptyForm);
    return tag.end;
}

std::u16string XmlDocument::Parser::Run(bool& wellFormed) {
    const int n = static_cast<int>(s_.size());
    idx_.clear();
    // A first guess of one element per 64 units of text; NewRecord grows the array when there are
    // more.
    idx_.reserve(static_cast<size_t>(n) / 64 + 8);
    idx_.emplace_back();
    idx_[0].length = n;
    if (n == 0) {
        wellFormed = false;
        return u"Empty document";
    }
    int pos = 0;
    // Markup returns a position past the '<' it was given, or -1, so the loop always ends.
    while (pos < n) {
        const size_t lt = s_.find(u'<', static_cast<size_t>(pos));
        if (lt == std::u16string_view::npos) break;
        pos = Markup(static_cast<int>(lt));
        if (pos < 0) break;
    }
    // Elements still open run to the end of the text, innermost first. For "<a><b>" the message
    // names b at offset 3, and the lengths become 3 for b and 6 for a.
    while (open_) {
        Fail(u"Element '%s' at offset %d not ended", Name(open_), idx_[open_].start);
        Close(n, 0, false);
    }
    int roots = 0;
    for (int e = idx_[0].first; e; e = idx_[e].next) ++roots;
    // These two set the message directly because they replace an earlier one, which Fail would
    // keep.
    if (roots == 0) {
        error_ = true;
        message_ = u"No root element";
    } else if (roots > 1) {
        error_ = true;
        message_ = u"Root element has sibling";
    }
    wellFormed = !error_;
    return message_;
}

// Rebuilds the index from text_ and resets the three positions, which would otherwise refer to the
// old index. The file message is put before the parser's, but it does not affect the returned
// result.
bool XmlDocument::Parse(std::u16string_view fileMessage) {
    parentPos_ = mainPos_ = childPos_ = 0;
    bool wellFormed = false;
    Parser parser(text_, Index());
    const std::u16string message = parser.Run(wellFormed);
    result_.assign(fileMessage);
    if (!message.empty()) {
        if (!result_.empty()) result_ += u", ";
        result_ += message;
    }
    return wellFormed;
}

}  // namespace qyx
