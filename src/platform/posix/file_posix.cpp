// POSIX adapter of the File port. There are no share modes on POSIX, so they are
// accepted and ignored; attributes other than "normal" have no effect; a file has no
// version resource. Backslashes in paths are read as folder separators.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file.h"

namespace qyx {
namespace {

// Converts UTF-16 to the UTF-8 bytes the system calls take, one code point per pass. Because every
// backslash becomes a slash, a POSIX file whose name really contains a backslash cannot be reached
// through this adapter.
std::string NativePath(std::u16string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
            path[i + 1] < 0xE000) {
            // Joins a surrogate pair, then steps over its second half. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. A surrogate without
            // its partner skips this and takes the three-byte branch.
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        }
        if (c == u'\\') c = u'/';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 11 bits: 0xE9 becomes C3 A9, the top bits in the lead byte and the
            // low six in the second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Owns one descriptor from construction to destruction. Copying is deleted because two owners
// would close the same number twice, and the second close could hit a file opened in between.
class PosixFile final : public File {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    bool Read(void* buffer, size_t size, size_t* got) override {
        ssize_t n;
        do n = ::read(fd_, buffer, size);
        while (n < 0 && errno == EINTR);
        // Zero from read is the end of the file, not an error, so it goes on to the caller as a
        // count of 0.
        if (n < 0) return false;
        *got = static_cast<size_t>(n);
        return true;
    }
    bool Write(const void* data, size_t size) override {
        auto* p = static_cast<const char*>(data);
        // The kernel may take only part of a buffer, so the loop goes on from the first unwritten
        // byte. A size of 0 succeeds without a system call.
        while (size > 0) {
            ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 counts as failure, since retrying without progress could loop forever.
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool Seek(int64_t offset) override {
        return offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
    }
    bool ReadAt(int64_t offset, void* buffer, size_t size, size_t* got) override {
        if (offset < 0) return false;
        ssize_t n;
        // pread leaves the descriptor's own position alone, so this can be mixed with Read and
        // Write without a Seek.
        do n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        *got = static_cast<size_t>(n);
        return true;
    }
    bool WriteAt(int64_t offset, const void* data, size_t size) override {
        if (offset < 0) return false;
        auto* p = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            // pwrite does not advance anything itself, so the offset has to move along with the
            // data pointer.
            offset += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool SetSize(int64_t size) override {
        if (size < 0) return false;
        // Taken before ftruncate, which changes the answer. Growing from 100 to 1000 then reserves
        // 900 bytes starting at offset 100; cutting reserves nothing.
        int64_t old = Size();
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
#ifdef __linux__
        // Reserve the blocks so that a full disk shows now, not in the middle of the
        // transfer. File systems without the call keep the sparse file.
        if (old >= 0 && size > old &&
            ::fallocate(fd_, 0, static_cast<off_t>(old), static_cast<off_t>(size - old)) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            // Undoes the growth, so that a file whose space could not be reserved goes back to its
            // former length.
            [[maybe_unused]] int rc = ::ftruncate(fd_, static_cast<off_t>(old));
            return false;
        }
#else
        (void)old;
#endif
        return true;
    }
    int64_t Size() override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    bool Flush() override {
        return ::fsync(fd_) == 0;
    }

  private:
    int fd_;
};

// Holds no fields: each call converts its path and goes straight to the system, and the reason for
// a failure stays in errno, where LastError picks it up.
class PosixFileSystem final : public FileSystem {
  public:
    std::unique_ptr<File> Open(std::u16string_view path, unsigned access, unsigned share,
                               FileDisposition disposition) override {
        if (path.empty()) {
            // No system call runs for an empty path, so errno is set by hand to give LastError
            // something to report.
            errno = ENOENT;
            return nullptr;
        }
        int flags = O_CLOEXEC;
        // An exclusive open is for a file we alone fill: never through a planted link.
        if (share == kShareNone) flags |= O_NOFOLLOW;
        // Compares against both bits, because a plain test of kAccessReadWrite (3) would also be
        // true for read or write alone.
        if ((access & kAccessReadWrite) == kAccessReadWrite)
            flags |= O_RDWR;
        else if (access & kAccessWrite)
            flags |= O_WRONLY;
        else
            flags |= O_RDONLY;
        switch (disposition) {
            case FileDisposition::kOpenExisting:
                break;
            case FileDisposition::kOpenAlways:
                flags |= O_CREAT;
                break;
            case FileDisposition::kCreateAlways:
                flags |= O_CREAT | O_TRUNC;
                break;
            case FileDisposition::kCreateNew:
                // O_EXCL makes the existence test and the creation one step, so two callers cannot
                // both create the file.
                flags |= O_CREAT | O_EXCL;
                break;
        }
        std::string p = NativePath(path);
        int fd;
        // The mode counts only when the file is created, and the process umask can still remove
        // bits from it.
        do fd = ::open(p.c_str(), flags, 0644);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return nullptr;
        // POSIX lets a directory be opened for reading, so the type is checked on the descriptor
        // and a directory is turned into an EISDIR failure.
        struct stat st;
        int error = 0;
        if (::fstat(fd, &st) != 0)
            error = errno;
        else if (S_ISDIR(st.st_mode))
            error = EISDIR;
        if (error != 0) {
            ::close(fd);
            // Restored after close, which may overwrite errno, so that LastError names the real
            // cause.
            errno = error;
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd);
    }
    bool Exists(std::u16string_view path) override {
        // stat follows symbolic links, so a link whose target is gone counts as missing.
        struct stat st;
        return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0;
    }
    bool IsDirectory(std::u16string_view path) override {
        struct stat st;
        return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool Delete(std::u16string_view path) override {
        // Only the name goes: a File still open on it keeps working until it is closed.
        return !path.empty() && ::unlink(NativePath(path).c_str()) == 0;
    }
    bool Rename(std::u16string_view from, std::u16string_view to, bool replace) override {
        if (from.empty() || to.empty()) return false;
        std::string a = NativePath(from), b = NativePath(to);
        if (!replace) {
            // link + unlink refuses an existing target without a race.
            if (::link(a.c_str(), b.c_str()) != 0) return false;
            return ::unlink(a.c_str()) == 0;
        }
        // rename swaps the target in one step, so other programs see either the old file or the
        // new one. Both paths must be on the same file system.
        return ::rename(a.c_str(), b.c_str()) == 0;
    }
    bool SetAttributes(std::u16string_view path, unsigned) override { return Exists(path); }
    int64_t FreeSpace(std::u16string_view path) override {
        struct statvfs st;
        if (path.empty() || ::statvfs(NativePath(path).c_str(), &st) != 0) return -1;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of
        // 4096 give 4096000 bytes. Widening before the multiplication keeps large volumes from
        // overflowing where the fields are 32 bits.
        return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view) override {
        return std::nullopt;
    }
    // errno is kept per thread, and any later library call may change it, so read this before
    // doing anything else.
    int LastError() override { return errno; }
};

}  // namespace

FileSystem& NativeFileSystem() {
    // Built on first use, so it is ready even when the default members of Platform ask for it
    // during static initialisation.
    static PosixFileSystem files;
    return files;
}

}  // namespace qyx
