// The Windows start-up host: administrator test, error boxes, the single-instance
// semaphore, COM and the window.
#pragma once

#include <windows.h>

#include "app/startup.h"

namespace qyx {

class Win32StartupHost : public StartupHost {
  public:
    Win32StartupHost(HINSTANCE instance, Platform& platform)
        : instance_(instance), platform_(platform) {}
    void InstallCrashFilter() override;
    bool IsRunningAsAdministrator() override;
    void SetCrashDumpFolder(const std::u16string& folder) override;
    void ShowStartupError(std::u16string_view text) override;
    int CheckSingleInstance(const std::u16string& name, const std::u16string& title) override;
    void SetKitInstance() override;
    bool InitializeCom() override;
    void UninitializeCom() override;
    int RunWindow(QyxDownMgr& mgr, CLang& lang, const std::u16string& title) override;

  private:
    HINSTANCE instance_;
    Platform& platform_;  // what the crash filter's report reads
};

}  // namespace qyx
