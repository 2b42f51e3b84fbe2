// The installer's entry point: builds the platform bundle from the Windows adapters and
// runs the start-up sequence. The command line and show state are ignored.
#include <windows.h>

#include "app/adapters_win.h"
#include "app/startup.h"
#include "app/startup_win.h"
#include "platform/platform.h"
#include "platform/win32/dll_search_win.h"
#include "report/crash_capture.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
#ifdef QYX_TEST_HIDE_SYSTEM_FEATURES
    // Test builds only: the paths of an older Windows, whatever the system has.
    qyx::HideSystemFeaturesForTest(QYX_TEST_HIDE_SYSTEM_FEATURES);
#endif
    // Before anything can load a DLL.
    qyx::RestrictDllSearchToSystem32();
    qyx::Platform platform;
    qyx::Win32Adapters adapters(instance);
    adapters.Fill(platform);
    qyx::Win32StartupHost host(instance, platform);
    const int code = qyx::RunInstaller(platform, host);
    // The adapters go with this frame; whatever still runs while the process ends must
    // not reach them through the crash report.
    qyx::ForgetCrashPlatform();
    return code;
}
