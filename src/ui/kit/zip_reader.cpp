// ZIP reading over an in-memory archive: end-of-central-directory search, directory
// walk, local header checks, stored and deflated data (raw deflate through stb_image's
// zlib decoder), CRC verification.
#include "ui/kit/zip_reader.h"

#include <array>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace qyx {

namespace {
// Builds the value low byte first, so bytes 34 12 read as 0x1234 whatever the host's byte order or
// the alignment. The casts to uint8_t keep a negative char from spreading its sign into the high
// byte. There is no bounds check here: the caller must know that at + 1 lies inside the buffer.
uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                 (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t U32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Folding covers ASCII letters only; other bytes must match exactly, so the result depends on
// neither locale nor the name's encoding.
bool SameName(std::string_view a, std::string_view b, bool fold) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : a[i];
        char y = b[i] == '\\' ? '/' : b[i];
        if (fold) x = Lower(x), y = Lower(y);
        if (x != y) return false;
    }
    return true;
}
}  // namespace

uint32_t Crc32(std::string_view data) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // With this start value and the final inversion, empty data yields 0, which is the CRC an
    // empty entry must declare.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : data) crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ZipReader::Open(std::string bytes) {
    bytes_ = std::move(bytes);
    entries_.clear();
    const size_t n = bytes_.size();
    if (n < 22) return false;
    // The end record is at most 22 + 65535 (comment) bytes from the end.
    size_t eocd = std::string::npos;
    size_t lowest = n > 22 + 65535 ? n - 22 - 65535 : 0;
    // The post-decrement makes the first position tested n - 22 and the last one `lowest`, without
    // the unsigned index wrapping when `lowest` is 0. For n = 100 it runs from 78 down to 0. Going
    // backwards picks the signature nearest the end.
    for (size_t at = n - 22 + 1; at-- > lowest;) {
        if (U32(bytes_, at) == 0x06054b50u) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string::npos) return false;
    const uint16_t count = U16(bytes_, eocd + 10);
    const uint32_t dirSize = U32(bytes_, eocd + 12);
    const uint32_t dirOffset = U32(bytes_, eocd + 16);
    // Summed in 64 bits so that two large 32-bit fields cannot wrap past the check. The directory
    // has to end at or before the end record.
    if (static_cast<uint64_t>(dirOffset) + dirSize > eocd) return false;
    size_t at = dirOffset;
    const size_t end = static_cast<size_t>(dirOffset) + dirSize;
    for (uint16_t i = 0; i < count; ++i) {
        // The length test must come first: it keeps the signature and the fixed fields below
        // within the directory.
        if (at + 46 > end || U32(bytes_, at) != 0x02014b50u) return false;
        Entry e;
        e.method = U16(bytes_, at + 10);
        e.crc = U32(bytes_, at + 16);
        e.compressedSize = U32(bytes_, at + 20);
        e.size = U32(bytes_, at + 24);
        const uint16_t nameLen = U16(bytes_, at + 28);
        const uint16_t extraLen = U16(bytes_, at + 30);
        const uint16_t commentLen = U16(bytes_, at + 32);
        e.localHeaderOffset = U32(bytes_, at + 42);
        // Three variable-length fields follow the 46 fixed bytes. A record at 100 with an 8-byte
        // name and nothing else puts the next one at 154.
        const size_t next = at + 46 + nameLen + extraLen + commentLen;
        if (next > end) return false;
        e.name.assign(bytes_, at + 46, nameLen);
        entries_.push_back(std::move(e));
        at = next;
    }
    return true;
}

std::optional<std::string> ZipReader::Read(std::string_view name) const {
    // The exact pass covers the whole directory before folding starts, so asking for "skin.xml"
    // finds that entry even if "Skin.xml" is listed earlier.
    for (bool fold : {false, true})
        for (const Entry& e : entries_)
            if (SameName(e.name, name, fold)) return Read(e);
    return std::nullopt;
}

std::optional<std::string> ZipReader::Read(const Entry& e) const {
    const size_t n = bytes_.size();
    const size_t lh = e.localHeaderOffset;
    if (static_cast<uint64_t>(lh) + 30 > n || U32(bytes_, lh) != 0x04034b50u) return std::nullopt;
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the directory's. With the header at 0, an 8-byte name and 4 extra bytes, data
    // starts at 42.
    const size_t data = lh + 30 + U16(bytes_, lh + 26) + U16(bytes_, lh + 28);
    if (static_cast<uint64_t>(data) + e.compressedSize > n) return std::nullopt;
    // Tested before the output is allocated, so a declared size alone cannot demand more than
    // kMaxEntrySize.
    if (e.size > kMaxEntrySize) return std::nullopt;
    std::string out;
    if (e.method == 0) {
        if (e.compressedSize != e.size) return std::nullopt;
        out.assign(bytes_, data, e.size);
    } else if (e.method == 8) {
        if (e.compressedSize > 0x7FFFFFFFu) return std::nullopt;
        out.resize(e.size);
        if (e.size == 0) {
            // Nothing to inflate; the CRC check below still applies.
        } else {
            // stb's inflater rejects a stream that ends exactly at the buffer's end once
            // its bit reader has looked ahead; a few zero bytes after the data avoid that.
            std::string in(bytes_, data, e.compressedSize);
            in.append(16, '\0');
            int got = stbi_zlib_decode_noheader_buffer(out.data(), static_cast<int>(out.size()),
                                                       in.data(), static_cast<int>(in.size()));
            // The decoder returns -1 on failure and otherwise the bytes written, so this also
            // refuses a stream that inflates to less than the declared size.
            if (got != static_cast<int>(e.size)) return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (Crc32(out) != e.crc) return std::nullopt;
    return out;
}

}  // namespace qyx
