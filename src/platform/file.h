// File port: the files the download engine writes and reads. Opening takes the
// Windows share modes and create/open dispositions; reads and writes are positioned
// or sequential; a file can be cut or grown (set end of file). The file system also
// deletes, renames (optionally replacing), sets attributes, reports free space and
// reads a file's fixed version. Paths are UTF-16; the POSIX adapter treats a
// backslash as a folder separator so that Windows-style paths work natively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qyx {

enum FileAccess : unsigned { kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = 3 };

enum FileShare : unsigned { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareDelete = 4 };

enum class FileDisposition {
    kOpenExisting,  // fail when missing
    kOpenAlways,    // open, or create when missing
    kCreateAlways,  // create, or truncate an existing file
    kCreateNew,     // fail when it exists
};

enum FileAttribute : unsigned { kAttributeNormal = 0, kAttributeHidden = 2 };

// One open file; the handle is closed by the destructor.
class File {
  public:
    virtual ~File() = default;
    // Reads up to `size` bytes at the current position; `got` receives the count
    // (0 at the end of the file). False on an error.
    virtual bool Read(void* buffer, size_t size, size_t* got) = 0;
    // Writes all `size` bytes at the current position. False on an error or short write.
    virtual bool Write(const void* data, size_t size) = 0;
    virtual bool Seek(int64_t offset) = 0;
    // Positioned forms; they do not rely on the current position.
    virtual bool ReadAt(int64_t offset, void* buffer, size_t size, size_t* got) = 0;
    virtual bool WriteAt(int64_t offset, const void* data, size_t size) = 0;
    // Sets the end of the file; growing reserves the space where the file system can,
    // so a full disk is reported here rather than by a later write.
    virtual bool SetSize(int64_t size) = 0;
    // -1 on failure.
    virtual int64_t Size() = 0;
    // Writes the file's buffered data through to the disk.
    virtual bool Flush() = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Nothing on failure (missing file, sharing violation, no rights). With kShareNone
    // the POSIX adapter also refuses to open through a symbolic link.
    virtual std::unique_ptr<File> Open(std::u16string_view path, unsigned access, unsigned share,
                                       FileDisposition disposition) = 0;
    virtual bool Exists(std::u16string_view path) = 0;
    virtual bool IsDirectory(std::u16string_view path) = 0;
    virtual bool Delete(std::u16string_view path) = 0;
    // Moves `from` to `to`; with `replace` an existing `to` is replaced.
    virtual bool Rename(std::u16string_view from, std::u16string_view to, bool replace) = 0;
    virtual bool SetAttributes(std::u16string_view path, unsigned attributes) = 0;
    // Bytes free to the caller on the volume holding `path`; -1 when unknown.
    virtual int64_t FreeSpace(std::u16string_view path) = 0;
    // The fixed file version (major, minor, build, revision) from the version
    // resource; nothing when the file has none.
    virtual std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view path) = 0;
    // Why the calling thread's last failed call on this file system or one of its files
    // failed, as a C runtime error number (ENOENT, EACCES, ENOSPC...); 0 when the
    // adapter cannot tell. Valid straight after the failure.
    virtual int LastError() { return 0; }
};

// The adapter for the system this build runs on.
FileSystem& NativeFileSystem();

}  // namespace qyx
