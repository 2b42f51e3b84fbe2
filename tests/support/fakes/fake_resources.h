// Resources fake: each (type, id) is either bytes a test puts, or a file whose bytes are
// read at each load (the same files the product build embeds, or a test's fixtures).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/resources.h"

namespace qyx {

class FakeResources : public Resources {
  public:
    // A later Put or Add for the same pair replaces the earlier one.
    void Put(std::u16string_view type, int id, std::string bytes);
    // Maps a resource to a file (UTF-8 path).
    void Add(std::u16string_view type, int id, std::string path);
    void Remove(std::u16string_view type, int id);
    // Nothing when unmapped, or when the mapped file cannot be read.
    std::optional<std::string> Load(std::u16string_view type, int id) override;

  private:
    struct Entry {
        bool isFile = false;
        std::string value;  // the bytes, or the file's path
    };
    std::map<std::pair<std::u16string, int>, Entry> entries_;
};

}  // namespace qyx
