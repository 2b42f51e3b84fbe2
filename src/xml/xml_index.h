// Internal to the XML reader: the fixed-size element record and the small scanners
// that the parser, the readers and the editors share, so that all of them agree on
// where a name, an attribute or a tag ends.
#pragma once

#include <string_view>

#include "xml/xml_document.h"

namespace qyx {

struct XmlDocument::Element {
    int start = 0;        // offset of '<' in the text
    int length = 0;       // start tag through end tag, in UTF-16 units
    int startTagLen = 0;  // '<' through '>' (or "/>")
    int endTagLen = 0;    // 0 for empty-element form and for elements not ended
    int level = 0;        // 0 for the document record, 1 for the root
    int flags = 0;        // kEmptyForm, kNotEnded, kErrorInside
    int parent = 0;
    int first = 0;  // first child
    int next = 0;   // next sibling
    int prev = 0;   // previous sibling
};

namespace xml {

enum ElementFlags { kEmptyForm = 1, kNotEnded = 2, kErrorInside = 4 };

inline bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

inline bool IsNameEnd(char16_t c) {
    switch (c) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case u'<':
        case u'>':
        case u'=':
        case u'\\':
        case u'/':
        case u'?':
        case u'!':
            return true;
        default:
            return false;
    }
}

inline bool IsQuote(char16_t c) {
    return c == u'"' || c == u'\'';
}

inline int NameEnd(std::u16string_view s, int pos) {
    const int n = static_cast<int>(s.size());
    while (pos < n && !IsNameEnd(s[pos])) ++pos;
    return pos;
}

inline int SkipBlanks(std::u16string_view s, int pos) {
    const int n = static_cast<int>(s.size());
    while (pos < n && IsBlank(s[pos])) ++pos;
    return pos;
}

// One attribute inside a start tag. `outerBegin`/`outerEnd` span the value with its
// quotes (equal to nameEnd when the attribute has no value at all).
struct AttrSpan {
    int nameBegin = 0;
    int nameEnd = 0;
    int valueBegin = 0;
    int valueEnd = 0;
    int outerBegin = 0;
    int outerEnd = 0;
    bool hasValue = false;
    bool quoted = false;
};

struct TagScan {
    int end = 0;  // just past '>' or "/>", or where the tag was cut short
    bool emptyForm = false;
    bool unterminated = false;  // ran into the end of the text
    int errorAt = -1;           // first unexpected character, -1 when none
};

// Scans the attribute part of a start tag from `pos` (just after the tag name) to the
// tag's end or the end of `s`, calling onAttr for each attribute in order. A '<' inside
// the tag ends it there, so the following markup is still seen by the parser.
template <typename F>
TagScan ScanAttributes(std::u16string_view s, int pos, F&& onAttr) {
    const int n = static_cast<int>(s.size());
    TagScan r;
    auto error = [&r](int at) {
        if (r.errorAt < 0) r.errorAt = at;
    };
    for (;;) {
        pos = SkipBlanks(s, pos);
        if (pos >= n) {
            r.unterminated = true;
            r.end = n;
            return r;
        }
        const char16_t c = s[pos];
        if (c == u'>') {
            r.end = pos + 1;
            return r;
        }
        if (c == u'/' && pos + 1 < n && s[pos + 1] == u'>') {
            r.end = pos + 2;
            r.emptyForm = true;
            return r;
        }
        if (c == u'<') {
            error(pos);
            r.end = pos;
            return r;
        }
        if (IsNameEnd(c) || IsQuote(c)) {
            error(pos);
            ++pos;
            continue;
        }
        AttrSpan a;
        a.nameBegin = pos;
        while (pos < n && !IsNameEnd(s[pos]) && !IsQuote(s[pos])) ++pos;
        a.nameEnd = pos;
        a.outerBegin = a.outerEnd = pos;
        int q = SkipBlanks(s, pos);
        if (q < n && s[q] == u'=') {
            q = SkipBlanks(s, q + 1);
            if (q >= n) {
                r.unterminated = true;
                r.end = n;
                return r;
            }
            a.hasValue = true;
            if (IsQuote(s[q])) {
                const size_t close = s.find(s[q], static_cast<size_t>(q) + 1);
                if (close == std::u16string_view::npos) {
                    r.unterminated = true;
                    r.end = n;
                    return r;
                }
                a.quoted = true;
                a.outerBegin = q;
                a.valueBegin = q + 1;
                a.valueEnd = static_cast<int>(close);
                a.outerEnd = a.valueEnd + 1;
            } else {
                // Unquoted value: not well formed, but read up to the next blank or tag end.
                error(q);
                a.outerBegin = a.valueBegin = q;
                while (q < n && !IsBlank(s[q]) && s[q] != u'>' && s[q] != u'<' &&
                       !(s[q] == u'/' && q + 1 < n && s[q + 1] == u'>'))
                    ++q;
                a.valueEnd = a.outerEnd = q;
            }
            pos = a.outerEnd;
        } else {
            error(a.nameEnd);  // an attribute needs "=" and a value
        }
        onAttr(a);
    }
}

}  // namespace xml
}  // namespace qyx
