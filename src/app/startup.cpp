// The fixed start-up order. Every failure returns -1 after destroying what was built,
// in reverse order (the objects are scoped, so leaving the function does it).
#include "app/startup.h"

#include <memory>

#include "config/local_config.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"

namespace qyx {

std::u16string WindowTitle(const QyxDownMgr& mgr) {
    return mgr.productBrand + u" " + mgr.productName;
}

int RunInstaller(Platform& platform, StartupHost& host) {
    // Crash capture comes first, before any other work.
    host.InstallCrashFilter();

    if (!host.IsRunningAsAdministrator()) {
        host.ShowStartupError(kNotAdminText);
        return -1;
    }

    auto mgr = std::make_unique<QyxDownMgr>(platform);
    if (!mgr->loadProductXml()) {
        host.ShowStartupError(kDescriptorErrorText);
        return -1;
    }

    host.SetCrashDumpFolder(mgr->dataFolder);

    // A missing or unreadable settings file leaves the defaults.
    LoadLocalConfig(*mgr);

    uint32_t lcid = platform.system ? platform.system->SystemDefaultLcid() : 0x0409;
    auto lang = std::make_unique<CLang>(*platform.resources, lcid);
    if (!lang->loadLangXML(mgr->productBrand)) {
        host.ShowStartupError(kLangErrorText);
        return -1;
    }

    const std::u16string title = WindowTitle(*mgr);
    if (host.CheckSingleInstance(title, title) == 0) return -1;

    host.SetKitInstance();
    if (!host.InitializeCom()) return -1;

    int rc = host.RunWindow(*mgr, *lang, title);
    if (rc != 0) return -1;  // COM stays initialised on this path, as before the window

    host.UninitializeCom();
    return 0;
}

}  // namespace qyx
