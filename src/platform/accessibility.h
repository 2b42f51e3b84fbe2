// Accessibility port: offers a window's controls to screen readers and tells them of
// changes (IAccessible through WM_GETOBJECT and NotifyWinEvent on Windows). The kit
// describes its controls as a flat list of items (AccessibleSource); the adapter only
// translates that list for the system and never owns a control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window_host.h"

namespace qyx {

// The window message in which the system asks a window for its accessible object.
namespace wm {
inline constexpr uint32_t kGetObject = 0x003D;
}

// Roles (the Win32 ROLE_SYSTEM_* values).
enum class AccessibleRole : uint32_t {
    Link = 0x1E,
    Client = 0x0A,
    Graphic = 0x28,
    StaticText = 0x29,
    EditableText = 0x2A,
    PushButton = 0x2B,
    CheckButton = 0x2C,
    RadioButton = 0x2D,
    ComboBox = 0x2E,
    ProgressBar = 0x30,
};

// State bits (the Win32 STATE_SYSTEM_* values).
namespace accstate {
inline constexpr uint32_t kUnavailable = 0x1;
inline constexpr uint32_t kFocused = 0x4;
inline constexpr uint32_t kChecked = 0x10;
inline constexpr uint32_t kReadOnly = 0x40;
inline constexpr uint32_t kExpanded = 0x200;
inline constexpr uint32_t kCollapsed = 0x400;
inline constexpr uint32_t kInvisible = 0x8000;
inline constexpr uint32_t kOffscreen = 0x10000;
inline constexpr uint32_t kFocusable = 0x100000;
inline constexpr uint32_t kLinked = 0x400000;
inline constexpr uint32_t kProtected = 0x20000000;
inline constexpr uint32_t kHasPopup = 0x40000000;
}  // namespace accstate

// Changes worth telling (the Win32 EVENT_OBJECT_* values).
enum class AccessibleEvent : uint32_t {
    Show = 0x8002,
    Hide = 0x8003,
    Reorder = 0x8004,  // the window's set of items in sight changed
    Focus = 0x8005,
    StateChange = 0x800A,
    NameChange = 0x800C,
    ValueChange = 0x800E,
};

// One control as a screen reader sees it. `rect` is in client coordinates, device pixels.
struct AccessibleItem {
    std::u16string name;
    std::u16string value;
    AccessibleRole role = AccessibleRole::StaticText;
    uint32_t state = 0;
    HostRect rect;
    std::u16string defaultAction;  // empty: none
};

// The window's side, answered on the window's thread. Items are numbered 1..ItemCount()
// in the skin's document order (the child ids); 0 is the window itself.
class AccessibleSource {
  public:
    virtual ~AccessibleSource() = default;
    virtual AccessibleItem Window() const = 0;
    virtual int ItemCount() const = 0;
    // False when there is no item `childId`.
    virtual bool Item(int childId, AccessibleItem& item) const = 0;
    // The item under a client point (device pixels), 0 for the window itself.
    virtual int ItemAt(int x, int y) const = 0;
    // The item with the window's focus, 0 when no control has it.
    virtual int FocusedItem() const = 0;
    // Runs the item's default action the way a click or key does (after the caller has
    // returned, so a question box it opens never blocks the reader); false when the item
    // has none or cannot take it now.
    virtual bool DoDefaultAction(int childId) = 0;
    // Moves the window's focus to the item; false when it cannot take the focus.
    virtual bool TakeFocus(int childId) = 0;
};

// One window served to screen readers. Destroying it ends the service: objects readers
// still hold answer errors from then on and never reach the source again.
class AccessibleWindow {
  public:
    virtual ~AccessibleWindow() = default;
    // The answer to the system's object request (kGetObject); false when the request is
    // not for the client area, which the host's default then answers.
    virtual bool AnswerObjectRequest(uintptr_t wParam, intptr_t lParam, intptr_t& result) = 0;
    // Tells readers that item `childId` (0: the window) changed.
    virtual void Raise(AccessibleEvent event, int childId) = 0;
};

class Accessibility {
  public:
    virtual ~Accessibility() = default;
    // Serves `source` for the native window `window` until the result is destroyed;
    // `source` must outlive it. Null when the system offers no accessibility.
    virtual std::unique_ptr<AccessibleWindow> Attach(void* window, AccessibleSource& source) = 0;
};

}  // namespace qyx
