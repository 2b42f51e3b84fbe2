// Threading pieces of the engine: a manual-reset event, a thread whose end can be
// awaited with a time limit, and the 32-bit millisecond tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qyx {

// Wrapping milliseconds of a steady clock, like the Windows tick count.
uint32_t Tick();

class ManualResetEvent {
  public:
    void Set();
    void Reset();
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    // True when the event is set within `ms` milliseconds (0: just look).
    bool Wait(uint32_t ms);

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> set_{false};
};

// A thread with a bounded wait for its end. The body's end is observable through
// `Ended`; an optional callback runs as the last thing on the thread (the job uses
// it to wake its wait for any worker). The destructor joins.
class BoundedThread {
  public:
    BoundedThread() = default;
    ~BoundedThread() { Join(); }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    bool Start(std::function<void()> body, std::function<void()> onEnd = {});
    // Both are safe to ask from any thread.
    bool Started() const;
    bool Ended() const;
    // Waits up to `ms` for the end, then joins when it ended. False when it still runs.
    bool WaitEnd(uint32_t ms);
    // Joins without a limit. Every wait inside the engine's threads is bounded and
    // woken by a stop, so this returns soon after a stop even when WaitEnd timed out.
    void Join();

  private:
    mutable std::mutex mutex_;  // thread_ and ended_, asked about from other threads
    std::thread thread_;
    std::shared_ptr<ManualResetEvent> ended_;
};

}  // namespace qyx
