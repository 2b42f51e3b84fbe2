// The running digest of a download: the MD5 of the file's bytes from byte 0 up to the
// end of the written prefix, kept while the workers write. Blocks that continue the
// prefix are digested from memory as the workers write them; the rest is read back from
// the temporary file by a thread of its own, so at the end only what is left is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "download/md5.h"
#include "download/sync.h"

namespace qyx {

class File;
class FileSystem;

class RunningDigest {
  public:
    // Bytes read back from the file in one read: small enough to be still in the cache
    // when the transform runs over them.
    static constexpr size_t kReadBytes = 64 * 1024;
    // Bytes the thread takes in one step before it looks at its stop again.
    static constexpr int64_t kStepBytes = 1024 * 1024;

    // `writtenEnd(from)`: the end (exclusive) of the run of written bytes from `from`.
    using WrittenEnd = std::function<int64_t(int64_t from)>;
    // `stopped()`: the job is stopping; a read back or the final digest ends early (and
    // Finish then fails).
    RunningDigest(FileSystem& files, WrittenEnd writtenEnd, std::function<bool()> stopped);
    ~RunningDigest();
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    // Starts over from byte 0 of the file at `path`; when `on`, the thread follows the
    // written prefix until Stop.
    void Begin(bool on, std::u16string path);
    // Ends the thread (each of its steps is bounded) and closes its reader: a file open
    // elsewhere cannot be renamed, nor deleted, on every system.
    void Stop();
    bool On() const { return on_.load(); }

    // A worker wrote `count` bytes at `offset`: digested from memory when they continue
    // the prefix. A worker never waits for the digest.
    void OnBlockWritten(int64_t offset, const char* bytes, int64_t count);
    // A worker's bytes are now counted by the table: an idle thread looks again.
    void NoteWritten();

    // Digests the rest of `path` up to `total` and compares with `expected` (upper case).
    bool Finish(const std::u16string& path, int64_t total, std::u16string_view expected);

  private:
    // Digests up to kStepBytes of written bytes read back from the file; true when more
    // are ready at once.
    bool Advance();
    // Digests the file's bytes from the count so far up to `end`; false when a read fails.
    bool ReadUpTo(File& file, int64_t end);
    void Thread();

    FileSystem& files_;
    WrittenEnd writtenEnd_;
    std::function<bool()> stopped_;

    std::mutex mutex_;  // the context, the count and the reader
    Md5Context context_{};
    int64_t hashed_ = 0;
    std::u16string path_;
    std::atomic<bool> on_{false};
    std::unique_ptr<File> reader_;
    std::unique_ptr<char[]> buffer_;

    BoundedThread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    uint64_t wakeCount_ = 0;
    std::atomic<bool> idle_{false};
    std::atomic<bool> stop_{false};
};

}  // namespace qyx
