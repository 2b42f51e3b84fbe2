// UTF-8 <-> UTF-16 conversions, for resource bytes, files, HTTP bodies and wire text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qyx {

// Count pass when `out` is null (returns UTF-16 units); fill pass otherwise (`out` holds
// the count plus one for the terminator). Malformed sequences give '?', a zero code point
// ends the conversion, a sequence cut off by the end of input is dropped.
size_t Utf8ToUtf16(const char* bytes, size_t count, char16_t* out);
// Count pass when `out` is null (returns bytes needed); otherwise writes at most `size`
// bytes, never a partial character, and a terminating zero when room is left.
size_t Utf16ToUtf8(std::u16string_view text, char* out, size_t size);

// Convenience wrappers over the two passes.
std::u16string Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qyx
