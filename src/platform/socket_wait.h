// The bounded wait that both socket adapters use: the time is cut into slices of at most
// kWaitSliceMs, so a Shutdown from another thread ends the wait within one slice even
// where closing a socket does not wake a select on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace qyx {

inline constexpr uint32_t kWaitSliceMs = 100;

// `poll(sliceMs)` waits once for at most `sliceMs`: 1 ready, 0 nothing yet (a time-out
// or an interrupted call), -1 an error. Returns 1 when ready, 0 after `ms` without it,
// -1 on an error or once `shut` is set.
template <class Poll>
int SlicedWait(uint32_t ms, const std::atomic<bool>& shut, Poll poll) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (shut.load()) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left < 0) left = 0;
        const long slice = std::min<long>(static_cast<long>(left), kWaitSliceMs);
        const int r = poll(slice);
        if (r < 0) return -1;
        if (r > 0) return shut.load() ? -1 : 1;
        if (left == 0) return 0;
    }
}

}  // namespace qyx
