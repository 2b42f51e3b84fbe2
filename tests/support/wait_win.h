// Bounded waits on a Windows thread that owns windows: messages are dispatched between
// checks, so boxes, timers and cross-thread sends make progress while the test waits.
#pragma once

#include <cstdint>

#include "support/wait.h"

namespace qyx::test {

// Dispatches the thread's queued messages, then waits up to `waitMs` for more.
void PumpMessages(uint32_t waitMs);

template <typename Done>
bool PumpUntil(Done&& done, uint32_t timeoutMs) {
    return WaitUntil(done, timeoutMs, [] { PumpMessages(20); });
}

}  // namespace qyx::test
