// UTF-8 <-> UTF-16 in two passes (count, then fill into a caller's buffer), as used on
// resource bytes, files and HTTP bodies.
#include <algorithm>
#include <cstdint>

#include "xml/utf.h"

namespace qyx {

namespace {

// Decodes `bytes` and hands each UTF-16 unit to `emit`; returns the unit count.
template <typename Emit>
size_t DecodeUtf8(const char* bytes, size_t count, Emit&& emit) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    size_t units = 0;
    size_t i = 0;
    while (i < count) {
        const unsigned lead = b[i];
        int extra;
        uint32_t cp;
        if (lead < 0x80) {
            extra = 0;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            // A stray continuation byte, or a lead of five or more bytes: one '?', which
            // for such a lead also covers the continuation bytes that follow it.
            emit(u'?');
            ++units;
            ++i;
            if (lead >= 0xF8)
                for (int k = 0; k < 5 && i < count && (b[i] & 0xC0) == 0x80; ++k) ++i;
            continue;
        }
        // Only the bytes that are there are checked: a byte without the top bit is still
        // itself when the end cuts the sequence short.
        const int present = static_cast<int>(std::min<size_t>(extra, count - i - 1));
        bool malformed = false;
        int k = 1;
        for (; k <= present; ++k) {
            const unsigned c = b[i + static_cast<size_t>(k)];
            if (!(c & 0x80)) {
                malformed = true;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (malformed) {
            emit(u'?');
            ++units;
            i += static_cast<size_t>(k);  // resume at the byte that broke the sequence
            continue;
        }
        if (present < extra) break;  // cut off by the end: dropped
        i += static_cast<size_t>(extra) + 1;
        if (cp == 0) break;
        // Beyond U+10FFFF, or a surrogate encoded on its own: no UTF-16 character.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            emit(u'?');
            ++units;
        } else if (cp > 0xFFFF) {
            cp -= 0x10000;
            emit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            units += 2;
        } else {
            emit(static_cast<char16_t>(cp));
            ++units;
        }
    }
    return units;
}

}  // namespace

size_t Utf8ToUtf16(const char* bytes, size_t count, char16_t* out) {
    if (!bytes) count = 0;
    if (!out) return DecodeUtf8(bytes, count, [](char16_t) {});
    char16_t* p = out;
    const size_t n = DecodeUtf8(bytes, count, [&p](char16_t u) { *p++ = u; });
    *p = 0;
    return n;
}

size_t Utf16ToUtf8(std::u16string_view text, char* out, size_t size) {
    size_t total = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            const bool pair = cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                              text[i + 1] <= 0xDFFF;
            if (pair) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = u'?';  // a lone surrogate
            }
        }
        unsigned char buf[4];
        size_t len;
        if (cp < 0x80) {
            buf[0] = static_cast<unsigned char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (out) {
            if (total + len > size) break;  // never a partial character
            for (size_t k = 0; k < len; ++k) out[total + k] = static_cast<char>(buf[k]);
        }
        total += len;
    }
    if (out && total < size) out[total] = 0;
    return total;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    const size_t n = Utf8ToUtf16(bytes.data(), bytes.size(), nullptr);
    std::u16string out(n + 1, u'\0');
    Utf8ToUtf16(bytes.data(), bytes.size(), out.data());
    out.resize(n);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    const size_t n = Utf16ToUtf8(text, nullptr, 0);
    std::string out(n + 1, '\0');
    Utf16ToUtf8(text, out.data(), n + 1);
    out.resize(n);
    return out;
}

}  // namespace qyx
