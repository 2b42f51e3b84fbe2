// What the window's taskbar button shows: nothing before a download and after the
// Finished page, the bar's total percent while the download and installation run, the
// error state while a Retry/Cancel question waits and the paused state while the window
// is hidden to the tray. The port is told only changes, and only after the shell said
// the button exists; that message comes through the window's message filters.
#pragma once

#include <cstdint>

#include "platform/taskbar.h"
#include "ui/kit/controls.h"

namespace qyx {

class TaskbarProgress : public IMessageFilterUI {
  public:
    // Not owned; a null port shows nothing.
    void SetPort(Taskbar* port) { port_ = port; }
    // The window's native handle, once it exists.
    void Attach(void* window);
    // The window's end: nothing more is shown, and the port lets its shell object go.
    void Detach();

    void SetRunning(bool running);
    void SetPercent(int percent);
    // Both at once (the window's progress timer), told as one change.
    void SetProgress(int percent, bool hidden);
    void SetQuestion(bool waiting);
    void SetHidden(bool hidden);
    void SetFinished();

    TaskbarState State() const;
    int Percent() const { return percent_; }

    // The shell's button message: from now on the state is shown (at once, too).
    intptr_t MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            bool& handled) override;

  private:
    void Apply(bool force = false);

    Taskbar* port_ = nullptr;
    void* window_ = nullptr;
    uint32_t buttonMessage_ = 0;
    bool ready_ = false;
    bool running_ = false;
    bool question_ = false;
    bool hidden_ = false;
    bool finished_ = false;
    int percent_ = 0;
    bool shown_ = false;  // something was shown: `lastState_`/`lastPercent_` are on screen
    TaskbarState lastState_ = TaskbarState::None;
    int lastPercent_ = -1;
};

}  // namespace qyx
