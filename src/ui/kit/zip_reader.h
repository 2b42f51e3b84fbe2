// Reads a ZIP archive held in memory (the skin resource): the central directory gives
// the names; entries are stored (method 0) or deflated (method 8). Archive bytes are
// untrusted input: every offset and size is checked against the buffer, and inflated
// output is bounded by the size the directory declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

class ZipReader {
  public:
    struct Entry {
        std::string name;  // as stored (UTF-8 or code page bytes), '/' separators
        uint16_t method = 0;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t size = 0;
        uint32_t localHeaderOffset = 0;
    };

    // Parses the directory; false when the bytes are not a readable archive.
    bool Open(std::string bytes);
    const std::vector<Entry>& Entries() const { return entries_; }
    // The data of the entry with this name (exact match first, then ASCII
    // case-insensitive, '\\' accepted for '/'). Nothing when missing, of an unsupported
    // method, corrupt, or when the CRC does not match.
    std::optional<std::string> Read(std::string_view name) const;
    std::optional<std::string> Read(const Entry& entry) const;

    // Largest entry the reader inflates; bigger ones are refused.
    static constexpr uint32_t kMaxEntrySize = 64u << 20;

  private:
    std::string bytes_;
    std::vector<Entry> entries_;
};

// CRC-32 (the ZIP polynomial).
uint32_t Crc32(std::string_view data);

}  // namespace qyx
