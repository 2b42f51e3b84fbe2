// A WindowHost without a screen, for tests: it keeps the window's size, position and
// visibility, runs timers on a virtual clock, queues posted messages, turns synthetic
// mouse and keyboard input into the same messages the win32 host sends, and captures
// rendered frames (optionally as PNG files).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_host.h"
#include "ui/kit/canvas.h"

namespace qyx {

class HeadlessHost : public WindowHost {
  public:
    HeadlessHost() = default;
    ~HeadlessHost() override;

    bool Create(WindowHostClient* client, std::u16string_view className, std::u16string_view title,
                int clientWidth, int clientHeight) override;
    void Destroy() override;
    bool IsCreated() const override { return client_ != nullptr; }
    void Show(bool show) override { visible_ = show; }
    bool IsVisible() const override { return visible_; }
    void Minimize() override { minimized_ = true; }
    void SetTitle(std::u16string_view title) override { title_ = title; }
    bool SetIconResource(int id) override {
        icon_ = id;
        return true;
    }
    void SetClientSize(int width, int height) override;
    HostRect GetWindowRect() const override { return rect_; }
    void MoveTo(int x, int y) override;
    void Center() override;
    void Invalidate() override { invalidated_ = true; }
    bool SetTimer(uint32_t id, uint32_t elapseMs) override;
    void KillTimer(uint32_t id) override;
    bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int RunMessageLoop() override;
    void Quit(int code) override;
    void SetCapture(bool capture) override { captured_ = capture; }
    void* NativeHandle() const override { return nullptr; }
    bool IsKeyDown(uint32_t virtualKey) const override;
    int GetDpi() const override { return dpi_; }
    void SetWindowRect(const HostRect& rect) override;
    HostRect GetWorkArea() const override { return workArea_; }
    void SetCursor(HostCursor cursor) override { cursor_ = cursor; }
    void TakeFocus() override { ++focusTaken_; }
    bool SetClipboardText(std::u16string_view text) override {
        clipboard_ = std::u16string(text);
        return true;
    }
    std::optional<std::u16string> GetClipboardText() const override { return clipboard_; }

    // --- Test controls ---------------------------------------------------------------
    // Delivers one message now, as the OS would (returns the client's answer).
    intptr_t Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    void MouseMove(int x, int y);
    void MouseDown(int x, int y);
    void MouseUp(int x, int y);
    // Move, press and release at one client point.
    void Click(int x, int y);
    // Modifiers held while the key is pressed.
    static constexpr uint32_t kShift = 1;
    static constexpr uint32_t kAlt = 2;
    static constexpr uint32_t kCtrl = 4;
    // Presses and releases a key (down, its character, up).
    void KeyDown(uint32_t virtualKey, uint32_t modifiers = 0);
    // Holds a key down: the first key-down, `repeats` auto-repeated ones (each with its
    // character), then the key-up.
    void HoldKey(uint32_t virtualKey, int repeats);
    // One kChar per UTF-16 unit.
    void TypeText(std::u16string_view text);
    // The client's hit-test answer at a client point.
    int HitTest(int x, int y);
    // Delivers queued messages; returns how many. Stops after Quit.
    int PumpMessages();
    // Waits up to `timeoutMs` for a posted message (from another thread), then pumps.
    int WaitAndPump(uint32_t timeoutMs);
    // Advances the virtual clock, firing due timers in order.
    void AdvanceTime(uint32_t ms);
    bool HasTimer(uint32_t id) const { return timers_.count(id) != 0; }
    // The DPI the window is created with (before Create), or moves to: the client
    // hears kDpiChanged with the window's rectangle at the new scale, as Windows suggests.
    void SetDpi(int dpi) { dpi_ = dpi; }
    void ChangeDpi(int dpi);
    // Renders a frame (copied).
    Canvas Capture();
    // Renders and writes a PNG; false when it cannot be written.
    bool SaveFrame(const std::string& path);

    const std::u16string& ClassName() const { return className_; }
    const std::u16string& Title() const { return title_; }
    int IconResource() const { return icon_; }
    bool IsMinimized() const { return minimized_; }
    bool WasInvalidated() const { return invalidated_; }
    bool QuitRequested() const { return quit_; }
    int QuitCode() const { return quitCode_; }
    bool IsCaptured() const { return captured_; }
    HostRect ScreenSize() const { return screen_; }
    // The monitor's work area the window is kept in (defaults to the whole screen).
    void SetWorkArea(const HostRect& area) { workArea_ = area; }
    HostCursor Cursor() const { return cursor_; }
    int FocusTaken() const { return focusTaken_; }
    // The clipboard's text (nullopt: no text), as another program would see it.
    void SetClipboard(std::optional<std::u16string> text) { clipboard_ = std::move(text); }
    const std::optional<std::u16string>& Clipboard() const { return clipboard_; }
    // How many SetWindowRect calls (one per DPI change when the kit moves in one step).
    int WindowRectCalls() const { return windowRectCalls_; }

  private:
    struct Posted {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    struct TimerState {
        uint32_t elapse;
        uint64_t due;
    };
    WindowHostClient* client_ = nullptr;
    std::u16string className_, title_;
    HostRect rect_;
    HostRect screen_{0, 0, 1280, 1024};
    HostRect workArea_{0, 0, 1280, 1024};
    HostCursor cursor_ = HostCursor::Arrow;
    int focusTaken_ = 0;
    int windowRectCalls_ = 0;
    std::optional<std::u16string> clipboard_;
    bool visible_ = false;
    bool minimized_ = false;
    bool invalidated_ = false;
    bool captured_ = false;
    bool quit_ = false;
    int quitCode_ = 0;
    int icon_ = 0;
    int dpi_ = 96;
    uint32_t modifiers_ = 0;
    uint64_t now_ = 0;
    std::map<uint32_t, TimerState> timers_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Posted> queue_;
};

}  // namespace qyx
