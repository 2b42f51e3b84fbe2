// FileSystem fake: folders that exist and files with only a size, for code that
// derives names and reserves space; creating and sizing can be made to fail, and every
// open is logged with its share mode and disposition. Files hold no bytes.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace qyx {

class FakeFileSystem : public FileSystem {
  public:
    std::set<std::u16string> folders;
    std::map<std::u16string, int64_t> files;  // path -> size
    bool failCreate = false, failSize = false;
    std::vector<std::pair<unsigned, FileDisposition>> opens;

    class FakeFile : public File {
      public:
        FakeFile(FakeFileSystem& fs, std::u16string p) : fs_(fs), path_(std::move(p)) {}
        bool Read(void*, size_t, size_t*) override { return false; }
        bool Write(const void*, size_t) override { return false; }
        bool Seek(int64_t) override { return true; }
        bool ReadAt(int64_t, void*, size_t, size_t*) override { return false; }
        bool WriteAt(int64_t, const void*, size_t) override { return false; }
        bool SetSize(int64_t size) override {
            if (fs_.failSize) return false;
            fs_.files[path_] = size;
            return true;
        }
        int64_t Size() override { return fs_.files[path_]; }
        bool Flush() override { return true; }

      private:
        FakeFileSystem& fs_;
        std::u16string path_;
    };

    std::unique_ptr<File> Open(std::u16string_view path, unsigned, unsigned share,
                               FileDisposition d) override {
        opens.emplace_back(share, d);
        std::u16string p(path);
        if (failCreate || (d == FileDisposition::kCreateNew && files.count(p))) return nullptr;
        files[p] = 0;
        return std::make_unique<FakeFile>(*this, p);
    }
    bool Exists(std::u16string_view p) override { return files.count(std::u16string(p)) > 0; }
    bool IsDirectory(std::u16string_view p) override {
        return folders.count(std::u16string(p)) > 0;
    }
    bool Delete(std::u16string_view p) override { return files.erase(std::u16string(p)) > 0; }
    bool Rename(std::u16string_view, std::u16string_view, bool) override { return false; }
    bool SetAttributes(std::u16string_view, unsigned) override { return false; }
    int64_t FreeSpace(std::u16string_view) override { return -1; }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view) override {
        return std::nullopt;
    }
};

}  // namespace qyx
