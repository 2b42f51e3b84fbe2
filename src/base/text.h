// Small text helpers shared by every area: UTF-16 strings, leading-integer parsing,
// ASCII case folding and a printf-style formatter for UTF-16 templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qyx {

// Leading-integer semantics (like atoi): optional blanks, optional sign, digits.
// Text that does not start with a number gives 0. Overflow wraps like a 32-bit value.
int32_t LeadingInt(std::u16string_view text);
int64_t LeadingInt64(std::u16string_view text);

std::u16string AsciiLower(std::u16string_view text);
std::u16string AsciiUpper(std::u16string_view text);
// Widens 7-bit text (no conversion of non-ASCII bytes beyond zero extension).
std::u16string FromAscii(std::string_view text);
// Narrows text whose units are all below 0x80; other units become '?'.
std::string ToAscii(std::u16string_view text);
// Removes blanks, tabs, CR and LF at both ends.
std::u16string Trim(std::u16string_view text);
std::string Trim(std::string_view text);

// Replaces every non-overlapping occurrence of `from`, left to right.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to);

// One argument of Format.
using FormatArg = std::variant<int64_t, uint64_t, std::u16string_view>;

// printf-style formatting of a UTF-16 template. Supports %s, %d, %i, %u, %x, %X, %c,
// %I64d, %I64u, %lld, %llu, %ld, %lu, flags '0' '-' and a width (e.g. %08x, %02d),
// and %%. Missing arguments format as empty/0; extra arguments are ignored.
std::u16string FormatV(std::u16string_view fmt, const std::vector<FormatArg>& args);

namespace detail {
inline FormatArg ToArg(std::u16string_view v) { return v; }
inline FormatArg ToArg(const std::u16string& v) { return std::u16string_view(v); }
inline FormatArg ToArg(const char16_t* v) { return std::u16string_view(v ? v : u""); }
template <typename T>
    requires std::is_integral_v<T>
FormatArg ToArg(T v) {
    if constexpr (std::is_signed_v<T>)
        return static_cast<int64_t>(v);
    else
        return static_cast<uint64_t>(v);
}
}  // namespace detail

template <typename... Args>
std::u16string Format(std::u16string_view fmt, const Args&... args) {
    return FormatV(fmt, std::vector<FormatArg>{detail::ToArg(args)...});
}

#ifdef _WIN32
// On Windows wchar_t and char16_t are both 16-bit UTF-16 units.
inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::u16string FromW(const wchar_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}
inline std::u16string FromW(const wchar_t* s, size_t n) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}
#endif

}  // namespace qyx
