/*
 * Drains the thread's message queue, then waits; input that ends the wait is dispatched by the
 * next call.
 */
#include "support/wait_win.h"

#include <windows.h>

namespace qyx::test {

void PumpMessages(uint32_t waitMs) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
}

}  // namespace qyx::test
