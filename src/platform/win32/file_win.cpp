// Windows adapter of the File port: CreateFileW with the caller's share modes and
// dispositions, positioned I/O through OVERLAPPED offsets on synchronous handles,
// SetEndOfFile, MoveFileExW, SetFileAttributesW, GetDiskFreeSpaceExW and the fixed
// version from GetFileVersionInfoW.
#include <windows.h>

#include <cerrno>
#include <vector>

#include "base/text.h"
#include "platform/file.h"

namespace qyx {
namespace {

// Carries out file and path operations with Win32 calls. NativeFileSystem gives out one shared
// WinFileSystem, whose Open translates the port's flags for CreateFileW and wraps the handle in a
// WinFile that closes it. Path methods first copy their argument here, because a string view need
// not end in the NUL that Win32 expects. Failures show as false, null, -1 or an empty optional;
// LastError translates the thread's last system error, so it has to be asked on the same thread
// before another system call replaces it.
std::u16string Z(std::u16string_view s) {
    return std::u16string(s);
}

// The C runtime's error number for a system error code, as the runtime maps it when one
// of its own file calls fails.
int ErrorNumber(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NO_MORE_FILES:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return ENOENT;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_FAIL_I24:
            return EACCES;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        // Codes not listed above land here. ERROR_SHARING_VIOLATION (32) lies within the range
        // from 19 to 36 and becomes EACCES, while ERROR_INVALID_PARAMETER (87) lies outside it and
        // becomes EINVAL.
        default:
            // Write protection, sharing and the other lock errors.
            if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
            return EINVAL;
    }
}

// Owns a valid handle, as Open filters out failed ones. The handle has one file position: Read and
// Write continue from it, and ReadAt, WriteAt and SetSize move it too, so call Seek before going
// back to sequential access.
class WinFile final : public File {
  public:
    explicit WinFile(HANDLE h) : h_(h) {}
    ~WinFile() override { CloseHandle(h_); }
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    bool Read(void* buffer, size_t size, size_t* got) override {
        DWORD n = 0;
        // ReadFile takes a 32-bit count; without the cap a size of exactly 4 GiB would be cast to
        // 0. A large request can therefore come back short, and the caller has to go by *got. At
        // the end of the file the call succeeds with 0 bytes.
        if (size > 0x40000000) size = 0x40000000;
        if (!ReadFile(h_, buffer, static_cast<DWORD>(size), &n, nullptr)) return false;
        *got = n;
        return true;
    }
    bool Write(const void* data, size_t size) override {
        auto* p = static_cast<const char*>(data);
        // Writes everything or returns false, in which case earlier chunks may already be in the
        // file. 0x60000000 bytes go out as 0x40000000 and then 0x20000000. A call that wrote
        // nothing counts as a failure, since the loop would otherwise never end.
        while (size > 0) {
            DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size), n = 0;
            if (!WriteFile(h_, p, chunk, &n, nullptr) || n == 0) return false;
            p += n;
            size -= n;
        }
        return true;
    }
    bool Seek(int64_t offset) override {
        LARGE_INTEGER li;
        li.QuadPart = offset;
        // A position past the end is accepted and does not make the file grow by itself.
        return offset >= 0 && SetFilePointerEx(h_, li, nullptr, FILE_BEGIN);
    }
    bool ReadAt(int64_t offset, void* buffer, size_t size, size_t* got) override {
        if (offset < 0) return false;
        OVERLAPPED ov = {};
        // The 64-bit offset is split in halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (size > 0x40000000) size = 0x40000000;
        if (!ReadFile(h_, buffer, static_cast<DWORD>(size), &n, &ov)) {
            // With an OVERLAPPED, a read starting at or past the end fails with ERROR_HANDLE_EOF.
            // It is turned into success with 0 bytes, so the end looks the same as in Read.
            if (GetLastError() != ERROR_HANDLE_EOF) return false;
            n = 0;
        }
        *got = n;
        return true;
    }
    bool WriteAt(int64_t offset, const void* data, size_t size) override {
        if (offset < 0) return false;
        auto* p = static_cast<const char*>(data);
        while (size > 0) {
            // Filled anew for each chunk, because the offset advances with the bytes written.
            OVERLAPPED ov = {};
            ov.Offset = static_cast<DWORD>(offset);
            ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size), n = 0;
            if (!WriteFile(h_, p, chunk, &n, &ov) || n == 0) return false;
            p += n;
            offset += n;
            size -= n;
        }
        return true;
    }
    bool SetSize(int64_t size) override {
        LARGE_INTEGER li;
        li.QuadPart = size;
        // SetEndOfFile cuts or extends the file at the current position, so the position has to be
        // set first, and it stays at the new end.
        return size >= 0 && SetFilePointerEx(h_, li, nullptr, FILE_BEGIN) && SetEndOfFile(h_);
    }
    int64_t Size() override {
        LARGE_INTEGER li;
        return GetFileSizeEx(h_, &li) ? li.QuadPart : -1;
    }
    bool Flush() override { return FlushFileBuffers(h_) != 0; }

  private:
    HANDLE h_;
};

class WinFileSystem final : public FileSystem {
  public:
    std::unique_ptr<File> Open(std::u16string_view path, unsigned access, unsigned share,
                               FileDisposition disposition) override {
        if (path.empty()) {
            // No system call runs for an empty path, so the error is set by hand; LastError then
            // answers ENOENT instead of something left from an earlier call.
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        DWORD acc = 0, sh = 0, disp = OPEN_EXISTING;
        if (access & kAccessRead) acc |= GENERIC_READ;
        if (access & kAccessWrite) acc |= GENERIC_WRITE;
        // A share right that is not passed is denied to others: with share 0, further opens fail
        // until this handle is closed.
        if (share & kShareRead) sh |= FILE_SHARE_READ;
        if (share & kShareWrite) sh |= FILE_SHARE_WRITE;
        if (share & kShareDelete) sh |= FILE_SHARE_DELETE;
        switch (disposition) {
            case FileDisposition::kOpenExisting:
                disp = OPEN_EXISTING;
                break;
            case FileDisposition::kOpenAlways:
                disp = OPEN_ALWAYS;
                break;
            case FileDisposition::kCreateAlways:
                disp = CREATE_ALWAYS;
                break;
            case FileDisposition::kCreateNew:
                disp = CREATE_NEW;
                break;
        }
        std::u16string p = Z(path);
        // Without FILE_FLAG_OVERLAPPED the handle is synchronous, which ReadAt and WriteAt rely
        // on: their calls return only when the transfer is done.
        HANDLE h = CreateFileW(W(p), acc, sh, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<WinFile>(h);
    }
    bool Exists(std::u16string_view path) override {
        std::u16string p = Z(path);
        // True for folders as well. False can also mean that the attributes could not be read.
        return !p.empty() && GetFileAttributesW(W(p)) != INVALID_FILE_ATTRIBUTES;
    }
    bool IsDirectory(std::u16string_view path) override {
        std::u16string p = Z(path);
        DWORD a = p.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(W(p));
        // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the
        // first test a missing path would pass as a folder.
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool Delete(std::u16string_view path) override {
        std::u16string p = Z(path);
        return !p.empty() && DeleteFileW(W(p));
    }
    bool Rename(std::u16string_view from, std::u16string_view to, bool replace) override {
        std::u16string a = Z(from), b = Z(to);
        // MOVEFILE_COPY_ALLOWED lets a file go to another volume by copy and delete, so such a
        // rename is not one atomic step. Without replace, an existing target makes the call fail.
        DWORD flags = MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        return !a.empty() && !b.empty() && MoveFileExW(W(a), W(b), flags);
    }
    bool SetAttributes(std::u16string_view path, unsigned attributes) override {
        std::u16string p = Z(path);
        // Sets the whole attribute set rather than adding to it: a read-only mark, for example, is
        // lost either way.
        DWORD a = (attributes & kAttributeHidden) ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
        return !p.empty() && SetFileAttributesW(W(p), a);
    }
    int64_t FreeSpace(std::u16string_view path) override {
        std::u16string p = Z(path);
        ULARGE_INTEGER avail;
        // This is the space available to the calling user, which a quota can make smaller than the
        // free space of the disk.
        if (p.empty() || !GetDiskFreeSpaceExW(W(p), &avail, nullptr, nullptr)) return -1;
        return static_cast<int64_t>(avail.QuadPart);
    }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view path) override {
        std::u16string p = Z(path);
        DWORD ignored = 0;
        // A size of 0 covers an empty path, an unreadable file and a file without version
        // information alike.
        DWORD size = p.empty() ? 0 : GetFileVersionInfoSizeW(W(p), &ignored);
        if (size == 0) return std::nullopt;
        std::vector<char> data(size);
        if (!GetFileVersionInfoW(W(p), 0, size, data.data())) return std::nullopt;
        VS_FIXEDFILEINFO* info = nullptr;
        UINT len = 0;
        // info points into data rather than to a copy, so the numbers are taken out before data is
        // destroyed.
        if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info ||
            len < sizeof(VS_FIXEDFILEINFO))
            return std::nullopt;
        // Each DWORD holds two parts, the higher one first: 0x00010002 and 0x00030004 give 1, 2,
        // 3, 4.
        return std::array<uint16_t, 4>{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                                       HIWORD(info->dwFileVersionLS),
                                       LOWORD(info->dwFileVersionLS)};
    }
    int LastError() override { return ErrorNumber(GetLastError()); }
};

}  // namespace

FileSystem& NativeFileSystem() {
    // Built on the first call. It has no data members, so callers share no state through it.
    static WinFileSystem files;
    return files;
}

}  // namespace qyx
