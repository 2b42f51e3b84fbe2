// The taskbar button's progress (see taskbar_progress.h).
#include "ui/taskbar_progress.h"

namespace qyx {

// Attach asks the port which message announces the button, and until MessageHandler sees that
// message the setters only store their values. Once ready, a setter's change goes through Apply,
// which derives one state from the stored flags and compares it and the percent with the last pair
// sent.
void TaskbarProgress::Attach(void* window) {
    window_ = window;
    buttonMessage_ = port_ ? port_->ButtonCreatedMessage(window) : 0;
}

void TaskbarProgress::Detach() {
    window_ = nullptr;
    ready_ = false;
    if (port_) port_->Forget();
}

void TaskbarProgress::SetRunning(bool running) {
    running_ = running;
    Apply();
}

void TaskbarProgress::SetPercent(int percent) {
    percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    Apply();
}

// Stores `hidden_` first, so the single Apply inside SetPercent sees both values.
void TaskbarProgress::SetProgress(int percent, bool hidden) {
    hidden_ = hidden;
    SetPercent(percent);
}

void TaskbarProgress::SetQuestion(bool waiting) {
    question_ = waiting;
    Apply();
}

void TaskbarProgress::SetHidden(bool hidden) {
    hidden_ = hidden;
    Apply();
}

void TaskbarProgress::SetFinished() {
    finished_ = true;
    Apply();
}

TaskbarState TaskbarProgress::State() const {
    // `finished_` is never cleared, so a later SetRunning(true) still gives None.
    if (finished_ || !running_) return TaskbarState::None;
    if (question_) return TaskbarState::Error;
    if (hidden_) return TaskbarState::Paused;
    return TaskbarState::Normal;
}

intptr_t TaskbarProgress::MessageHandler(uint32_t msg, uintptr_t, intptr_t, bool& handled) {
    // Others may want the message too: it is seen, not taken.
    handled = false;
    if (buttonMessage_ != 0 && msg == buttonMessage_) {
        ready_ = true;
        Apply(true);  // a new button (the shell restarted) shows nothing yet
    }
    return 0;
}

void TaskbarProgress::Apply(bool force) {
    if (!port_ || !ready_) return;
    const TaskbarState state = State();
    // None goes with 0, so percent changes before the run compare equal and stay unsent.
    const int percent = state == TaskbarState::None ? 0 : percent_;
    if (!force && shown_ && state == lastState_ && percent == lastPercent_) return;
    // A false result makes the next Apply send even unchanged values.
    shown_ = port_->Show(window_, state, percent);
    lastState_ = state;
    lastPercent_ = percent;
}

}  // namespace qyx
