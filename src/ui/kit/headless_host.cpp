// The headless host: the window's state in memory, a virtual clock for timers, a
// locked queue for posted messages, and synthetic input.
#include "ui/kit/headless_host.h"

#include <chrono>

#include "platform/file_bytes.h"
#include "xml/utf.h"

namespace qyx {

// Plays the part of an operating system window for a client it does not own. Input, timers and
// queued messages reach the client through Send, which also supplies the default answers for
// messages left unhandled. Post only queues, under a mutex, and the thread that pumps delivers;
// timers fire only inside AdvanceTime. Nothing is delivered before Create or after Destroy, and
// because destruction also runs Destroy, a client still attached must outlive the host.
HeadlessHost::~HeadlessHost() {
    Destroy();
}

bool HeadlessHost::Create(WindowHostClient* client, std::u16string_view className,
                          std::u16string_view title, int clientWidth, int clientHeight) {
    if (!client || client_) return false;
    // Set before kCreate is sent, because Send drops messages without a client and the handler may
    // already call back, for instance to set a timer.
    client_ = client;
    className_ = className;
    title_ = title;
    rect_ = {0, 0, clientWidth, clientHeight};
    quit_ = false;
    if (Send(wm::kCreate) == -1) {
        // Creation refused: the window never existed, like CreateWindowEx failing.
        client_ = nullptr;
        return false;
    }
    return true;
}

void HeadlessHost::Destroy() {
    if (!client_) return;
    WindowHostClient* client = client_;
    bool handled = false;
    client->OnHostMessage(wm::kDestroy, 0, 0, handled);
    // Cleared after kDestroy, so timers set by that handler go too.
    timers_.clear();
    // Detached before the last message: the client may be gone when it returns, and a nested
    // Destroy finds nothing to do.
    client_ = nullptr;
    visible_ = false;
    handled = false;
    client->OnHostMessage(wm::kNcDestroy, 0, 0, handled);  // the client may delete itself
}

// The window has no borders here, so client size and window size are the same.
void HeadlessHost::SetClientSize(int width, int height) {
    rect_.right = rect_.left + width;
    rect_.bottom = rect_.top + height;
    if (client_) Send(wm::kSize, 0, PackPoint(width, height));
}

void HeadlessHost::MoveTo(int x, int y) {
    int w = rect_.Width(), h = rect_.Height();
    rect_ = {x, y, x + w, y + h};
}

void HeadlessHost::SetWindowRect(const HostRect& rect) {
    ++windowRectCalls_;
    rect_ = rect;
    if (client_) Send(wm::kSize, 0, PackPoint(rect.Width(), rect.Height()));
}

void HeadlessHost::Center() {
    // A 400 x 300 window on the 1280 x 1024 screen lands at 440, 362.
    MoveTo((screen_.Width() - rect_.Width()) / 2, (screen_.Height() - rect_.Height()) / 2);
}

bool HeadlessHost::SetTimer(uint32_t id, uint32_t elapseMs) {
    if (!client_) return false;
    // A zero period would leave the timer due at the same instant forever, and AdvanceTime would
    // never finish.
    if (elapseMs == 0) elapseMs = 1;
    // Setting an id that already runs replaces its period and restarts it from the current virtual
    // time.
    timers_[id] = {elapseMs, now_ + elapseMs};
    return true;
}

void HeadlessHost::KillTimer(uint32_t id) {
    timers_.erase(id);
}

bool HeadlessHost::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({msg, wParam, lParam});
    }
    posted_.notify_all();
    return true;
}

int HeadlessHost::PumpMessages() {
    int count = 0;
    while (!quit_) {
        Posted p;
        {
            // The lock covers only the removal, so a handler can call Post during delivery without
            // blocking on the mutex. Messages still queued when a handler calls Quit stay there.
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) break;
            p = queue_.front();
            queue_.pop_front();
        }
        // A message taken without a client is dropped but still counted.
        if (client_) Send(p.msg, p.wParam, p.lParam);
        ++count;
    }
    return count;
}

int HeadlessHost::WaitAndPump(uint32_t timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Testing the queue returns at once for a message posted before the wait began, and
        // ignores spurious wake-ups.
        posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !queue_.empty(); });
    }
    return PumpMessages();
}

int HeadlessHost::RunMessageLoop() {
    // Delivers posted messages until Quit; each wait is bounded so a lost wake-up cannot
    // hang the loop.
    while (!quit_) WaitAndPump(50);
    return quitCode_;
}

void HeadlessHost::Quit(int code) {
    quit_ = true;
    quitCode_ = code;
    posted_.notify_all();
}

intptr_t HeadlessHost::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!client_) return 0;
    bool handled = false;
    intptr_t r = client_->OnHostMessage(msg, wParam, lParam, handled);
    if (!handled && msg == wm::kClose) {
        Destroy();  // the default answer to close
        return 0;
    }
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing. The command goes on as kClose, which the client can still handle and so keep the
    // window.
    if (!handled && msg == wm::kSysCommand && (wParam & 0xFFF0) == kScClose) {
        Send(wm::kClose);
        return 0;
    }
    if (!handled && msg == wm::kNcHitTest) return kHtClient;
    return r;
}

void HeadlessHost::MouseMove(int x, int y) {
    Send(wm::kMouseMove, 0, PackPoint(x, y));
}
void HeadlessHost::MouseDown(int x, int y) {
    // The 1 is the left-button-held flag of a Windows mouse message; the release sends 0.
    Send(wm::kLButtonDown, 1, PackPoint(x, y));
}
void HeadlessHost::MouseUp(int x, int y) {
    Send(wm::kLButtonUp, 0, PackPoint(x, y));
}

void HeadlessHost::Click(int x, int y) {
    MouseMove(x, y);
    MouseDown(x, y);
    MouseUp(x, y);
}

namespace {
// Keys that produce characters, as TranslateMessage would.
bool MakesChar(uint32_t key) {
    return key == vk::kBack || key == vk::kReturn || key == vk::kEscape || key == vk::kTab ||
           key == vk::kSpace;
}
// Key-up: previous state down, transition up (bits 30 and 31), one repeat.
constexpr intptr_t kKeyUpData = static_cast<intptr_t>(0xC0000001u);
}  // namespace

void HeadlessHost::KeyDown(uint32_t virtualKey, uint32_t modifiers) {
    // Lets IsKeyDown report the modifiers while the handlers run; they are cleared after the
    // key-up. No key messages are sent for the modifiers themselves.
    modifiers_ = modifiers;
    const bool alt = (modifiers & kAlt) != 0;
    // With Alt held Windows sends the system key message with the context bit.
    Send(alt ? wm::kSysKeyDown : wm::kKeyDown, virtualKey, alt ? (1 | kKeyAltDown) : 1);
    if (!alt && !(modifiers & kCtrl) && MakesChar(virtualKey)) Send(wm::kChar, virtualKey, 1);
    Send(wm::kKeyUp, virtualKey, kKeyUpData);
    modifiers_ = 0;
}

void HeadlessHost::HoldKey(uint32_t virtualKey, int repeats) {
    // Repeats of 2 gives three key-downs, the last two flagged as repeats, and one key-up.
    for (int i = 0; i <= repeats; ++i) {
        const intptr_t data = i == 0 ? 1 : (1 | kKeyRepeat);
        Send(wm::kKeyDown, virtualKey, data);
        if (MakesChar(virtualKey)) Send(wm::kChar, virtualKey, data);
    }
    Send(wm::kKeyUp, virtualKey, kKeyUpData);
}

bool HeadlessHost::IsKeyDown(uint32_t virtualKey) const {
    return (virtualKey == vk::kShift && (modifiers_ & kShift)) ||
           (virtualKey == vk::kMenu && (modifiers_ & kAlt)) ||
           (virtualKey == vk::kControl && (modifiers_ & kCtrl));
}

void HeadlessHost::TypeText(std::u16string_view text) {
    for (char16_t c : text) Send(wm::kChar, c, 1);
}

int HeadlessHost::HitTest(int x, int y) {
    return static_cast<int>(Send(wm::kNcHitTest, 0, PackPoint(x, y)));
}

void HeadlessHost::AdvanceTime(uint32_t ms) {
    const uint64_t end = now_ + ms;
    while (client_) {
        // The earliest due timer (ties by id), fired one at a time since a handler may
        // set or kill timers.
        uint32_t id = 0;
        // With no timers this stays beyond the end time, so the loop stops.
        uint64_t due = UINT64_MAX;
        for (const auto& [tid, t] : timers_)
            if (t.due < due) due = t.due, id = tid;
        if (due > end) break;
        // The clock stands at the due time during the handler, so a timer set there counts from
        // that moment.
        now_ = due;
        // Rearmed before delivery, so a handler that kills the timer has the last word. A 30 ms
        // timer advanced by 100 from its start fires at 30, 60 and 90 and is next due at 120.
        timers_[id].due = due + timers_[id].elapse;
        Send(wm::kTimer, id, 0);
    }
    now_ = end;
}

void HeadlessHost::ChangeDpi(int dpi) {
    const int old = dpi_;
    // Changed before the message, so the client already reads the new value from GetDpi. The
    // window's own rectangle is left alone; the client applies the suggestion through
    // SetWindowRect.
    dpi_ = dpi;
    auto scaled = [&](int v) { return (v * dpi + old / 2) / old; };
    const HostRect suggested{rect_.left, rect_.top, rect_.left + scaled(rect_.Width()),
                             rect_.top + scaled(rect_.Height())};
    // Both halves of wParam carry the DPI, as in WM_DPICHANGED: 144 gives 0x00900090. The
    // rectangle is a local, so its pointer is valid only during this call.
    Send(wm::kDpiChanged, static_cast<uintptr_t>(dpi | (dpi << 16)),
         reinterpret_cast<intptr_t>(&suggested));
}

Canvas HeadlessHost::Capture() {
    Canvas out;
    if (!client_) return out;
    // The view points at pixels the host does not own, so they are copied into the canvas that is
    // returned.
    FrameView f = client_->OnHostPaint();
    out.Resize(f.width, f.height);
    if (f.pixels)
        std::copy(f.pixels, f.pixels + static_cast<size_t>(f.width) * f.height, out.Pixels());
    invalidated_ = false;
    return out;
}

bool HeadlessHost::SaveFrame(const std::string& path) {
    Canvas frame = Capture();
    std::string png = EncodePng(frame.Pixels(), frame.Width(), frame.Height());
    if (png.empty()) return false;
    return WriteFileBytes(NativeFileSystem(), Utf8ToUtf16(path), png);
}

}  // namespace qyx
