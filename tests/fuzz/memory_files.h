// A FileSystem port in memory for the harnesses: files hold their bytes, every write is
// logged with its place, and a file may carry a "hole" (bytes it reports but does not
// hold, read as zeros) so a harness can stand for a large download without the memory.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace qyx::fuzz {

// Keeps each file as a Content in a map and hands out MemoryFile handles that work on it directly,
// so two handles on one path see each other's writes. Map entries do not move when others are
// added, which keeps open handles valid. The write log is shared by all files, in call order.
// Paths are compared as exact strings, and there are no directories.
class MemoryFileSystem : public FileSystem {
  public:
    struct Content {
        int64_t hole = 0;   // leading bytes that read as zeros and are not held
        std::string bytes;  // the bytes after the hole
        int64_t Size() const { return hole + static_cast<int64_t>(bytes.size()); }
    };
    struct Write {
        int64_t offset;
        size_t size;
    };

    std::map<std::u16string, Content> files;
    // Holds attempted writes, including those that were then refused.
    std::vector<Write> writes;
    // Writes past this size fail (a full disk); -1: no limit.
    int64_t capacity = int64_t{1} << 26;

    // Holds references to the file system and the content, so neither may go away while a handle
    // is open.
    class MemoryFile : public File {
      public:
        MemoryFile(MemoryFileSystem& fs, Content& content) : fs_(fs), c_(content) {}
        bool Read(void* buffer, size_t size, size_t* got) override {
            if (!ReadAt(pos_, buffer, size, got)) return false;
            pos_ += static_cast<int64_t>(*got);
            return true;
        }
        bool Write(const void* data, size_t size) override {
            if (!WriteAt(pos_, data, size)) return false;
            pos_ += static_cast<int64_t>(size);
            return true;
        }
        // A position past the end is allowed: a read there gets 0 bytes, and a write fills the gap
        // with zeros.
        bool Seek(int64_t offset) override {
            if (offset < 0) return false;
            pos_ = offset;
            return true;
        }
        // Leaves the handle's position alone. Reading at or past the end succeeds with 0 bytes.
        // With a hole of 4 and bytes "ab", reading 10 at offset 3 gives a zero, 'a' and 'b', so
        // *got is 3.
        bool ReadAt(int64_t offset, void* buffer, size_t size, size_t* got) override {
            *got = 0;
            if (offset < 0) return false;
            auto* out = static_cast<char*>(buffer);
            while (*got < size && offset < c_.Size()) {
                if (offset < c_.hole) {
                    out[(*got)++] = 0;
                } else {
                    out[(*got)++] = c_.bytes[static_cast<size_t>(offset - c_.hole)];
                }
                ++offset;
            }
            return true;
        }
        bool WriteAt(int64_t offset, const void* data, size_t size) override {
            fs_.writes.push_back({offset, size});
            // The hole cannot be written, and capacity counts only the bytes after it. With a hole
            // of 100 and a capacity of 10, 4 bytes fit at offset 106 but not at 107.
            if (offset < c_.hole ||
                (fs_.capacity >= 0 && offset + static_cast<int64_t>(size) > c_.hole + fs_.capacity))
                return false;
            const size_t at = static_cast<size_t>(offset - c_.hole);
            // Only ever grows the file, so overwriting its middle keeps the tail.
            if (c_.bytes.size() < at + size) c_.bytes.resize(at + size);
            std::memcpy(c_.bytes.data() + at, data, size);
            return true;
        }
        // Follows the same limits as WriteAt but is not logged. Growth is filled with zeros.
        bool SetSize(int64_t size) override {
            if (size < c_.hole || (fs_.capacity >= 0 && size > c_.hole + fs_.capacity))
                return false;
            c_.bytes.resize(static_cast<size_t>(size - c_.hole));
            return true;
        }
        int64_t Size() override { return c_.Size(); }
        bool Flush() override { return true; }

      private:
        MemoryFileSystem& fs_;
        Content& c_;
        int64_t pos_ = 0;
    };

    std::unique_ptr<File> Open(std::u16string_view path, unsigned, unsigned,
                               FileDisposition d) override {
        std::u16string p(path);
        auto it = files.find(p);
        if (it == files.end()) {
            if (d == FileDisposition::kOpenExisting) return nullptr;
            it = files.emplace(p, Content{}).first;
        } else if (d == FileDisposition::kCreateNew) {
            return nullptr;
        } else if (d == FileDisposition::kCreateAlways) {
            // Emptied in place, hole included, so handles already open see the empty file.
            it->second = Content{};
        }
        return std::make_unique<MemoryFile>(*this, it->second);
    }
    bool Exists(std::u16string_view p) override { return files.count(std::u16string(p)) > 0; }
    bool IsDirectory(std::u16string_view) override { return false; }
    // Destroys the content at once, so no handle to this file may be used afterwards.
    bool Delete(std::u16string_view p) override { return files.erase(std::u16string(p)) > 0; }
    bool Rename(std::u16string_view, std::u16string_view, bool) override { return false; }
    bool SetAttributes(std::u16string_view, unsigned) override { return true; }
    int64_t FreeSpace(std::u16string_view) override { return -1; }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view) override {
        return std::nullopt;
    }
};

}  // namespace qyx::fuzz
