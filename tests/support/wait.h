// Bounded waits for tests: a condition is checked until it holds or the time is up,
// with a short step (a sleep, a message pump) between checks. Nothing waits forever.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace qyx::test {

// True as soon as `done()` holds; after `timeoutMs` it is checked once more.
template <typename Done, typename Step>
bool WaitUntil(Done&& done, uint32_t timeoutMs, Step&& step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        step();
    }
    return true;
}

// For conditions another thread or process makes true.
template <typename Done>
bool PollUntil(Done&& done, uint32_t timeoutMs) {
    return WaitUntil(done, timeoutMs,
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

// Whether an X display is set for tests that open real windows.
inline bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

}  // namespace qyx::test
