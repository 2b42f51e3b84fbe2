// Windows side of the start-up sequence.
#include "app/startup_win.h"

#include <objbase.h>

#include "base/text.h"
#include "report/crash_capture.h"

#include "ui/run_main_window.h"

namespace qyx {

// Carries out on Windows the steps that RunInstaller asks for through StartupHost. Most steps hand
// over to a Win32 call or to the crash, UI and window code, using the instance and platform kept
// from construction.
void Win32StartupHost::InstallCrashFilter() {
    InstallCrashCapture(platform_);
}

void Win32StartupHost::SetCrashDumpFolder(const std::u16string& folder) {
    // The qualifier picks the free function; without it the member would call itself for ever.
    qyx::SetCrashDumpFolder(folder);
}

bool Win32StartupHost::IsRunningAsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &admins))
        return false;
    // The null token below means the caller's own token, and a group that is present but not
    // enabled there does not count.
    BOOL member = FALSE;
    // Only a successful call that reports membership counts.
    bool ok = CheckTokenMembership(nullptr, admins, &member) && member;
    FreeSid(admins);
    return ok;
}

void Win32StartupHost::ShowStartupError(std::u16string_view text) {
    std::u16string t(text);
    MessageBoxW(nullptr, W(t), L"Error", MB_ICONERROR | MB_OK);
}

int Win32StartupHost::CheckSingleInstance(const std::u16string& name, const std::u16string& title) {
    HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, W(name));
    // Read straight after the create call, before another call can change it. An existing
    // semaphore still yields a valid handle.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (sem) CloseHandle(sem);
        HWND other = FindWindowW(L"QYX", W(title));
        if (other) {
            ShowWindow(other, IsIconic(other) ? SW_RESTORE : SW_SHOW);
            // Activates a dialog the other window may have open, not the window behind it.
            SetForegroundWindow(GetLastActivePopup(other));
        }
        return 0;
    }
    // The handle stays open until the process ends, so the name stays taken.
    return 1;
}

void Win32StartupHost::SetKitInstance() {
    SetUiInstance(instance_);
}

bool Win32StartupHost::InitializeCom() {
    return SUCCEEDED(CoInitialize(nullptr));
}

void Win32StartupHost::UninitializeCom() {
    CoUninitialize();
}

int Win32StartupHost::RunWindow(QyxDownMgr& mgr, CLang& lang, const std::u16string& title) {
    return RunMainWindow(instance_, mgr, lang, title);
}

}  // namespace qyx
