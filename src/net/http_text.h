// Text helpers shared by the download engine and the simple HTTP client: response
// headers, the status-line rule, percent decoding and path encoding, splitting
// addresses and redirect targets. All work on UTF-16 text and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"  // AsciiLower: only A-Z change

namespace qyx {

// Longest text PercentDecode produces.
inline constexpr size_t kMaxDecodedUnits = 4095;

// The text before the first CR LF, removed with the CR LF from `text`. Without a
// CR LF: empty, `text` unchanged.
std::u16string TakeFirstLine(std::u16string& text);

// The value of the first header line whose field name is `name` (given with its colon,
// e.g. u"content-length:"): the name must start the line and be the whole field name
// (compared without ASCII case; blanks before the colon are allowed), so
// "X-Stored-Content-Length:" or "Content-Location:" never answer for a shorter name.
// The value runs to the next CR LF or the end and is trimmed; empty when absent.
std::u16string FindHeaderValue(std::u16string_view header, std::u16string_view name);

// A size in decimal digits only (blanks around allowed); false for anything else. A
// number beyond the signed 64-bit range reads as INT64_MAX, which no file reaches.
bool ParseSize(std::u16string_view text, int64_t& value);

// "bytes first-last/total" of a Content-Range value; total -1 for "*".
struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t total = -1;
};
// False unless first <= last and, with a known total, last < total.
bool ParseContentRange(std::u16string_view value, ContentRange& range);

// The status code of a response: the number after the first blank of the first line
// (the whole text when it has no CR LF, i.e. a status line alone); 0 when there is
// no blank or no digits there.
int StatusCodeOf(std::u16string_view headerText);

// "%hh" escapes become single units (0-255; "%4G" gives 4); a lone "%" stays.
// False (out empty) when the result would be longer than kMaxDecodedUnits or an escape
// yields the code 0, which would silently end the text at that point.
bool PercentDecode(std::u16string_view text, std::u16string& out);

// Blank -> "%20", "+" -> "%2B".
std::u16string EncodePathChars(std::u16string_view text);

struct UrlParts {
    std::u16string scheme;  // lower case
    std::u16string host;    // lower case
    uint16_t port = 80;     // DefaultPort of the scheme, or the number after ':'
    std::u16string path;    // from the first '/', case and query kept, path chars encoded
};
// 443 for https, 21 for ftp, else 80.
uint16_t DefaultPort(std::u16string_view scheme);
// False on an empty address, one without a '/' after the host, or one holding a control
// character. A missing scheme reads as "http". The scheme itself is not checked here.
bool SplitUrl(std::u16string_view url, UrlParts& parts);

// The address cut at its first '?' (unless that is its first unit), then before its
// last '/'; empty when it has no '/'.
std::u16string RefererOf(std::u16string_view url);

// The target of a relative redirect that does not start with '/': each "../" drops
// one more folder of `currentUrl` (never more than the path has: the host stays), a
// leading "./" is dropped, and the rest is joined with '/'. Backslashes in the location
// become '/'.
std::u16string JoinRelativeLocation(std::u16string_view currentUrl, std::u16string_view location);

}  // namespace qyx
