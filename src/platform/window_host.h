// WindowHost port: the one top-level window that the UI kit draws into. The kit renders
// a BGRA frame in software; a host only shows that frame, forwards input and runs
// timers and the message loop. Messages use the Win32 numbering (wm:: below) on every
// host, so the kit and the window see the same vocabulary natively and on Windows.
// Backends: platform/win32/window_win.cpp (real window), ui/kit/headless_host.h (tests).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qyx {

// Message numbers (identical to the Win32 values, so the win32 host passes them through).
namespace wm {
inline constexpr uint32_t kCreate = 0x0001;
inline constexpr uint32_t kDestroy = 0x0002;
inline constexpr uint32_t kSize = 0x0005;
inline constexpr uint32_t kSetFocus = 0x0007;
inline constexpr uint32_t kKillFocus = 0x0008;
inline constexpr uint32_t kClose = 0x0010;
inline constexpr uint32_t kQuit = 0x0012;
inline constexpr uint32_t kNcDestroy = 0x0082;
inline constexpr uint32_t kNcHitTest = 0x0084;
inline constexpr uint32_t kNcLButtonDblClk = 0x00A3;
inline constexpr uint32_t kKeyDown = 0x0100;
inline constexpr uint32_t kKeyUp = 0x0101;
inline constexpr uint32_t kChar = 0x0102;
inline constexpr uint32_t kSysKeyDown = 0x0104;
inline constexpr uint32_t kCommand = 0x0111;
inline constexpr uint32_t kSysCommand = 0x0112;
inline constexpr uint32_t kTimer = 0x0113;
inline constexpr uint32_t kMouseMove = 0x0200;
inline constexpr uint32_t kLButtonDown = 0x0201;
inline constexpr uint32_t kLButtonUp = 0x0202;
inline constexpr uint32_t kLButtonDblClk = 0x0203;
inline constexpr uint32_t kMouseWheel = 0x020A;
inline constexpr uint32_t kMouseLeave = 0x02A3;
// The window's DPI changed (moved to another monitor, or the user changed the scale):
// wParam the new DPI, lParam a `const HostRect*`, the window rectangle the system
// suggests for it (screen pixels). Left unhandled, the host leaves the window as it is.
inline constexpr uint32_t kDpiChanged = 0x02E0;
inline constexpr uint32_t kUser = 0x0400;
inline constexpr uint32_t kApp = 0x8000;
}  // namespace wm

// Hit-test answers (Win32 HT* values).
inline constexpr int kHtClient = 1;
inline constexpr int kHtCaption = 2;
// System command codes (Win32 SC_* values).
inline constexpr uint32_t kScClose = 0xF060;
inline constexpr uint32_t kScMinimize = 0xF020;
// Virtual keys used by the kit (Win32 VK_* values).
namespace vk {
inline constexpr uint32_t kBack = 0x08;
inline constexpr uint32_t kTab = 0x09;
inline constexpr uint32_t kReturn = 0x0D;
inline constexpr uint32_t kShift = 0x10;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kMenu = 0x12;  // Alt
inline constexpr uint32_t kEscape = 0x1B;
inline constexpr uint32_t kSpace = 0x20;
inline constexpr uint32_t kEnd = 0x23;
inline constexpr uint32_t kHome = 0x24;
inline constexpr uint32_t kLeft = 0x25;
inline constexpr uint32_t kUp = 0x26;
inline constexpr uint32_t kRight = 0x27;
inline constexpr uint32_t kDown = 0x28;
inline constexpr uint32_t kInsert = 0x2D;
inline constexpr uint32_t kDelete = 0x2E;
inline constexpr uint32_t kF4 = 0x73;
}  // namespace vk

// Key messages: lParam bit 29 is set while Alt is held (the Win32 context code).
inline constexpr intptr_t kKeyAltDown = intptr_t{1} << 29;
// Bit 30 is the key's previous state: set on the auto-repeated key-downs of a held key.
inline constexpr intptr_t kKeyRepeat = intptr_t{1} << 30;
inline bool IsKeyRepeat(intptr_t lParam) {
    return (lParam & kKeyRepeat) != 0;
}

// Packs client coordinates the way Win32 mouse messages carry them in lParam.
inline intptr_t PackPoint(int x, int y) {
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
inline int PointX(intptr_t l) {
    return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF);
}
inline int PointY(intptr_t l) {
    return static_cast<int16_t>(static_cast<uint32_t>(l) >> 16);
}

struct HostRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// A frame to show: BGRA pixels, top-down rows, stride = width * 4.
struct FrameView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The mouse pointer's shape over the client area.
enum class HostCursor { Arrow, IBeam };

// Implemented by the kit; the host calls it on the window's thread only.
class WindowHostClient {
  public:
    virtual ~WindowHostClient() = default;
    // Every message. Unhandled ones get the host's default behaviour. For kNcHitTest
    // lParam holds *client* coordinates (PackPoint) on every host.
    virtual intptr_t OnHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                   bool& handled) = 0;
    // Renders and returns the current frame; valid until the next call.
    virtual FrameView OnHostPaint() = 0;
};

class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // Creates the (hidden) borderless window with the given client size. The client gets
    // kCreate before this returns.
    virtual bool Create(WindowHostClient* client, std::u16string_view className,
                        std::u16string_view title, int clientWidth, int clientHeight) = 0;
    // Destroys the window: the client receives kDestroy and then kNcDestroy (its last).
    virtual void Destroy() = 0;
    virtual bool IsCreated() const = 0;
    virtual void Show(bool show) = 0;
    virtual bool IsVisible() const = 0;
    virtual void Minimize() = 0;
    virtual void SetTitle(std::u16string_view title) = 0;
    // Window icon from the module's icon resource id; false when it does not exist.
    virtual bool SetIconResource(int id) = 0;
    virtual void SetClientSize(int width, int height) = 0;
    // Screen rectangle of the window (equals the client area: the window has no frame).
    virtual HostRect GetWindowRect() const = 0;
    virtual void MoveTo(int x, int y) = 0;
    // Centres the window on the work area of the primary screen.
    virtual void Center() = 0;
    virtual void Invalidate() = 0;
    // Paints what is invalid now, ahead of the messages already queued.
    virtual void Update() {}
    virtual bool SetTimer(uint32_t id, uint32_t elapseMs) = 0;
    virtual void KillTimer(uint32_t id) = 0;
    // Thread-safe: queues a message for the window's thread.
    virtual bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    // Runs the loop until Quit; returns the quit code.
    virtual int RunMessageLoop() = 0;
    // Ends RunMessageLoop (PostQuitMessage on Windows); call on the window's thread.
    virtual void Quit(int code) = 0;
    virtual void SetCapture(bool capture) = 0;
    // Native handle (HWND on Windows, null elsewhere).
    virtual void* NativeHandle() const = 0;
    // Whether a key (vk::) is held down at the time of the message being handled.
    virtual bool IsKeyDown(uint32_t /*virtualKey*/) const { return false; }
    // Dots per inch of the window (of its monitor once it exists); 96 is 100 %. Sizes,
    // points and frames the host exchanges are in the window's real (device) pixels.
    virtual int GetDpi() const { return 96; }
    // Moves and sizes the window in one step (screen pixels).
    virtual void SetWindowRect(const HostRect& rect) {
        MoveTo(rect.left, rect.top);
        SetClientSize(rect.Width(), rect.Height());
    }
    // The work area of the window's monitor (screen pixels; without the taskbar).
    virtual HostRect GetWorkArea() const { return {0, 0, 1 << 15, 1 << 15}; }
    // The pointer shape while it is over the client area.
    virtual void SetCursor(HostCursor /*cursor*/) {}
    // Keyboard focus back to the window itself (from an embedded browser, say).
    virtual void TakeFocus() {}
    // Plain text of the system clipboard: put (false when it cannot be) and read
    // (nullopt when it holds no text).
    virtual bool SetClipboardText(std::u16string_view /*text*/) { return false; }
    virtual std::optional<std::u16string> GetClipboardText() const { return std::nullopt; }
};

// The host of this platform (win32: a real window; elsewhere: null).
std::unique_ptr<WindowHost> CreateNativeWindowHost();

}  // namespace qyx
