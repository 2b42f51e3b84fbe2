// The running digest: from memory where the bytes continue the prefix, read back
// otherwise, finished from the file at the end.
#include "download/running_digest.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "base/text.h"
#include "platform/file.h"

namespace qyx {

RunningDigest::RunningDigest(FileSystem& files, WrittenEnd writtenEnd,
                             std::function<bool()> stopped)
    : files_(files), writtenEnd_(std::move(writtenEnd)), stopped_(std::move(stopped)) {}

RunningDigest::~RunningDigest() {
    Stop();
}

void RunningDigest::Begin(bool on, std::u16string path) {
    Stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reader_.reset();
        hashed_ = 0;
        path_ = std::move(path);
        MD5::Start(context_);
        on_.store(on);
    }
    if (!on) return;
    stop_.store(false);
    idle_.store(false);
    // Without the thread the job still verifies: the rest is read at the end.
    thread_.Start([this] { Thread(); });
}

void RunningDigest::Stop() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stop_.store(true);
        ++wakeCount_;
    }
    wake_.notify_all();
    // Each step of the thread is bounded (kStepBytes), so this returns soon.
    thread_.Join();
    std::lock_guard<std::mutex> lock(mutex_);
    reader_.reset();
}

void RunningDigest::NoteWritten() {
    if (!idle_.load()) return;
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++wakeCount_;
    }
    wake_.notify_one();
}

void RunningDigest::Thread() {
    while (!stop_.load()) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            seen = wakeCount_;
        }
        // Idle is set before the last look at the table: a progress call either sees it
        // and wakes the wait, or its bytes are counted when the thread looks.
        idle_.store(true);
        if (Advance()) {
            idle_.store(false);
            continue;
        }
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(100),
                       [&] { return wakeCount_ != seen || stop_.load(); });
        idle_.store(false);
    }
}

void RunningDigest::OnBlockWritten(int64_t offset, const char* bytes, int64_t count) {
    if (!on_.load() || count <= 0) return;
    // When the thread holds the context (reading back), the bytes are read back later.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !on_.load()) return;
    if (offset <= hashed_ && hashed_ < offset + count) {
        const int64_t skip = hashed_ - offset;
        MD5::Update(context_, bytes + skip, static_cast<size_t>(count - skip));
        hashed_ = offset + count;
    }
}

bool RunningDigest::ReadUpTo(File& file, int64_t end) {
    while (hashed_ < end) {
        if (stopped_ && stopped_()) return false;
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - hashed_, kReadBytes));
        size_t got = 0;
        if (!file.ReadAt(hashed_, buffer_.get(), want, &got) || got == 0) return false;
        MD5::Update(context_, buffer_.get(), got);
        hashed_ += static_cast<int64_t>(got);
    }
    return true;
}

bool RunningDigest::Advance() {
    if (!on_.load()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!on_.load()) return false;
    const int64_t written = writtenEnd_(hashed_);
    if (written <= hashed_) return false;
    const int64_t end = std::min(written, hashed_ + kStepBytes);
    if (!reader_) {
        reader_ = files_.Open(path_, kAccessRead, kShareRead | kShareWrite,
                              FileDisposition::kOpenExisting);
        if (!buffer_) buffer_.reset(new (std::nothrow) char[kReadBytes]);
        if (!reader_ || !buffer_) {
            // The finished file is then read whole at the end.
            reader_.reset();
            return false;
        }
    }
    return ReadUpTo(*reader_, end) && hashed_ < written;
}

bool RunningDigest::Finish(const std::u16string& path, int64_t total,
                           std::u16string_view expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_.store(false);
    reader_.reset();
    auto file = files_.Open(path, kAccessRead, kShareRead, FileDisposition::kOpenExisting);
    if (!file || file->Size() != total || hashed_ > total) return false;
    if (!buffer_) buffer_.reset(new (std::nothrow) char[kReadBytes]);
    if (!buffer_) return false;
    if (!ReadUpTo(*file, total)) return false;
    unsigned char bytes[16];
    MD5::Finish(context_, bytes);
    buffer_.reset();
    return MD5::HexText(bytes) == AsciiUpper(expected);
}

}  // namespace qyx
