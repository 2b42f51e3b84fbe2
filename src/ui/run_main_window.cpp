// The installer window's life from creation to the end of its message loop.
#include "ui/run_main_window.h"

#include <memory>
#include <new>

#include "platform/platform.h"
#include "platform/window_host.h"
#include "tasks/product_manager.h"
#include "ui/desktop_prompts.h"
#include "ui/qyx_wnd.h"

namespace qyx {

namespace {
void* g_instance = nullptr;
constexpr int kWindowIcon = 101;
}  // namespace

void SetUiInstance(void* moduleInstance) {
    g_instance = moduleInstance;
}
void* GetUiInstance() {
    return g_instance;
}

int RunMainWindow(void* instance, QyxDownMgr& mgr, CLang& lang, const std::u16string& title) {
    std::unique_ptr<WindowHost> host = CreateNativeWindowHost();
    if (!host) return -1;
    // Boxes, folder chooser and tray icon on the desktop; declared before the window
    // so it outlives it.
    DesktopPrompts prompts(&lang, kTrayIconId, mgr.platform().dialogs, mgr.platform().tray);
    auto* wnd = new (std::nothrow) QyxWnd(instance, &mgr, &lang);
    if (!wnd) return -1;
    // From here the window owns itself: its final message deletes it.
    wnd->SetDeleteOnFinalMessage(true);
    // The host paints the first frame at once (below), so the browsers can follow it.
    wnd->SetBrowsersAfterFirstFrame(true);
    if (!wnd->Create(host.get(), title)) {
        if (wnd->IsWindow())
            wnd->Close();
        else
            delete wnd;
        return -1;
    }
    prompts.Attach(*wnd);
    host->SetIconResource(kWindowIcon);
    wnd->CenterWindow();
    wnd->ShowWindow(true);
    // The first frame before what the set-up posted (the browsers, the preparation).
    host->Update();
    host->RunMessageLoop();
    // The loop ends on WM_QUIT while the window still exists; destroying it delivers the
    // final message, which deletes the object before the host goes.
    if (host->IsCreated()) wnd->Close();
    return 0;
}

}  // namespace qyx
