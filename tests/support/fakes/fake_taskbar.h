// Taskbar fake: records every state shown on the button; whether a taskbar exists is
// scripted. Called on the window's thread only.
#pragma once

#include <vector>

#include "platform/taskbar.h"

namespace qyx {

class FakeTaskbar : public Taskbar {
  public:
    struct Shown {
        TaskbarState state;
        int percent;
    };
    static constexpr uint32_t kButtonCreated = 0xC0DE;

    uint32_t ButtonCreatedMessage(void*) override { return kButtonCreated; }
    bool Show(void*, TaskbarState state, int percent) override {
        shown.push_back({state, percent});
        return present;
    }
    void Forget() override { forgotAfter = static_cast<int>(shown.size()); }

    bool present = true;
    std::vector<Shown> shown;
    int forgotAfter = -1;  // how many states had been shown when the object was let go
};

}  // namespace qyx
