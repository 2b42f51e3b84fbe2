// Builds ZIP archives in memory for tests: stored or deflated entries, so skin tests
// and the ZIP reader's tests can make exactly the archive they need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qyx::testing {

class ZipWriter {
  public:
    // Adds an entry; `deflate` compresses it (raw deflate, method 8).
    void Add(std::string_view name, std::string_view data, bool deflate = false);
    // The archive bytes (local headers, data, central directory, end record).
    std::string Finish() const;

  private:
    struct Item {
        std::string name;
        std::string stored;
        unsigned method;
        unsigned crc;
        size_t size;
    };
    std::vector<Item> items_;
};

}  // namespace qyx::testing
