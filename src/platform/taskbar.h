// Taskbar port: the progress shown on the window's taskbar button (ITaskbarList3 on
// Windows). The shell announces the button with a registered message; before that, and
// on a desktop without a taskbar, nothing can be shown.
#pragma once

#include <cstdint>

namespace qyx {

// The button's progress states (the Win32 TBPF_* values).
enum class TaskbarState : uint32_t {
    None = 0x0,
    Indeterminate = 0x1,
    Normal = 0x2,
    Error = 0x4,
    Paused = 0x8,
};

class Taskbar {
  public:
    virtual ~Taskbar() = default;
    // The message the shell sends `window` once its button exists (again after the
    // shell restarts); the port lets it through to an elevated window. 0 when none.
    virtual uint32_t ButtonCreatedMessage(void* window) = 0;
    // Shows the state and, for Normal, Error and Paused, the percent (0 to 100) on the
    // window's button. False when the shell offers no taskbar to show it on.
    virtual bool Show(void* window, TaskbarState state, int percent) = 0;
    // Lets the shell's object go; the window's end calls it, before COM is shut down. A
    // later Show makes a new one.
    virtual void Forget() = 0;
};

}  // namespace qyx
