// The installer's entry point: builds the platform bundle from the Windows adapters and
// runs the start-up sequence. The command line and show state are ignored.
#include <windows.h>

#include "app/adapters_win.h"
#include "app/startup.h"
#include "app/startup_win.h"
#include "platform/platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    qyx::Platform platform;
    qyx::Win32Adapters adapters(instance);
    adapters.Fill(platform);
    qyx::Win32StartupHost host(instance, platform);
    return qyx::RunInstaller(platform, host);
}
