// A QyxWnd on the headless host with the sample product's real resources (skin
// archive, logos, texts) and the host's CJK font, for the window's native tests. The
// OS services are fakes (registry, shell, system facts, links, processes, trust), the
// questions are scripted, the data folder is a scratch folder and the maker's service
// is a loopback test server, so a run can go from the Initial page to Finished.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/text.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "download/test_dir.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system_info.h"
#include "fakes/fake_web_view.h"
#include "http/test_http_server.h"
#include "platform/platform.h"
#include "product/product_resources.h"
#include "scripted_prompts.h"
#include "support/fakes/file_resources.h"
#include "tasks/product_manager.h"
#include "ui/kit/font.h"
#include "ui/kit/headless_host.h"
#include "ui/lang.h"
#include "ui/qyx_wnd.h"
#include "unit/install/install_fakes.h"

namespace qyx::test {

inline constexpr char kHostFont[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

struct WndOptions {
    std::u16string skin = u"blue";
    std::u16string brand = u"Brandname";
    std::u16string languages = u"English,Deutsch";
    std::u16string selectLang;
    uint32_t lcid = 0x0409;
    int32_t status = 0;
    bool softBound = false;
    // 64-bit Windows, with the program-files folders in the scratch folder.
    bool wow64 = false;
    std::u16string installPath = u"C:\\Program Files (x86)\\Brandname\\Sample Tool\\";
    bool browser = true;  // a browser can be made
    bool engine = true;   // and it shows documents (its start page arrives)
};

class WndFixture {
  public:
    explicit WndFixture(const WndOptions& o = {}, Taskbar* taskbar = nullptr)
        : fonts_(std::vector<std::string>{kHostFont}),
          mgr_(platform_, usage_),
          lang_(resources_, o.lcid),
          data_("wnd-" + std::to_string(::getpid())) {  // beside other binaries' folders
        AddProductResources(resources_);
        platform_.resources = &resources_;
        platform_.registry = &registry_;
        platform_.shell = &shell_;
        platform_.system = &system_;
        platform_.links = &links_;
        platform_.processes = &processes_;
        platform_.trust = &trust_;
        platform_.taskbar = taskbar;
        platform_.webViews = &webViews_;
        webViews_.refuse = !o.browser;
        serverUp_ = server_.Start();
        SetRuntimeServiceBase(FromAscii(server_.BaseUrl()));
        system_.env[u"ProgramFiles"] = data_.Folder() + u"pf32";
        if (o.wow64) {
            system_.wow64 = true;
            system_.env[u"PROCESSOR_ARCHITEW6432"] = u"AMD64";
            system_.env[u"ProgramFiles(x86)"] = data_.Folder() + u"pf (x86)";
        }
        mgr_.dataFolder = data_.Folder();
        mgr_.configPath = data_.Path(u"DownTask_1234.xml");
        mgr_.productSkin = o.skin;
        mgr_.productBrand = o.brand;
        mgr_.productName = u"Sample Tool";
        mgr_.productId = 1234;
        mgr_.languages = o.languages;
        mgr_.selectLang = o.selectLang;
        mgr_.status = o.status;
        mgr_.installPath = o.installPath;
        mgr_.softBound.needInstall = o.softBound;
        langLoaded_ = lang_.loadLangXML(o.brand) == 1;
        wnd_ = std::make_unique<QyxWnd>(nullptr, &mgr_, &lang_);
        wnd_->SetFontProvider(&fonts_);
        wnd_->SetPrompts(&prompts_);
        wnd_->SetProgramPath(u"C:\\Setup\\QyxSetup.exe");
        wnd_->SetRunPauseMs(0);
        created_ = wnd_->Create(&host_, o.brand + u" Sample Tool");
        if (o.engine)
            for (auto& view : webViews_.views) view->Complete(u"about:blank");
    }
    ~WndFixture() {
        if (wnd_->IsWindow()) wnd_->Close();
        wnd_.reset();  // joins the window's workers
        mgr_.tasks.StopTask(-1);
    }

    ::testing::AssertionResult Ready() const {
        if (!langLoaded_) return ::testing::AssertionFailure() << "texts (XML 103) did not load";
        if (!serverUp_) return ::testing::AssertionFailure() << "the loopback server did not start";
        if (!created_)
            return ::testing::AssertionFailure() << "window creation or skin loading failed";
        return ::testing::AssertionSuccess();
    }
    QyxWnd& wnd() { return *wnd_; }
    HeadlessHost& host() { return host_; }
    QyxDownMgr& mgr() { return mgr_; }
    CLang& lang() { return lang_; }
    UsageRecord& usage() { return usage_; }
    ScriptedPrompts& prompts() { return prompts_; }
    FakeRegistry& registry() { return registry_; }
    FakeProcesses& processes() { return processes_; }
    FakeTrust& trust() { return trust_; }
    FakeLinks& links() { return links_; }
    TestHttpServer& server() { return server_; }
    TestDir& data() { return data_; }
    FakeWebViews& webViews() { return webViews_; }
    // The banner's and the licence view's browsers, made in that order at set-up.
    FakeWebViews::Record* BannerView() { return ViewAt(0); }
    FakeWebViews::Record* LicenceView() { return ViewAt(1); }
    // Pumps the window's messages until `done` holds or `timeoutMs` passed.
    template <typename Pred>
    bool PumpUntil(Pred done, uint32_t timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host_.WaitAndPump(10);
        }
        return true;
    }
    CControlUI* Control(std::u16string_view name) {
        return wnd_->GetPaintManager().FindControl(name);
    }
    template <typename T>
    T* As(std::u16string_view name) {
        return dynamic_cast<T*>(Control(name));
    }
    // Clicks the centre of a control.
    void ClickOn(std::u16string_view name) {
        const UiRect r = Control(name)->GetPos();
        host_.Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

  private:
    FakeWebViews::Record* ViewAt(size_t i) {
        return i < webViews_.views.size() ? webViews_.views[i].get() : nullptr;
    }
    FileResources resources_;
    FakeRegistry registry_;
    FakeShell shell_;
    FakeSystemInfo system_;
    FakeLinks links_;
    FakeProcesses processes_;
    FakeTrust trust_;
    FakeWebViews webViews_;
    ScriptedPrompts prompts_;
    TestHttpServer server_;
    Platform platform_;
    UsageRecord usage_;
    FileFontProvider fonts_;
    QyxDownMgr mgr_;
    CLang lang_;
    TestDir data_;
    HeadlessHost host_;
    std::unique_ptr<QyxWnd> wnd_;
    bool langLoaded_ = false;
    bool created_ = false;
    bool serverUp_ = false;
};

}  // namespace qyx::test
