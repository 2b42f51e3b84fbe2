// Manual-reset event, bounded thread end and tick.
#include "download/sync.h"

namespace qyx {

// Gives threads a wrapping clock, an event to wait on and a joinable end. BoundedThread::Start
// shares an event with the new thread, which sets it after the body; WaitEnd waits on that event
// before joining.
uint32_t Tick() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void ManualResetEvent::Set() {
    {
        // Storing under the mutex keeps a waiter that has just seen the event unset from missing
        // the notification before it sleeps.
        std::lock_guard<std::mutex> lock(mutex_);
        set_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_.store(false, std::memory_order_release);
}

bool ManualResetEvent::Wait(uint32_t ms) {
    if (IsSet()) return true;
    if (ms == 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return IsSet(); });
}

bool BoundedThread::Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable();
}

bool BoundedThread::Ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ && ended_->IsSet();
}

bool BoundedThread::Start(std::function<void()> body, std::function<void()> onEnd) {
    // Assigning to a std::thread that is still joinable would terminate the process, so a previous
    // run is joined first.
    Join();
    auto ended = std::make_shared<ManualResetEvent>();
    std::thread thread;
    try {
        thread = std::thread([body = std::move(body), onEnd = std::move(onEnd), ended] {
            body();
            // Set before onEnd, so whoever the callback wakes already sees Ended as true.
            ended->Set();
            if (onEnd) onEnd();
        });
    } catch (...) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = std::move(thread);
    ended_ = std::move(ended);
    return true;
}

bool BoundedThread::WaitEnd(uint32_t ms) {
    std::shared_ptr<ManualResetEvent> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return true;
        ended = ended_;
    }
    if (!ended->Wait(ms)) return false;
    Join();
    return true;
}

void BoundedThread::Join() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving the thread out lets the join run without the mutex, so Started and Ended never
        // block on it.
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

}  // namespace qyx
