// XmlDocument: cursor navigation over the element index, element text and attribute
// reads, and the in-place edits (AddElement, SetAttribute) that shift the index
// instead of parsing again.
#include "xml/xml_document.h"

#include "base/text.h"
#include "xml/xml_index.h"

namespace qyx {

using xml::kEmptyForm;

XmlDocument::XmlDocument() = default;

XmlDocument::XmlDocument(const char16_t* text) {
    ParseText(text);
}

XmlDocument::XmlDocument(std::u16string_view text) {
    ParseText(text);
}

// Defined here because deleting the vector needs the complete Element, which the header only
// forward-declares.
XmlDocument::~XmlDocument() {
    delete index_;
}

// Creates the index on first use, so AddElement can build a document without an earlier parse.
// Record 0 is no element: it spans the whole text and is the parent of the top-level elements,
// which lets 0 mean "none" in links and cursor positions.
std::vector<XmlDocument::Element>& XmlDocument::Index() {
    if (!index_) {
        index_ = new std::vector<Element>(1);
        (*index_)[0].length = static_cast<int>(text_.size());
    }
    return *index_;
}

bool XmlDocument::ParseText(const char16_t* text) {
    // Null is turned into an empty view first, since a string_view must not be built from a null
    // pointer.
    return ParseText(text ? std::u16string_view(text) : std::u16string_view());
}

bool XmlDocument::ParseText(std::u16string_view text) {
    text_.assign(text);
    return Parse({});
}

// Needs an existing index. The view points into text_, so use or copy it before a Splice changes
// the text.
std::u16string_view XmlDocument::NameOf(int element) const {
    const Element& r = (*index_)[element];
    const int b = r.start + 1;
    return std::u16string_view(text_).substr(b, xml::NameEnd(text_, b) - b);
}

bool XmlDocument::NameIs(int element, std::u16string_view name) const {
    // An empty name matches whichever element is tested; this is how the Find calls without an
    // argument step through siblings.
    if (name.empty()) return true;
    // flags_ is always 0 here: names compare case-sensitively.
    if (flags_ == 0) return NameOf(element) == name;
    return AsciiLower(NameOf(element)) == AsciiLower(name);
}

// Searches from the sibling after mainPos_, or from the parent's first child when mainPos_ is 0,
// so repeated calls walk through siblings of the same name. A miss leaves the cursor alone; a hit
// clears childPos_, which belonged to the previous main element.
bool XmlDocument::FindElement(std::u16string_view name) {
    if (!index_) return false;
    const auto& idx = *index_;
    for (int e = mainPos_ ? idx[mainPos_].next : idx[parentPos_].first; e; e = idx[e].next) {
        if (NameIs(e, name)) {
            mainPos_ = e;
            childPos_ = 0;
            return true;
        }
    }
    return false;
}

bool XmlDocument::FindChildElement(std::u16string_view name) {
    if (!index_) return false;
    // With no main element, the first one under the parent is selected. That move stays in force
    // even when no child matches below.
    if (!mainPos_ && !FindElement()) return false;
    const auto& idx = *index_;
    for (int e = childPos_ ? idx[childPos_].next : idx[mainPos_].first; e; e = idx[e].next) {
        if (NameIs(e, name)) {
            childPos_ = e;
            return true;
        }
    }
    return false;
}

// Moves the cursor one level down. With no child selected mainPos_ becomes 0, so FindElement then
// starts at the first child and AddElement appends inside the entered element.
bool XmlDocument::EnterElement() {
    if (!mainPos_) return false;
    parentPos_ = mainPos_;
    mainPos_ = childPos_;
    childPos_ = 0;
    return true;
}

// The reverse of EnterElement: the element just left becomes the child position, so
// FindChildElement resumes behind it. The order matters, as each position is read before it is
// overwritten.
bool XmlDocument::LeaveElement() {
    if (!parentPos_) return false;
    childPos_ = mainPos_;
    mainPos_ = parentPos_;
    parentPos_ = (*index_)[parentPos_].parent;
    return true;
}

namespace {

bool AllBlank(std::u16string_view s) {
    for (char16_t c : s)
        if (!xml::IsBlank(c)) return false;
    return true;
}

}  // namespace

// Gives text only for an element without child elements; no main element, a child or the "<a/>"
// form yields an empty string.
std::u16string XmlDocument::GetElementText() const {
    if (!mainPos_) return {};
    const Element& r = (*index_)[mainPos_];
    if (r.first || (r.flags & kEmptyForm)) return {};
    const std::u16string_view s(text_);
    const std::u16string_view content =
        s.substr(r.start + r.startTagLen, r.length - r.startTagLen - r.endTagLen);
    // Without markup the content is decoded whole, blanks included: "<a> </a>" gives one space.
    // The loop below instead drops pieces of text that are entirely blank.
    if (content.find(u'<') == std::u16string_view::npos) return DecodeEntities(content);

    std::u16string out;
    size_t i = 0;
    auto skipPast = [&](std::u16string_view close, size_t from) {
        const size_t at = content.find(close, from);
        return at == std::u16string_view::npos ? content.size() : at + close.size();
    };
    while (i < content.size()) {
        if (content[i] != u'<') {
            size_t j = content.find(u'<', i);
            if (j == std::u16string_view::npos) j = content.size();
            const std::u16string_view node = content.substr(i, j - i);
            if (!AllBlank(node)) out += DecodeEntities(node);
            i = j;
        } else if (content.compare(i, 9, u"<![CDATA[") == 0) {
            // CDATA is copied without decoding: "x&amp;<![CDATA[&lt;]]>" gives "x&&lt;". If "]]>"
            // is absent, the rest of the content is taken.
            const size_t at = content.find(u"]]>", i + 9);
            const size_t end = at == std::u16string_view::npos ? content.size() : at;
            out.append(content.substr(i + 9, end - (i + 9)));
            i = at == std::u16string_view::npos ? content.size() : at + 3;
        } else if (content.compare(i, 4, u"<!--") == 0) {
            i = skipPast(u"-->", i + 4);
        } else if (content.compare(i, 2, u"<?") == 0) {
            i = skipPast(u"?>", i + 2);
        } else {
            i = skipPast(u">", i + 1);  // stray markup such as an unmatched end tag
        }
    }
    return out;
}

std::u16string XmlDocument::GetAttribute(std::u16string_view name) const {
    if (!mainPos_) return {};
    const Element& r = (*index_)[mainPos_];
    // The view begins at the start of the document, not of the tag, so scanned offsets are
    // positions in text_ as well. It stops at the end of the start tag, keeping the scan out of
    // the content.
    const std::u16string_view tag = std::u16string_view(text_).substr(0, r.start + r.startTagLen);
    std::u16string value;
    bool found = false;
    xml::ScanAttributes(tag, xml::NameEnd(tag, r.start + 1), [&](const xml::AttrSpan& a) {
        // The first of duplicate attributes wins. An absent attribute and one without a value both
        // give an empty string.
        if (found || tag.substr(a.nameBegin, a.nameEnd - a.nameBegin) != name) return;
        found = true;
        if (a.hasValue) value = DecodeEntities(tag.substr(a.valueBegin, a.valueEnd - a.valueBegin));
    });
    return value;
}

// The removed range must not hold an element's start, because no records are deleted here. Only
// starts and total lengths are adjusted; the caller corrects startTagLen and endTagLen.
void XmlDocument::Splice(int pos, int removeLen, std::u16string_view insert, int owner) {
    text_.replace(static_cast<size_t>(pos), static_cast<size_t>(removeLen), insert);
    const int delta = static_cast<int>(insert.size()) - removeLen;
    auto& idx = Index();
    // Records from pos onward move, including one that starts exactly there. The owner is exempt
    // because the edit lies inside it: it grows and stays in place.
    for (size_t e = 1; e < idx.size(); ++e)
        if (idx[e].start >= pos && static_cast<int>(e) != owner) idx[e].start += delta;
    // The walk up ends with record 0, whose length must keep matching the size of text_.
    for (int e = owner;; e = idx[e].parent) {
        idx[e].length += delta;
        if (e == 0) break;
    }
}

bool XmlDocument::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (!mainPos_) return false;
    // A copy, since Splice changes the record. The tag view below is likewise of use only until
    // the text is edited; after that just the saved offsets count.
    const Element r = (*index_)[mainPos_];
    const std::u16string_view tag = std::u16string_view(text_).substr(0, r.start + r.startTagLen);
    const int nameEnd = xml::NameEnd(tag, r.start + 1);
    int after = nameEnd;  // end of the last attribute
    bool found = false;
    xml::AttrSpan hit;
    xml::ScanAttributes(tag, nameEnd, [&](const xml::AttrSpan& a) {
        // Runs for each attribute, even after a hit, so it ends up behind the last one. A new
        // attribute therefore goes in front of the closing ">" or "/>": adding c=2 to <a b="1"/>
        // gives <a b="1" c="2"/>.
        after = a.outerEnd;
        if (!found && tag.substr(a.nameBegin, a.nameEnd - a.nameBegin) == name) {
            found = true;
            hit = a;
        }
    });
    const std::u16string quoted = u"\"" + EncodeEntities(value, true) + u"\"";
    // The text's growth is measured over whichever branch runs and then added to startTagLen,
    // which Splice leaves untouched.
    const int before = static_cast<int>(text_.size());
    // An existing value is replaced together with its quotes; a bare name gets "=" and the value
    // right behind it; otherwise a whole new attribute is inserted.
    if (found && hit.hasValue) {
        Splice(hit.outerBegin, hit.outerEnd - hit.outerBegin, quoted, mainPos_);
    } else if (found) {
        Splice(hit.nameEnd, 0, u"=" + quoted, mainPos_);
    } else {
        std::u16string attr = u" ";
        attr.append(name);
        attr += u"=";
        attr += quoted;
        Splice(after, 0, attr, mainPos_);
    }
    (*index_)[mainPos_].startTagLen += static_cast<int>(text_.size()) - before;
    return true;
}

bool XmlDocument::SetAttribute(std::u16string_view name, int value) {
    return SetAttribute(name, Format(u"%d", value));
}

// Inserts after the main element, or as the last child of the parent when there is none, and makes
// the new element the main one. EnterElement followed by AddElement thus nests, while repeated
// AddElement calls produce siblings.
bool XmlDocument::AddElement(std::u16string_view name, std::u16string_view text) {
    auto& idx = Index();
    std::u16string element = u"<";
    element.append(name);
    int startTagLen, endTagLen = 0;
    if (text.empty()) {
        element += u"/>";
        startTagLen = static_cast<int>(element.size());
    } else {
        element += u">";
        startTagLen = static_cast<int>(element.size());
        element += EncodeEntities(text, false);
        element += u"</";
        element.append(name);
        element += u">";
        // "</" and ">" add three units to the name: "</ab>" is 5.
        endTagLen = static_cast<int>(name.size()) + 3;
    }
    const int parent = parentPos_;
    int at;  // where the new element starts
    if (!mainPos_ && parent && (idx[parent].flags & kEmptyForm)) {
        // "<p/>" becomes "<p>\r\n<new/>\r\n</p>".
        Element& p = idx[parent];
        // Position of the "/>" that the Splice replaces. For "<p/>" at 0 the start tag length is
        // 4, so this is 2 and the new element starts at 5, after ">\r\n".
        const int slash = p.start + p.startTagLen - 2;
        std::u16string insert = u">\r\n" + element + u"\r\n</";
        insert.append(NameOf(parent));
        insert += u">";
        const int nameLen = static_cast<int>(NameOf(parent).size());
        Splice(slash, 2, insert, parent);
        Element& q = idx[parent];
        // "/>" shrank to ">", so "<p/>" with length 4 becomes "<p>" with length 3. The end tag
        // must be recorded and the empty-form flag cleared, or later inserts would compute wrong
        // positions.
        q.startTagLen -= 1;
        q.endTagLen = nameLen + 3;
        q.flags &= ~kEmptyForm;
        at = slash + 3;
    } else {
        int pos;
        bool noContent = false;
        if (mainPos_) {
            pos = idx[mainPos_].start + idx[mainPos_].length;
        } else if (parent) {
            const Element& p = idx[parent];
            pos = p.start + p.length - p.endTagLen;
            // True for "<p></p>", where the end tag directly follows the start tag; a line break
            // then goes in front of the new element too.
            noContent = pos == p.start + p.startTagLen;
        } else {
            pos = static_cast<int>(text_.size());
        }
        const int skipped = xml::SkipBlanks(text_, pos);
        // Blanks are skipped only up to markup or the end of the text, so the new element lands
        // right before the next tag: b added after a in "<a/>\r\n<c/>" gives
        // "<a/>\r\n<b/>\r\n<c/>". Before plain text the position stays, leaving that text's
        // leading blanks with it.
        if (skipped == static_cast<int>(text_.size()) || text_[skipped] == u'<') pos = skipped;
        std::u16string insert = noContent ? u"\r\n" + element : element;
        insert += u"\r\n";
        // Must run before the new record exists, otherwise the shift would move that record as
        // well.
        Splice(pos, 0, insert, parent);
        at = pos + (noContent ? 2 : 0);
    }

    // Grows by half; the extra 1 makes small capacities grow too, as 1 / 2 is 0. Links and cursor
    // are indices, so they survive the reallocation, but references into idx do not.
    if (idx.size() == idx.capacity()) idx.reserve(idx.capacity() + idx.capacity() / 2 + 1);
    const int e = static_cast<int>(idx.size());
    // New records go at the end whatever their place in the text, so record order is not document
    // order; the links are. A parent still has a lower number than its children, as CheckIndex
    // demands.
    idx.emplace_back();
    Element& r = idx[e];
    r.start = at;
    r.length = static_cast<int>(element.size());
    r.startTagLen = startTagLen;
    r.endTagLen = endTagLen;
    r.flags = text.empty() ? kEmptyForm : 0;
    r.level = idx[parent].level + 1;
    r.parent = parent;
    if (mainPos_) {
        r.prev = mainPos_;
        r.next = idx[mainPos_].next;
        if (r.next) idx[r.next].prev = e;
        idx[mainPos_].next = e;
    } else {
        int last = idx[parent].first;
        while (last && idx[last].next) last = idx[last].next;
        r.prev = last;
        if (last)
            idx[last].next = e;
        else
            idx[parent].first = e;
    }
    mainPos_ = e;
    childPos_ = 0;
    return true;
}

bool XmlDocument::CheckIndex() const {
    if (!index_) return true;
    const auto& idx = *index_;
    const int n = static_cast<int>(text_.size());
    const int count = static_cast<int>(idx.size());
    if (count == 0 || idx[0].start != 0 || idx[0].length != n) return false;
    for (int e = 0; e < count; ++e) {
        const Element& r = idx[e];
        for (int c = r.first, prev = 0; c; prev = c, c = idx[c].next) {
            // The range test comes first because the others index with c. Comparing prev also
            // stops a walk whose links run in a circle.
            if (c <= 0 || c >= count || idx[c].parent != e || idx[c].prev != prev) return false;
            if (idx[c].level != r.level + 1) return false;
            // A child may start no earlier than the end of its previous sibling or, for the first,
            // the end of the parent's start tag.
            const int from = prev ? idx[prev].start + idx[prev].length : r.start + r.startTagLen;
            if (idx[c].start < from) return false;
        }
        if (e == 0) continue;
        if (r.parent < 0 || r.parent >= e) return false;
        // Checked before text_ is read at r.start, so that the access stays inside the text.
        if (r.start < 0 || r.length < r.startTagLen + r.endTagLen || r.start + r.length > n)
            return false;
        if (r.startTagLen < 2 || text_[r.start] != u'<') return false;
        const Element& p = idx[r.parent];
        if (r.start + r.length > p.start + p.length - p.endTagLen) return false;
        if ((r.flags & kEmptyForm) && (r.first || r.length != r.startTagLen)) return false;
    }
    return true;
}

// Decodes in one pass without rescanning its output: "&amp;lt;" becomes "&lt;", not "<". An
// ampersand that starts no recognised reference is kept as it is.
std::u16string XmlDocument::DecodeEntities(std::u16string_view text) {
    static constexpr struct {
        std::u16string_view name;
        char16_t ch;
    } kNamed[] = {
        {u"&lt;", u'<'}, {u"&amp;", u'&'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find(u'&', i);
        if (amp == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp;
        bool done = false;
        for (const auto& e : kNamed) {
            if (text.compare(i, e.name.size(), e.name) == 0) {
                out += e.ch;
                i += e.name.size();
                done = true;
                break;
            }
        }
        if (!done && text.compare(i, 2, u"&#") == 0) {
            // The ';' must come within the next eight characters after '&'.
            const size_t semi = text.substr(i, 9).find(u';');
            size_t d = i + 2;
            const bool hex = d < text.size() && text[d] == u'x';
            if (hex) ++d;
            // At least one digit is required, so "&#;" stays literal. "&#65;" and "&#x41;" both
            // give 65, the letter A; only a lower-case x marks hexadecimal.
            if (semi != std::u16string_view::npos && i + semi > d) {
                const size_t end = i + semi;
                uint32_t value = 0;
                bool digits = true;
                for (size_t k = d; k < end && digits; ++k) {
                    const char16_t c = text[k];
                    uint32_t v;
                    if (c >= u'0' && c <= u'9')
                        v = c - u'0';
                    else if (hex && c >= u'a' && c <= u'f')
                        v = c - u'a' + 10;
                    else if (hex && c >= u'A' && c <= u'F')
                        v = c - u'A' + 10;
                    else
                        digits = false, v = 0;
                    value = value * (hex ? 16 : 10) + v;
                }
                const char16_t unit = static_cast<char16_t>(value);
                // A reference to zero is left as text, so decoding puts no terminator character
                // into the result.
                if (digits && unit != 0) {
                    out += unit;
                    i = end + 1;
                    done = true;
                }
            }
        }
        // Copies just the ampersand; the search then resumes with the character behind it.
        if (!done) out += text[i++];
    }
    return out;
}

// Works on raw text: input that is already encoded is encoded again, "&lt;" becoming "&amp;lt;".
// Quotes are replaced only for attributes, since SetAttribute wraps values in double quotes.
std::u16string XmlDocument::EncodeEntities(std::u16string_view text, bool attribute) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'<':
                out += u"&lt;";
                break;
            case u'&':
                out += u"&amp;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'\'':
                out += attribute ? u"&apos;" : u"'";
                break;
            case u'"':
                out += attribute ? u"&quot;" : u"\"";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace qyx
