// The platform seam: the bundle of OS services that product logic receives through its
// constructors. WinMain builds it from the win32 adapters; native tests fill it with
// fakes from tests/support/fakes. Each port is a small interface in its own header here.
#pragma once

namespace qyx {

class Registry;    // registry.h: hives, 32-bit view, typed values, subkeys
class Shell;       // shell.h: known folders, directories
class SystemInfo;  // system_info.h: OS facts, LCID, environment, temp folder, module path
class Resources;   // resources.h: type + id to bytes
class FileSystem;  // file.h: open files with share modes, positioned I/O, rename, delete
class Network;     // socket.h: TCP sockets with bounded waits, name resolution
class Processes;   // processes.h: run hidden and wait, shell-execute and wait
class Trust;       // trust.h: Authenticode check on an open file
class Links;       // links.h: desktop shortcuts, shell file operations
class Dialogs;     // dialogs.h: message boxes, folder chooser
class Tray;        // tray.h: notification-area icon, its menu, bringing the window back
class Taskbar;     // taskbar.h: progress on the window's taskbar button
class WebViews;    // web_view.h: browsers embedded in the window

class Accessibility;  // accessibility.h: the window's controls for screen readers

// The real File and Network adapters of this build (platform/win32/, platform/posix/).
FileSystem& NativeFileSystem();
Network& SystemNetwork();

// Files and network start as this build's real adapters, the primitives the portable
// core runs on natively too; every other port starts empty. Tests replace any of them.
struct Platform {
    Registry* registry = nullptr;
    Shell* shell = nullptr;
    SystemInfo* system = nullptr;
    Resources* resources = nullptr;
    FileSystem* files = &NativeFileSystem();
    Network* network = &SystemNetwork();
    Processes* processes = nullptr;
    Trust* trust = nullptr;
    Links* links = nullptr;
    Dialogs* dialogs = nullptr;
    Tray* tray = nullptr;
    Taskbar* taskbar = nullptr;
    WebViews* webViews = nullptr;
    Accessibility* accessibility = nullptr;
};

}  // namespace qyx
