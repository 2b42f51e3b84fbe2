/*
 * Serves resources by type and id, either from bytes held in memory or from a file that is read
 * afresh on each load, so a bad path shows only then.
 */
#include "support/fakes/fake_resources.h"

#include <fstream>
#include <iterator>

namespace qyx {

void FakeResources::Put(std::u16string_view type, int id, std::string bytes) {
    // The flag tells Load how to take the string: false for the content itself, true for a path.
    entries_[{std::u16string(type), id}] = {false, std::move(bytes)};
}

void FakeResources::Add(std::u16string_view type, int id, std::string path) {
    entries_[{std::u16string(type), id}] = {true, std::move(path)};
}

void FakeResources::Remove(std::u16string_view type, int id) {
    entries_.erase({std::u16string(type), id});
}

std::optional<std::string> FakeResources::Load(std::u16string_view type, int id) {
    auto it = entries_.find({std::u16string(type), id});
    if (it == entries_.end()) return std::nullopt;
    if (!it->second.isFile) return it->second.value;
    std::ifstream in(it->second.value, std::ios::binary);
    // An unreadable file looks like a missing resource; an empty one gives an empty string.
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace qyx
