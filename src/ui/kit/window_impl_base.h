// WindowImplBase: the base of a kit window. It loads the skin (from a ZIP resource, a
// ZIP in memory or a folder), builds the controls, forwards host messages to the paint
// manager, routes notifications ("click" to OnClick by default), and offers posted
// messages and posted closures that worker threads use to reach the window's thread.
// Derived windows override the hooks below; the host (win32 or headless) is lent to
// Create and must outlive the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/window_host.h"
#include "ui/kit/accessible.h"
#include "ui/kit/controls.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/skin_loader.h"
#include "ui/kit/web_browser.h"
#include "ui/kit/zip_reader.h"

namespace qyx {

// Where the skin comes from (the values the window's resource-type hook returns).
enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,         // GetSkinFolder() + GetSkinFile() on disk
    UILIB_ZIP = 2,          // GetSkinFolder() + GetZIPFileName() on disk
    UILIB_RESOURCE = 3,     // treated like UILIB_ZIPRESOURCE
    UILIB_ZIPRESOURCE = 4,  // resource "ZIPRES" GetResourceID() through the resolver
};

// `rect` moved by the least that puts it inside `area`; one larger than the area keeps
// its top left corner inside.
HostRect KeepInside(const HostRect& rect, const HostRect& area);

class WindowImplBase : public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public WindowHostClient {
  public:
    WindowImplBase();
    ~WindowImplBase() override;
    WindowImplBase(const WindowImplBase&) = delete;
    WindowImplBase& operator=(const WindowImplBase&) = delete;

    // --- Hooks -----------------------------------------------------------------------
    virtual std::u16string GetWindowClassName() const = 0;
    virtual std::u16string GetSkinFolder() { return {}; }
    virtual std::u16string GetSkinFile() = 0;
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    virtual std::u16string GetZIPFileName() const { return {}; }
    virtual int GetResourceID() const { return 0; }
    // Every message first; the default runs the filters, the kit's dispatch and the
    // On* hooks below, and leaves the rest to the host (handled = false).
    virtual intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // After the window is gone (kNcDestroy); a heap window may delete itself here.
    virtual void OnFinalMessage() {}
    // After the skin is built and attached (the window's control set-up).
    virtual void InitWindow() {}
    // kCreate: loads the skin, sizes the window to it, calls InitWindow.
    virtual intptr_t OnCreate(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnClose(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnDestroy(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnSize(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    // kDpiChanged: lays the skin out at the new scale and gives the window the suggested
    // rectangle.
    virtual intptr_t OnDpiChanged(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    // Non-client hit test at a *client* point (logical pixels): kHtCaption drags the window. The
    // default answers caption inside the skin's caption rectangle when no clickable control is
    // there, else client.
    virtual int OnNcHitTest(UiPoint client);
    virtual intptr_t OnSysCommand(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnMouseWheel(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnKeyDown(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
    // Messages from kUser up (and any the kit does not know).
    virtual intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                         bool& handled);
    // IMessageFilterUI: sees every message before the kit's dispatch.
    intptr_t MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            bool& handled) override;
    // IDialogBuilderCallback: controls for element names the kit does not know.
    CControlUI* CreateControl(std::u16string_view className) override;
    // INotifyUI: the default routes "click" to OnClick, "selectchanged" to
    // OnSelectChanged and "itemselect" to OnItemSelect.
    void Notify(TNotifyUI& msg) override;
    virtual void OnClick(TNotifyUI& msg);
    virtual void OnSelectChanged(TNotifyUI&) {}
    virtual void OnItemSelect(TNotifyUI&) {}

    // --- Operations --------------------------------------------------------------------
    // Creates the window on `host` (not owned; it must outlive the window). The
    // resolver and font provider, when set, must be set before. False when the host
    // fails or the skin cannot be loaded.
    bool Create(WindowHost* host, std::u16string_view title);
    void SetResourceResolver(ResourceResolver resolver);
    // Not owned; the default is the platform's system font provider.
    void SetFontProvider(FontProvider* provider);
    // Screen readers' access to the controls. Not owned; set before Create (none: the
    // host's default answers for the window).
    void SetAccessibility(Accessibility* port) { accessibility_ = port; }
    // What screen readers see of the controls.
    AccessibleTree& GetAccessibleTree() { return accessibleTree_; }
    void ShowWindow(bool show = true);
    void CenterWindow();
    // Destroys the window now (OnDestroy, then OnFinalMessage).
    void Close();
    // Changes the client size (logical pixels); the width stays when `width` is negative.
    // A window that grows is moved as far as it takes to stay inside its monitor's work
    // area (in the same step as the new size).
    void ResizeClient(int width, int height);
    // The window's screen rectangle (device pixels).
    UiRect GetWindowRect() const;
    bool IsWindow() const { return host_ && host_->IsCreated(); }
    // Thread-safe.
    bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Thread-safe: runs `task` on the window's thread from its message loop.
    bool PostTask(std::function<void()> task);
    WindowHost* GetHost() const { return host_; }
    CPaintManagerUI& GetPaintManager() { return m_PaintManager; }
    // The skin archive opened for this window (UILIB_ZIP*), else null.
    const ZipReader* GetSkinArchive() const { return zip_.get(); }

    // The message id the kit posts to itself for queued tasks.
    static constexpr uint32_t kMsgRunTasks = wm::kApp + 0x3F00;

    // WindowHostClient.
    intptr_t OnHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    FrameView OnHostPaint() override;

  protected:
    CPaintManagerUI m_PaintManager;

  private:
    bool LoadSkin();
    void RunTasks();
    void AttachAccessible();
    WindowHost* host_ = nullptr;
    // Read by PostMessage on other threads; cleared when the window is gone.
    std::atomic<WindowHost*> postTarget_{nullptr};
    ResourceResolver resolver_;
    FontProvider* fontProvider_ = nullptr;
    std::unique_ptr<FontProvider> ownFonts_;
    std::unique_ptr<ZipReader> zip_;
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    bool lastHandled_ = false;
    Accessibility* accessibility_ = nullptr;
    AccessibleTree accessibleTree_{
        m_PaintManager, [this](std::function<void()> task) { return PostTask(std::move(task)); }};
    // Served while the window exists; gone before its controls go.
    std::unique_ptr<AccessibleWindow> accessible_;
};

}  // namespace qyx
