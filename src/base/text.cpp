// Implementation of the shared text helpers.
#include "base/text.h"

namespace qyx {

namespace {
// Parses, folds, trims, replaces and formats text without consulting the locale. The functions
// share no state and hand back new strings or numbers. Format in the header packs its arguments
// and calls FormatV, which walks the template once, makes each body from a text view, a character
// or Digits, and sends it through Pad. Text arguments are held as views, so their storage must
// last until FormatV returns.
bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

int64_t LeadingInt64(std::u16string_view t) {
    size_t i = 0;
    while (i < t.size() && IsBlank(t[i])) ++i;
    bool neg = false;
    // Takes one sign at most, so "+-5" gives 0: the digit loop stops at the '-'.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) neg = t[i++] == u'-';
    uint64_t v = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') v = v * 10 + static_cast<uint64_t>(t[i++] - u'0');
    // The digits are gathered unsigned, so overflow wraps instead of being undefined, and 0 - 5
    // converts back to -5.
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int32_t LeadingInt(std::u16string_view t) {
    // Keeps the low 32 bits: "4294967297" is 2^32 + 1 and gives 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(LeadingInt64(t))));
}

std::u16string AsciiLower(std::u16string_view t) {
    std::u16string r(t);
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return r;
}

std::u16string AsciiUpper(std::u16string_view t) {
    std::u16string r(t);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return r;
}

std::u16string FromAscii(std::string_view t) {
    std::u16string r;
    r.reserve(t.size());
    // Reading as unsigned char keeps byte 0xE9 as 0x00E9; a signed char would widen to 0xFFE9.
    for (unsigned char c : t) r.push_back(c);
    return r;
}

std::string ToAscii(std::u16string_view t) {
    std::string r;
    r.reserve(t.size());
    // Works unit by unit, so a surrogate pair becomes two question marks.
    for (char16_t c : t) r.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return r;
}

std::u16string Trim(std::u16string_view t) {
    size_t b = 0, e = t.size();
    while (b < e && IsBlank(t[b])) ++b;
    while (e > b && IsBlank(t[e - 1])) --e;
    return std::u16string(t.substr(b, e - b));
}

std::string Trim(std::string_view t) {
    size_t b = 0, e = t.size();
    while (b < e && IsBlank(static_cast<unsigned char>(t[b]))) ++b;
    while (e > b && IsBlank(static_cast<unsigned char>(t[e - 1]))) --e;
    return std::string(t.substr(b, e - b));
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    // An empty pattern would match at the same position for ever.
    if (from.empty()) return std::u16string(text);
    std::u16string r;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::u16string_view::npos) break;
        r.append(text.substr(pos, hit - pos));
        r.append(to);
        // Goes on after the match in the source, so inserted text is not searched again: "aaa"
        // with "aa" replaced by "a" gives "aa".
        pos = hit + from.size();
    }
    r.append(text.substr(pos));
    return r;
}

namespace {
// The width is a minimum, so longer bodies are never cut. Left alignment wins over zero filling.
std::u16string Pad(std::u16string body, size_t width, bool left, bool zero) {
    if (body.size() >= width) return body;
    size_t n = width - body.size();
    if (left) return body + std::u16string(n, u' ');
    if (zero) {
        // Zeros go in after a minus sign: "-5" at width 4 becomes "-005".
        size_t signPos = (!body.empty() && body[0] == u'-') ? 1 : 0;
        body.insert(signPos, std::u16string(n, u'0'));
        return body;
    }
    return std::u16string(n, u' ') + body;
}

std::u16string Digits(uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string r;
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        r.insert(r.begin(), static_cast<char16_t>(set[v % base]));
        v /= base;
    } while (v);
    return r;
}
}  // namespace

std::u16string FormatV(std::u16string_view fmt, const std::vector<FormatArg>& args) {
    std::u16string out;
    size_t next = 0;
    auto intArg = [&](bool wide) -> int64_t {
        if (next >= args.size()) return 0;
        const auto& a = args[next++];
        // A text argument under a number conversion is used up and counts as 0.
        int64_t v = 0;
        if (auto p = std::get_if<int64_t>(&a)) v = *p;
        else if (auto q = std::get_if<uint64_t>(&a)) v = static_cast<int64_t>(*q);
        if (!wide) v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        return v;
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
        char16_t c = fmt[i];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        size_t j = i + 1;
        if (j < fmt.size() && fmt[j] == u'%') {
            out.push_back(u'%');
            i = j;
            continue;
        }
        bool left = false, zero = false;
        while (j < fmt.size() && (fmt[j] == u'-' || fmt[j] == u'0')) {
            if (fmt[j] == u'-') left = true; else zero = true;
            ++j;
        }
        size_t width = 0;
        while (j < fmt.size() && fmt[j] >= u'0' && fmt[j] <= u'9') width = width * 10 + (fmt[j++] - u'0');
        bool wide = false;
        // j may equal the template's length here; substr then gives an empty view.
        if (fmt.substr(j, 3) == u"I64") { wide = true; j += 3; }
        else if (fmt.substr(j, 2) == u"ll") { wide = true; j += 2; }
        else if (j < fmt.size() && (fmt[j] == u'l' || fmt[j] == u'h')) ++j;
        // A template that ends inside a conversion has that tail copied as it stands.
        if (j >= fmt.size()) { out.append(fmt.substr(i)); break; }
        char16_t conv = fmt[j];
        std::u16string body;
        switch (conv) {
            case u's':
            case u'S':
                if (next < args.size()) {
                    if (auto p = std::get_if<std::u16string_view>(&args[next])) body = *p;
                    ++next;
                }
                // Text is padded with blanks even when the '0' flag is given.
                zero = false;
                break;
            case u'd':
            case u'i': {
                int64_t v = intArg(wide);
                // Negating as unsigned also handles the smallest int64_t, which has no positive
                // counterpart.
                body = v < 0 ? u"-" + Digits(0 - static_cast<uint64_t>(v), 10, false) : Digits(static_cast<uint64_t>(v), 10, false);
                break;
            }
            case u'u':
            case u'x':
            case u'X': {
                uint64_t v = static_cast<uint64_t>(intArg(true));
                // Masking makes -1 print as 4294967295 with %u, while %llu shows all 64 bits.
                if (!wide) v &= 0xFFFFFFFFull;
                body = Digits(v, conv == u'u' ? 10 : 16, conv == u'X');
                break;
            }
            case u'c':
                body.push_back(static_cast<char16_t>(intArg(false)));
                zero = false;
                break;
            default:
                // An unknown conversion is copied as written and uses up no argument; continue
                // skips the padding below.
                out.append(fmt.substr(i, j - i + 1));
                i = j;
                continue;
        }
        out += Pad(std::move(body), width, left, zero);
        i = j;
    }
    return out;
}

}  // namespace qyx
