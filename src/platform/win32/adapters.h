// Factories of the real Win32 adapters, one per port, for the entry point's Platform
// bundle and for the Wine tests. The File and Network adapters are process-wide
// objects instead (NativeFileSystem, SystemNetwork).
#pragma once

#include <memory>

#include "platform/accessibility.h"
#include "platform/dialogs.h"
#include "platform/links.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "platform/taskbar.h"
#include "platform/tray.h"
#include "platform/trust.h"
#include "platform/web_view.h"

namespace qyx {

std::unique_ptr<Registry> MakeWin32Registry();
std::unique_ptr<Shell> MakeWin32Shell();
std::unique_ptr<SystemInfo> MakeWin32SystemInfo();
// Resources of the running executable, in the module's default resource language.
std::unique_ptr<Resources> MakeWin32Resources();
std::unique_ptr<Processes> MakeWin32Processes();
std::unique_ptr<Trust> MakeWin32Trust();
std::unique_ptr<Links> MakeWin32Links();
std::unique_ptr<Dialogs> MakeWin32Dialogs();
std::unique_ptr<Tray> MakeWin32Tray();
std::unique_ptr<Taskbar> MakeWin32Taskbar();
// IAccessible for a kit window's client area (accessibility_win.cpp).
std::unique_ptr<Accessibility> MakeWin32Accessibility();
// The system's WebBrowser control hosted in place (web_view_win.cpp).
std::unique_ptr<WebViews> MakeWin32WebViews();

}  // namespace qyx
