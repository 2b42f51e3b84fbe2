// An observer of a download job that frees every event and keeps the result of its
// EventFinished, for tests that wait for a job's end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "download/download_event.h"

namespace qyx::test {

class Finished : public ns_JUP::IObserver {
  public:
    void Notify(DownloadEvent* e, intptr_t) override {
        if (e->type == EventFileName) delete[] reinterpret_cast<char16_t*>(e->value);
        if (e->type == EventProgress) delete reinterpret_cast<ProgressRecord*>(e->value);
        if (e->type == EventFileSize) delete reinterpret_cast<SizeRecord*>(e->value);
        if (e->type == EventFinished) {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = static_cast<int>(e->value);
            cv_.notify_all();
        }
        delete e;
    }
    // The result, or none when the job did not end within `ms`.
    std::optional<int> Wait(uint32_t ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return result_.has_value(); });
        return result_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<int> result_;
};

}  // namespace qyx::test
