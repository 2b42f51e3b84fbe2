// The installer's start-up sequence: crash filter, administrator check, descriptor,
// settings, texts, single instance, COM, window, in that fixed order. The OS-facing steps
// go through StartupHost so the order, the error boxes and the exit codes are tested
// natively; the Windows host lives in startup_win.cpp.
#pragma once

#include <string>
#include <string_view>

namespace qyx {

struct Platform;
class QyxDownMgr;
class CLang;

inline constexpr char16_t kNotAdminText[] =
    u"You must be logged in as administrator when installing this program.";
inline constexpr char16_t kDescriptorErrorText[] = u"QyxDownMgr loadProductXml Error.";
inline constexpr char16_t kLangErrorText[] = u"CLang loadLangXML Error.";

class StartupHost {
  public:
    virtual ~StartupHost() = default;
    // The process-wide unhandled-exception filter, installed before anything else.
    virtual void InstallCrashFilter() = 0;
    virtual bool IsRunningAsAdministrator() = 0;
    // Where a crash leaves its minidump: the product's data folder, once it is known.
    virtual void SetCrashDumpFolder(const std::u16string& /*folder*/) {}
    // Message box with no owner, caption "Error", MB_ICONERROR, one OK button.
    virtual void ShowStartupError(std::u16string_view text) = 0;
    // 1 for the first instance (the named semaphore stays open), 0 when another instance
    // with this title runs (it is brought to the front).
    virtual int CheckSingleInstance(const std::u16string& name, const std::u16string& title) = 0;
    // Hands the module instance to the UI kit before the window is made.
    virtual void SetKitInstance() = 0;
    virtual bool InitializeCom() = 0;
    virtual void UninitializeCom() = 0;
    // Creates, shows and runs the window until it quits. 0 after a normal run,
    // -1 when the window could not be made.
    virtual int RunWindow(QyxDownMgr& mgr, CLang& lang, const std::u16string& title) = 0;
};

// ProductBrand + " " + ProductName (an empty brand still gives the leading blank).
std::u16string WindowTitle(const QyxDownMgr& mgr);

// The whole start-up; returns the process exit code (0, or -1 on every failure path).
int RunInstaller(Platform& platform, StartupHost& host);

}  // namespace qyx
