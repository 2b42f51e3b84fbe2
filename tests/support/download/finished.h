// An observer of a download job that frees every event and keeps the result of its
// EventFinished, for tests that wait for a job's end. Also the tests' body of random bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "download/download_event.h"
#include "download/job_list.h"

namespace qyx::test {

class Finished : public ns_JUP::IObserver {
  public:
    void Notify(DownloadEvent* e, intptr_t) override {
        if (e->type == EventFinished) {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = static_cast<int>(e->value);
            cv_.notify_all();
        }
        ns_JUP::FreeDownloadEvent(e);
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

// `size` pseudo-random bytes, the same for the same seed.
inline std::string RandomBody(size_t size, uint32_t seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

}  // namespace qyx::test
