// The entry point's adapters, one per port, alive for the whole run.
#include "app/adapters_win.h"

#include "platform/file.h"
#include "platform/socket.h"
#include "platform/win32/adapters.h"

namespace qyx {

// Creates the Win32 objects behind the platform ports and lends them out as raw pointers.
// Constructing Win32Adapters builds the whole Impl, and Fill then copies the addresses into a
// Platform without giving up ownership. The Win32Adapters object must therefore outlive every use
// of the Platform it filled.
struct Win32Adapters::Impl {
    std::unique_ptr<Registry> registry = MakeWin32Registry();
    std::unique_ptr<Shell> shell = MakeWin32Shell();
    std::unique_ptr<SystemInfo> system = MakeWin32SystemInfo();
    std::unique_ptr<Resources> resources = MakeWin32Resources();
    std::unique_ptr<Processes> processes = MakeWin32Processes();
    std::unique_ptr<Trust> trust = MakeWin32Trust();
    std::unique_ptr<Links> links = MakeWin32Links();
    std::unique_ptr<Dialogs> dialogs = MakeWin32Dialogs();
    std::unique_ptr<Tray> tray = MakeWin32Tray();
    std::unique_ptr<Taskbar> taskbar = MakeWin32Taskbar();
    std::unique_ptr<WebViews> webViews = MakeWin32WebViews();
    std::unique_ptr<Accessibility> accessibility = MakeWin32Accessibility();
};

Win32Adapters::Win32Adapters(HINSTANCE) : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header, because deleting impl_ needs the complete Impl type.
Win32Adapters::~Win32Adapters() = default;

void Win32Adapters::Fill(Platform& p) {
    p.registry = impl_->registry.get();
    p.shell = impl_->shell.get();
    p.system = impl_->system.get();
    p.resources = impl_->resources.get();
    // Files and network are taken by reference from functions outside Impl, so this object does
    // not own them.
    p.files = &NativeFileSystem();
    p.network = &SystemNetwork();
    p.processes = impl_->processes.get();
    p.trust = impl_->trust.get();
    p.links = impl_->links.get();
    p.dialogs = impl_->dialogs.get();
    p.tray = impl_->tray.get();
    p.taskbar = impl_->taskbar.get();
    p.webViews = impl_->webViews.get();
    p.accessibility = impl_->accessibility.get();
}

}  // namespace qyx
