// File-backed Resources adapter.
#include "support/fakes/file_resources.h"

#include <fstream>
#include <iterator>

namespace qyx {

// Keeps only paths and opens the file at each Load, so a changed file shows up in the next one.
void FileResources::Add(std::u16string_view type, int id, std::string path) {
    files_[{std::u16string(type), id}] = std::move(path);
}

void FileResources::Remove(std::u16string_view type, int id) {
    files_.erase({std::u16string(type), id});
}

std::optional<std::string> FileResources::Load(std::u16string_view type, int id) {
    auto it = files_.find({std::u16string(type), id});
    if (it == files_.end()) return std::nullopt;
    // Binary mode stops Windows from turning CR LF into LF.
    std::ifstream in(it->second, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace qyx
