// Response header, status-line, percent-escape and address text helpers.
#include "net/http_text.h"

#include <algorithm>

namespace qyx {

namespace {

// Cuts response headers, status lines and addresses into the values that HTTP code works with. The
// functions share no state and can be called in any order, though some build on others:
// ParseContentRange reads its numbers through ParseSize, while SplitUrl encodes its path with
// EncodePathChars and takes a missing port from DefaultPort. Failure shows as false, 0 or an empty
// string, so test the result before using an output argument.
bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Call this after IsHexDigit has accepted the unit: whatever is not 0-9 or a-f is computed as if
// it were A-F.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}

}  // namespace

std::u16string TakeFirstLine(std::u16string& text) {
    size_t end = text.find(u"\r\n");
    // An empty result has two meanings: no CR LF was found, or the text began with one. In the
    // second case `text` still gets two units shorter.
    if (end == std::u16string::npos) return {};
    std::u16string line = text.substr(0, end);
    text.erase(0, end + 2);
    return line;
}

std::u16string FindHeaderValue(std::u16string_view header, std::u16string_view name) {
    std::u16string key = AsciiLower(name);
    // The colon is dropped from the key because the line may have blanks between the name and its
    // colon; the colon is looked for separately below.
    if (!key.empty() && key.back() == u':') key.pop_back();
    for (size_t lineStart = 0; lineStart <= header.size();) {
        size_t end = header.find(u"\r\n", lineStart);
        if (end == std::u16string_view::npos) end = header.size();
        std::u16string_view line = header.substr(lineStart, end - lineStart);
        // The strict > leaves room for at least the colon. A line that merely begins with the key
        // is rejected below, when something other than blanks and a colon follows.
        if (line.size() > key.size() && AsciiLower(line.substr(0, key.size())) == key) {
            size_t colon = key.size();
            while (colon < line.size() && (line[colon] == u' ' || line[colon] == u'\t')) ++colon;
            if (colon < line.size() && line[colon] == u':') return Trim(line.substr(colon + 1));
        }
        // On the last line `end` is header.size(), so this steps past the size and ends the loop.
        lineStart = end + 2;
    }
    return {};
}

bool ParseSize(std::u16string_view text, int64_t& value) {
    std::u16string digits = Trim(text);
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return false;
        // Tests before multiplying, so v * 10 + digit stays within INT64_MAX. With v =
        // 922337203685477580, a next digit 7 still fits exactly, while 8 saturates.
        if (v > (static_cast<uint64_t>(INT64_MAX) - (c - u'0')) / 10) {
            v = static_cast<uint64_t>(INT64_MAX);  // saturates: too large for any file
            break;
        }
        v = v * 10 + static_cast<uint64_t>(c - u'0');
    }
    value = static_cast<int64_t>(v);
    return true;
}

bool ParseContentRange(std::u16string_view value, ContentRange& range) {
    std::u16string text = AsciiLower(Trim(value));
    if (!text.starts_with(u"bytes")) return false;
    std::u16string_view rest = std::u16string_view(text).substr(5);
    while (!rest.empty() && (rest.front() == u' ' || rest.front() == u'\t')) rest.remove_prefix(1);
    const size_t dash = rest.find(u'-'), slash = rest.find(u'/');
    if (dash == std::u16string_view::npos || slash == std::u16string_view::npos || dash > slash)
        return false;
    // Parsed into a local, so the caller's `range` stays untouched when a later part fails.
    ContentRange r;
    if (!ParseSize(rest.substr(0, dash), r.first) ||
        !ParseSize(rest.substr(dash + 1, slash - dash - 1), r.last) || r.last < r.first)
        return false;
    std::u16string total = Trim(rest.substr(slash + 1));
    if (total == u"*") {
        r.total = -1;
    } else if (!ParseSize(total, r.total) || r.last >= r.total) {
        return false;
    }
    range = r;
    return true;
}

int StatusCodeOf(std::u16string_view headerText) {
    // Without a CR LF, find gives npos and substr then takes the whole text.
    std::u16string_view line = headerText.substr(0, headerText.find(u"\r\n"));
    size_t blank = line.find(u' ');
    if (blank == std::u16string_view::npos) return 0;
    std::u16string rest = Trim(line.substr(blank + 1));
    int code = 0;
    // "HTTP/1.1 206 Partial Content" gives 206, stopping at the blank. The bound on `code` ends
    // the loop after six digits at most, so a long run of digits cannot overflow the int.
    for (size_t i = 0; i < rest.size() && rest[i] >= u'0' && rest[i] <= u'9' && code < 100000; ++i)
        code = code * 10 + (rest[i] - u'0');
    return code;
}

bool PercentDecode(std::u16string_view text, std::u16string& out) {
    // `out` is emptied before `text` is read, so `text` must not be a view into `out`.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A '%' without a hex digit after it falls through and is copied as it stands. Each escape
        // gives its own unit, so "%C3%A9" becomes two units and is not joined as UTF-8.
        if (c == u'%' && i + 1 < text.size() && IsHexDigit(text[i + 1])) {
            int value = HexValue(text[i + 1]);
            if (i + 2 < text.size() && IsHexDigit(text[i + 2]))
                value = value * 16 + HexValue(text[i + 2]);
            // The two units after '%' are consumed even when the second is no digit.
            i += std::min<size_t>(2, text.size() - 1 - i);
            if (value == 0) {
                out.clear();
                return false;
            }
            c = static_cast<char16_t>(value);
        }
        // Checked before the append: exactly kMaxDecodedUnits units pass, and one more fails.
        if (out.size() == kMaxDecodedUnits) {
            out.clear();
            return false;
        }
        out.push_back(c);
    }
    return true;
}

std::u16string EncodePathChars(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // '%' is left alone, so escapes already in the address are not encoded twice: "a b%20c"
    // becomes "a%20b%20c".
    for (char16_t c : text) {
        if (c == u' ')
            out += u"%20";
        else if (c == u'+')
            out += u"%2B";
        else
            out.push_back(c);
    }
    return out;
}

uint16_t DefaultPort(std::u16string_view scheme) {
    if (scheme == u"https") return 443;
    return scheme == u"ftp" ? 21 : 80;
}

bool SplitUrl(std::u16string_view url, UrlParts& parts) {
    if (url.empty()) return false;
    std::u16string kept = ReplaceAll(Trim(url), u"\\", u"/");
    // A control character (CR LF above all) would end the request line early and let
    // the address add header lines of its own.
    for (char16_t c : kept)
        if (c < 0x20 || c == 0x7F) return false;
    // `lower` differs from `kept` in letter case alone and has the same length, so a position
    // found in one is valid in the other. Each insert and erase below must be done to both.
    std::u16string lower = AsciiLower(kept);
    // From here on `parts` is overwritten, even if the address is then refused for lacking a '/'.
    parts = UrlParts{};
    parts.port = 0;
    size_t sep = lower.find(u"://");
    if (sep == std::u16string::npos) {
        kept.insert(0, u"http://");
        lower.insert(0, u"http://");
        sep = 4;
    }
    parts.scheme = lower.substr(0, sep);
    kept.erase(0, sep + 3);
    lower.erase(0, sep + 3);
    size_t slash = lower.find(u'/');
    if (slash == std::u16string::npos) return false;
    parts.path = EncodePathChars(std::u16string_view(kept).substr(slash));
    std::u16string_view hostPart = std::u16string_view(lower).substr(0, slash);
    size_t colon = hostPart.find(u':');
    if (colon != std::u16string_view::npos) {
        parts.host = std::u16string(hostPart.substr(0, colon));
        parts.port = static_cast<uint16_t>(LeadingInt(hostPart.substr(colon + 1)));
    } else {
        parts.host = std::u16string(hostPart);
        parts.port = DefaultPort(parts.scheme);
    }
    return true;
}

std::u16string RefererOf(std::u16string_view url) {
    size_t query = url.find(u'?');
    if (query != std::u16string_view::npos && query != 0) url = url.substr(0, query);
    size_t slash = url.rfind(u'/');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(url.substr(0, slash));
}

std::u16string JoinRelativeLocation(std::u16string_view currentUrl, std::u16string_view location) {
    std::u16string rest = ReplaceAll(location, u"\\", u"/");
    int ups = 0;
    for (size_t at; (at = rest.find(u"../")) != std::u16string::npos; ++ups) rest.erase(0, at + 3);
    std::u16string base(currentUrl);
    // More "../" than the path has folders stop at its root, never cutting into the host.
    size_t scheme = base.find(u"://");
    size_t root = base.find(u'/', scheme == std::u16string::npos ? 0 : scheme + 3);
    for (int i = 0; i <= ups && root != std::u16string::npos; ++i) {
        size_t slash = base.rfind(u'/');
        if (slash == std::u16string::npos || slash < root) break;
        base.erase(slash);
    }
    if (rest.starts_with(u"./")) rest.erase(0, 2);
    return base + u"/" + rest;
}

}  // namespace qyx
