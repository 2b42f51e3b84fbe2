// A QyxWnd on the headless host with the sample product's real resources (skin
// archive, logos, texts) and the host's CJK font, for the window's native tests. The
// OS services are the fakes of FakePlatform (files and sockets are the host's), the
// questions are scripted, the data folder is a scratch folder and the maker's service
// is a loopback test server, so a run can go from the Initial page to Finished.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "download/test_dir.h"
#include "http/test_http_server.h"
#include "platform/platform.h"
#include "product/product_resources.h"
#include "scripted_prompts.h"
#include "support/fakes/fake_platform.h"
#include "support/wait.h"
#include "tasks/product_manager.h"
#include "ui/kit/font.h"
#include "ui/kit/headless_host.h"
#include "ui/lang.h"
#include "ui/qyx_wnd.h"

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
    int dpi = 96;         // the window's DPI (96 is 100 %)
    // The browsers made after the first frame, as the installer's own host runs it.
    bool browsersAfterFirstFrame = false;
};

class WndFixture {
  public:
    explicit WndFixture(const WndOptions& o = {}, Taskbar* taskbar = nullptr)
        : fonts_(std::vector<std::string>{kHostFont}),
          mgr_(fake_.platform, usage_),
          lang_(fake_.resources, o.lcid),
          data_("wnd") {
        AddProductResources(fake_.resources);
        fake_.platform.taskbar = taskbar;
        fake_.webViews.refuse = !o.browser;
        serverUp_ = server_.Start();
        SetRuntimeServiceBase(FromAscii(server_.BaseUrl()));
        fake_.system.env[u"ProgramFiles"] = data_.Folder() + u"pf32";
        if (o.wow64) {
            fake_.system.wow64 = true;
            fake_.system.env[u"PROCESSOR_ARCHITEW6432"] = u"AMD64";
            fake_.system.env[u"ProgramFiles(x86)"] = data_.Folder() + u"pf (x86)";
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
        wnd_->SetBrowsersAfterFirstFrame(o.browsersAfterFirstFrame);
        host_.SetDpi(o.dpi);
        created_ = wnd_->Create(&host_, o.brand + u" Sample Tool");
        if (o.engine)
            for (auto& view : fake_.webViews.views) view->Complete(u"about:blank");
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
    FakeRegistry& registry() { return fake_.registry; }
    FakeProcesses& processes() { return fake_.processes; }
    FakeTrust& trust() { return fake_.trust; }
    FakeLinks& links() { return fake_.links; }
    TestHttpServer& server() { return server_; }
    TestDir& data() { return data_; }
    FakeWebViews& webViews() { return fake_.webViews; }
    FakeAccessibility& accessibility() { return fake_.accessibility; }
    // The banner's and the licence view's browsers, made in that order at set-up.
    FakeWebViews::Record* BannerView() { return ViewAt(0); }
    FakeWebViews::Record* LicenceView() { return ViewAt(1); }
    // Pumps the window's messages until `done` holds or `timeoutMs` passed.
    template <typename Pred>
    bool PumpUntil(Pred done, uint32_t timeoutMs = 10000) {
        return WaitUntil(done, timeoutMs, [this] { host_.WaitAndPump(10); });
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
        return i < fake_.webViews.views.size() ? fake_.webViews.views[i].get() : nullptr;
    }
    FakePlatform fake_;
    ScriptedPrompts prompts_;
    TestHttpServer server_;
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
