// CPaintManagerUI: the hub of one window's controls. It owns the control tree, the
// fonts and the image cache, routes host messages to controls (hot, pushed and focus
// tracking, keyboard to the focused control, the combo's drop-down list on top),
// delivers notifications to the registered receivers, runs control timers through the
// host and renders the whole tree into its canvas.
//
// Scale: the tree is laid out in logical pixels (the skin's numbers); the canvas, the
// host's sizes and its mouse points are device pixels at the window's DPI. Each control
// keeps its device rectangle from its last layout, fonts are made at the device size,
// and images come from the set drawn for the scale (dpi_scale.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_host.h"
#include "ui/kit/canvas.h"
#include "ui/kit/controls.h"
#include "ui/kit/dpi_scale.h"
#include "ui/kit/font.h"
#include "ui/kit/text_layout.h"

namespace qyx {

// Bytes of an embedded resource by type ("PNG") and id; nothing when missing.
using ResourceResolver =
    std::function<std::optional<std::string>(std::u16string_view type, int id)>;
// Bytes of a skin file by name (the skin archive or folder); nothing when missing.
using SkinFileLoader = std::function<std::optional<std::string>(std::u16string_view name)>;

// A parsed image description ("name.png" or "file='name.png' source='..' corner='..'").
struct ImageDesc {
    std::u16string file;
    int res = 0;  // resource id when not 0 (type `resType`)
    std::u16string resType = u"PNG";
    UiRect source;  // empty: the whole image
    UiRect corner;
    UiRect dest;  // relative to the control; empty: the whole control
    int fade = 255;
    bool valid = false;
};
ImageDesc ParseImageDesc(std::u16string_view desc);

class CPaintManagerUI : public FontLookup {
  public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void Init(WindowHost* host) { host_ = host; }
    WindowHost* GetHost() const { return host_; }

    // Takes ownership of the tree and places it in the client area.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return root_.get(); }
    // Deletes the tree (timers and focus go with it).
    void DetachDialog();

    CControlUI* FindControl(std::u16string_view name) const;
    // Topmost control under a client point; the open drop-down's owner when over it.
    CControlUI* FindControl(UiPoint pt) const;

    // Receivers; not owned.
    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);
    void SendNotify(CControlUI* sender, std::u16string_view type, uintptr_t wParam = 0,
                    intptr_t lParam = 0);
    void SendNotify(TNotifyUI& msg);

    // Control timers: "timer" notifications from `control` with wParam = id until killed.
    bool SetTimer(CControlUI* control, uint32_t id, uint32_t elapseMs);
    bool KillTimer(CControlUI* control, uint32_t id);
    void KillTimer(CControlUI* control);
    // Called when a control leaves the tree: drops its timers, focus, hot and capture.
    void ReapControl(CControlUI* control);

    // Sources of images and skin files.
    void SetResourceResolver(ResourceResolver resolver) { resolver_ = std::move(resolver); }
    void SetSkinFileLoader(SkinFileLoader loader) { loader_ = std::move(loader); }
    const SkinFileLoader& GetSkinFileLoader() const { return loader_; }
    // Decoded image for a description (cached); null when missing.
    std::shared_ptr<UiImage> GetImage(const ImageDesc& desc);
    // The image at the device scale (cached per scale): the skin's image at 100 %; above,
    // the one drawn at twice the size ("name@2x.png", or type resType + "2X" for a
    // resource), smoothly resampled to the scale when it is not 200 %, else the skin's
    // image enlarged smoothly. Its pixels are device pixels: source rectangles and
    // corners of the description apply after ToDevice.
    std::shared_ptr<UiImage> GetScaledImage(const ImageDesc& desc);
    void RemoveAllImages() {
        images_.clear();
        scaledImages_.clear();
    }

    // The window's DPI: re-lays out the tree and makes fonts and images anew for it.
    void SetDpi(int dpi);
    const DpiScale& GetScale() const { return scale_; }

    // Fonts: the skin's Font elements in order; index -1 (or out of range) is the default.
    void SetFontProvider(FontProvider* provider) { fontProvider_ = provider; }
    int AddFont(std::u16string_view face, int size, bool bold, bool underline);
    void SetDefaultFontIndex(int index) { defaultFont_ = index; }
    const UiFont* GetFont(int index);
    const UiFont* GetFont(int index, bool underline) override;
    int GetFontCount() const { return static_cast<int>(fonts_.size()); }

    UiColor GetDefaultTextColor() const { return defaultTextColor_; }
    void SetDefaultTextColor(UiColor c) { defaultTextColor_ = c; }
    UiColor GetDefaultDisabledColor() const { return defaultDisabledColor_; }
    void SetDefaultDisabledColor(UiColor c) { defaultDisabledColor_ = c; }
    UiColor GetDefaultLinkColor() const { return defaultLinkColor_; }
    void SetDefaultLinkColor(UiColor c) { defaultLinkColor_ = c; }
    // Attribute lists applied to every new control of a class before its own.
    void AddDefaultAttributeList(std::u16string_view className, std::u16string_view list);
    std::u16string GetDefaultAttributeList(std::u16string_view className) const;

    UiSize GetInitSize() const { return initSize_; }
    void SetInitSize(UiSize size) { initSize_ = size; }
    const UiRect& GetCaptionRect() const { return caption_; }
    void SetCaptionRect(const UiRect& rect) { caption_ = rect; }
    // Client size in logical pixels.
    UiSize GetClientSize() const { return clientSize_; }
    // Re-lays out the tree for a new client size (logical pixels).
    void SetClientSize(UiSize size);
    // The client size in device pixels (the canvas), and setting it from the host's
    // size message (the logical size follows).
    UiSize GetDeviceClientSize() const { return deviceSize_; }
    void SetDeviceClientSize(UiSize size);

    CControlUI* GetFocus() const { return focus_; }
    void SetFocus(CControlUI* control);
    CControlUI* GetHot() const { return hot_; }
    // The control whose drop-down list is open (drawn on top, gets the mouse first).
    void SetPopupOwner(CControlUI* owner);
    CControlUI* GetPopupOwner() const { return popup_; }

    // Screen readers: told when the focus moves (to null: the window itself) and when a
    // control shows, hides or changes its state, name or value (null: the window itself;
    // its size changed or the focus left every control).
    using AccessibleListener = std::function<void(CControlUI*, AccessibleEvent)>;
    void SetAccessibleListener(AccessibleListener listener) {
        accessibleListener_ = std::move(listener);
    }
    void NotifyAccessible(CControlUI* control, AccessibleEvent event) {
        if (accessibleListener_) accessibleListener_(control, event);
    }

    // --- Keyboard (keyboard.cpp) ---------------------------------------------------------
    // Controls Tab visits, in the skin's document order: tab stops that are visible,
    // enabled, take the mouse and have their centre inside the client area.
    std::vector<CControlUI*> GetTabStops() const;
    bool IsTabStopNow(const CControlUI* control) const;
    // Focus to the next (or previous) tab stop, wrapping; false when there is none.
    bool MoveFocus(bool forward);
    // Keeps the focus on a tab stop: when the focused control is hidden, disabled or
    // off-screen (or nothing has the focus) it moves to the first available default
    // button, else to the first tab stop.
    void EnsureFocus();
    // Return presses the focused button, else the first available of these (by name).
    void SetDefaultButtons(std::vector<std::u16string> names) {
        defaultButtons_ = std::move(names);
    }
    // Escape, when no list is open, presses this button (by name) if it is available.
    void SetCancelButton(std::u16string name) { cancelButton_ = std::move(name); }
    // Return and Escape as described above, on the key-down; true when the key was used.
    // `keyData` is the key message's lParam: an auto-repeat of a held key does nothing.
    bool HandleDialogKey(uint32_t virtualKey, intptr_t keyData = 0);
    // The focus mark appears with the first key press (as Windows shows its keyboard
    // cues) and stays; a mouse-only user never sees it. It is drawn only while the
    // window has the keyboard focus.
    bool IsFocusMarkShown() const { return focusMark_; }
    void ShowFocusMark(bool show);
    // The focus mark's rectangle around `control`.
    static UiRect FocusMarkRect(const CControlUI& control);

    // The kit's dispatch of one host message; true when it consumed it.
    bool MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t& result);
    // Runs the message filters; true when one consumed the message.
    bool PreMessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    void Invalidate();
    bool NeedsRender() const { return dirty_; }
    // Renders the tree at the device client size and returns the canvas.
    const Canvas& Render();
    const Canvas& GetCanvas() const { return canvas_; }

    // Milliseconds of a steady clock (notification timestamps, caret blink).
    static uint32_t Now();

  private:
    void SetHot(CControlUI* control, UiPoint pt);
    bool HandleKeyDown(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void PaintFocusMark(Canvas& canvas);
    CControlUI* AvailableButton(const std::u16string& name) const;
    void Dispatch(CControlUI* control, UiEvent type, UiPoint pt, uintptr_t w = 0, intptr_t l = 0,
                  char16_t key = 0);
    struct Timer {
        CControlUI* control;
        uint32_t id;
        uint32_t hostId;
    };
    WindowHost* host_ = nullptr;
    std::unique_ptr<CControlUI> root_;
    std::vector<INotifyUI*> notifiers_;
    std::vector<IMessageFilterUI*> filters_;
    std::vector<Timer> timers_;
    uint32_t nextTimerId_ = 0x1000;
    ResourceResolver resolver_;
    SkinFileLoader loader_;
    std::map<std::u16string, std::shared_ptr<UiImage>> images_;
    std::map<std::u16string, std::shared_ptr<UiImage>> scaledImages_;
    DpiScale scale_;
    FontProvider* fontProvider_ = nullptr;
    std::unique_ptr<FontProvider> ownFontProvider_;
    struct FontSpec {
        std::u16string face;
        int size;
        bool bold;
        bool underline;
        std::unique_ptr<UiFont> font;
        std::unique_ptr<UiFont> underlined;
    };
    std::vector<FontSpec> fonts_;
    FontSpec defaultSpec_{u"", 12, false, false, nullptr, nullptr};
    int defaultFont_ = 0;
    UiColor defaultTextColor_ = 0xFF000000;
    UiColor defaultDisabledColor_ = 0xFFA7A6AA;
    UiColor defaultLinkColor_ = 0xFF0000FF;
    std::map<std::u16string, std::u16string> defaultAttributes_;
    UiSize initSize_;
    UiRect caption_;
    UiSize clientSize_;
    UiSize deviceSize_;
    CControlUI* focus_ = nullptr;
    CControlUI* hot_ = nullptr;
    CControlUI* pushed_ = nullptr;  // receives the mouse while the button is down
    CControlUI* popup_ = nullptr;
    bool dirty_ = true;
    bool mouseTracking_ = false;
    bool focusMark_ = false;
    bool windowFocused_ = true;  // the window has the keyboard (no kKillFocus since kSetFocus)
    std::vector<std::u16string> defaultButtons_;
    std::u16string cancelButton_;
    AccessibleListener accessibleListener_;
    Canvas canvas_;
    const UiFont* FontOf(FontSpec& desc, bool underline);
};

}  // namespace qyx
