// Whole-file reads for the kit (skin folders, font files) through C stdio: the iostream
// classes would pull the C++ library's locale machinery into the installer (about
// 700 KB of the image) for these two reads.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace qyx {

// The bytes of the file at `path` (a narrow path, as the C library takes it), or nothing
// when it cannot be opened or read.
inline std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return std::nullopt;
    std::string bytes;
    char block[1 << 14];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof(block), f.get())) > 0) bytes.append(block, n);
    if (std::ferror(f.get())) return std::nullopt;
    return bytes;
}

}  // namespace qyx
