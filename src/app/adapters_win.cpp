// The entry point's adapters, one per port, alive for the whole run.
#include "app/adapters_win.h"

#include "platform/file.h"
#include "platform/socket.h"
#include "platform/win32/config_adapters.h"
#if __has_include("platform/win32/install_adapters.h")
#include "platform/win32/install_adapters.h"
#define QYX_HAVE_INSTALL 1
#endif
#include "platform/win32/ui_shell_adapters.h"
#include "platform/win32/web_view_adapter.h"

namespace qyx {

struct Win32Adapters::Impl {
    std::unique_ptr<Registry> registry = MakeWin32Registry();
    std::unique_ptr<Shell> shell = MakeWin32Shell();
    std::unique_ptr<SystemInfo> system = MakeWin32SystemInfo();
    std::unique_ptr<Resources> resources = MakeWin32Resources();
#ifdef QYX_HAVE_INSTALL
    std::unique_ptr<Processes> processes = NewWin32Processes();
    std::unique_ptr<Trust> trust = NewWin32Trust();
    std::unique_ptr<Links> links = NewWin32Links();
#endif
    std::unique_ptr<Dialogs> dialogs = MakeWin32Dialogs();
    std::unique_ptr<Tray> tray = MakeWin32Tray();
    std::unique_ptr<WebViews> webViews = MakeWin32WebViews();
};

Win32Adapters::Win32Adapters(HINSTANCE) : impl_(std::make_unique<Impl>()) {}
Win32Adapters::~Win32Adapters() = default;

void Win32Adapters::Fill(Platform& p) {
    p.registry = impl_->registry.get();
    p.shell = impl_->shell.get();
    p.system = impl_->system.get();
    p.resources = impl_->resources.get();
    p.files = &NativeFileSystem();
    p.network = &SystemNetwork();
#ifdef QYX_HAVE_INSTALL
    p.processes = impl_->processes.get();
    p.trust = impl_->trust.get();
    p.links = impl_->links.get();
#endif
    p.dialogs = impl_->dialogs.get();
    p.tray = impl_->tray.get();
    p.webViews = impl_->webViews.get();
}

}  // namespace qyx
