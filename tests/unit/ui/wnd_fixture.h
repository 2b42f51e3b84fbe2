// A QyxWnd on the headless host with the sample product's real resources (skin
// archive, logos, texts) and the host's CJK font, for the window's native tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/lang.h"
#include "config/qyx_down_mgr.h"
#include "platform/platform.h"
#include "platform/posix/file_resources.h"
#include "product/product_resources.h"
#include "report/usage_record.h"
#include "ui/kit/font.h"
#include "ui/kit/headless_host.h"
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
};

class WndFixture {
  public:
    explicit WndFixture(const WndOptions& o = {})
        : fonts_(std::vector<std::string>{kHostFont}),
          mgr_(platform_, usage_),
          lang_(resources_, o.lcid) {
        AddProductResources(resources_);
        platform_.resources = &resources_;
        mgr_.productSkin = o.skin;
        mgr_.productBrand = o.brand;
        mgr_.productName = u"Sample Tool";
        mgr_.productId = 1234;
        mgr_.languages = o.languages;
        mgr_.selectLang = o.selectLang;
        mgr_.status = o.status;
        mgr_.installPath = u"C:\\Program Files (x86)\\Brandname\\Sample Tool\\";
        mgr_.softBound.needInstall = o.softBound;
        langLoaded_ = lang_.loadLangXML(o.brand) == 1;
        wnd_ = std::make_unique<QyxWnd>(nullptr, &mgr_, &lang_);
        wnd_->SetFontProvider(&fonts_);
        created_ = wnd_->Create(&host_, o.brand + u" Sample Tool");
    }
    ~WndFixture() {
        if (wnd_->IsWindow()) wnd_->Close();
    }

    ::testing::AssertionResult Ready() const {
        if (!langLoaded_) return ::testing::AssertionFailure() << "texts (XML 103) did not load";
        if (!created_)
            return ::testing::AssertionFailure() << "window creation or skin loading failed";
        return ::testing::AssertionSuccess();
    }
    QyxWnd& wnd() { return *wnd_; }
    HeadlessHost& host() { return host_; }
    QyxDownMgr& mgr() { return mgr_; }
    CLang& lang() { return lang_; }
    UsageRecord& usage() { return usage_; }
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
    FileResources resources_;
    Platform platform_;
    UsageRecord usage_;
    FileFontProvider fonts_;
    QyxDownMgr mgr_;
    CLang lang_;
    HeadlessHost host_;
    std::unique_ptr<QyxWnd> wnd_;
    bool langLoaded_ = false;
    bool created_ = false;
};

}  // namespace qyx::test
