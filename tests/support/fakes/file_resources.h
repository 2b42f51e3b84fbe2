// Resources port backed by files: each (type, id) is mapped to a file whose bytes are
// the resource. Natively it serves the same files the product build embeds; tests map
// their own fixtures.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/resources.h"

namespace qyx {

class FileResources : public Resources {
  public:
    // Maps a resource to a file (UTF-8 path); a later Add for the same pair replaces it.
    void Add(std::u16string_view type, int id, std::string path);
    void Remove(std::u16string_view type, int id);
    // Reads the mapped file whole; nothing when unmapped or unreadable.
    std::optional<std::string> Load(std::u16string_view type, int id) override;

  private:
    std::map<std::pair<std::u16string, int>, std::string> files_;
};

}  // namespace qyx
