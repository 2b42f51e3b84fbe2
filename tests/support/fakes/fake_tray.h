// Tray fake: records every shell command with its icon record, the menus opened and the
// window calls; whether the shell accepts a command is scripted per command.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace qyx {

// Answers from fields a test sets, so one test can refuse an Add that another lets through. Notify
// works under `mutex` and Calls copies the list under it, so commands may come from another thread
// than the one that checks them. Menus, moves and the log are kept without the lock.
class FakeTray : public Tray {
  public:
    struct Call {
        TrayCommand command;
        TrayIconData data;
    };
    struct Menu {
        void* window = nullptr;
        TrayPoint at;
        std::vector<TrayMenuItem> items;
    };

    bool Notify(TrayCommand command, const TrayIconData& data) override {
        std::lock_guard lock(mutex);
        // Recorded before the verdict, so refused commands are in the list too.
        calls.push_back({command, data});
        bool ok = command == TrayCommand::Add      ? acceptAdd
                  : command == TrayCommand::Modify ? acceptModify
                                                   : acceptDelete;
        // A refused command leaves the flag as it was, and Modify doesn't touch it.
        if (ok && command == TrayCommand::Add) iconPresent = true;
        if (ok && command == TrayCommand::Delete) iconPresent = false;
        return ok;
    }
    TrayPoint CursorPosition() override { return cursor; }
    bool ShowMenu(void* window, TrayPoint at, const std::vector<TrayMenuItem>& items) override {
        menus.push_back({window, at, items});
        return true;
    }
    void BringToFront(void* window) override { log.push_back(u"front:" + Name(window)); }
    // With the parameter unnamed, `window` is the scripted size here, not a handle.
    TraySize WindowSize(void*) override { return window; }
    TraySize ScreenSize() override { return screen; }
    void MoveWindow(void* w, TrayPoint topLeft) override {
        log.push_back(u"move:" + Name(w));
        moves.push_back(topLeft);
    }
    void Activate(void* window) override { log.push_back(u"activate:" + Name(window)); }
    uint32_t TaskbarCreatedMessage(void*) override { return taskbarCreated; }

    // The shell's "taskbar created" broadcast as this fake numbers it.
    uint32_t taskbarCreated = 0xC0DF;

    std::vector<Call> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

    bool acceptAdd = true, acceptModify = true, acceptDelete = true;
    bool iconPresent = false;
    TrayPoint cursor{0, 0};
    TraySize window{500, 366};
    TraySize screen{1920, 1080};

    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<Menu> menus;
    std::vector<TrayPoint> moves;
    std::vector<std::u16string> log;

  private:
    // A fixed word in place of the address keeps log entries comparable between runs, such as
    // "front:window".
    static std::u16string Name(void* w) { return w ? u"window" : u"null"; }
};

}  // namespace qyx
