// Whole-file reads and writes through the File port, opened the way the C runtime's
// "rb" and "wb" open a file: shared for reading and writing while open, a write creates
// or truncates. `error`, when given, receives why a call failed (FileSystem::LastError).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace qyx {

// The file's bytes; nothing when it cannot be opened or read.
inline std::optional<std::string> ReadFileBytes(FileSystem& fs, std::u16string_view path,
                                                int* error = nullptr) {
    auto file =
        fs.Open(path, kAccessRead, kShareRead | kShareWrite, FileDisposition::kOpenExisting);
    std::string bytes;
    bool ok = file != nullptr;
    if (ok) {
        // The size is a hint for the buffer only; the read goes on to the end of the file.
        const int64_t size = file->Size();
        if (size > 0) bytes.reserve(static_cast<size_t>(size));
        char block[1 << 14];
        size_t got = 0;
        while ((ok = file->Read(block, sizeof(block), &got)) && got > 0) bytes.append(block, got);
    }
    if (!ok) {
        if (error) *error = fs.LastError();
        return std::nullopt;
    }
    return bytes;
}

// Creates the file, or empties an existing one, and writes every byte. False when it
// cannot be created or a write fails (what was written may stay).
inline bool WriteFileBytes(FileSystem& fs, std::u16string_view path, std::string_view bytes,
                           int* error = nullptr) {
    auto file =
        fs.Open(path, kAccessWrite, kShareRead | kShareWrite, FileDisposition::kCreateAlways);
    if (file && (bytes.empty() || file->Write(bytes.data(), bytes.size()))) return true;
    if (error) *error = fs.LastError();
    return false;
}

}  // namespace qyx
