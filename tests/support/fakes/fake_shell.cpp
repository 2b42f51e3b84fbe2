// Shell fake.
#include "support/fakes/fake_shell.h"

#include <filesystem>

namespace qyx {

// Answers folder lookups from the test's table and notes each directory request before any disk
// work, so `created` also holds paths that were never made.
std::optional<std::u16string> FakeShell::FolderPath(KnownFolder folder) {
    auto it = folders.find(folder);
    if (it == folders.end()) return std::nullopt;
    return it->second;
}

bool FakeShell::CreateDirectoryTree(std::u16string_view path) {
    created.emplace_back(path);
    if (!createOnDisk) return true;
    std::error_code ec;
    return std::filesystem::create_directories(std::filesystem::path(std::u16string(path)), ec);
}

}  // namespace qyx
