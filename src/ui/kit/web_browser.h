// The kit's embedded browser: CWebBrowserUI holds a WebView (platform/web_view.h) as a
// child of the window, keeps it at the control's place and shows it only while the
// control is visible, so a hidden control never paints over the kit. Events come back
// to the control's CWebBrowserEventHandler. When no browser can be made, or the one
// made cannot show documents (its start page fails), the control drops it, draws an
// optional stand-in control in its place and tells the handler about every page it
// cannot show. A browser whose first page is only slow (it does not arrive within the
// engine check time) gets the stand-in too, but is kept: every later page is given to
// it as well, and the first that arrives brings it back in the stand-in's place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web_view.h"
#include "ui/kit/controls.h"

namespace qyx {

class CWebBrowserUI;

// Events of an embedded browser; the defaults do nothing, suppress the browser's
// context menu and leave the host information to the browser.
class CWebBrowserEventHandler {
  public:
    virtual ~CWebBrowserEventHandler() = default;
    virtual void BeforeNavigate2(CWebBrowserUI*, std::u16string_view /*url*/, bool& /*cancel*/) {}
    virtual void NavigateError(CWebBrowserUI*, std::u16string_view /*url*/, int /*status*/,
                               bool& /*cancel*/) {}
    virtual void NavigateComplete2(CWebBrowserUI*, std::u16string_view /*url*/) {}
    virtual void DocumentComplete(CWebBrowserUI*, std::u16string_view /*url*/) {}
    virtual int32_t GetHostInfo(CWebBrowserUI*, WebHostInfo& /*info*/) { return kWebNotImpl; }
    virtual int32_t ShowContextMenu(CWebBrowserUI*) { return kWebOk; }
    // The control has no working browser and was asked to show `url`.
    virtual void NavigateUnavailable(CWebBrowserUI*, std::u16string_view /*url*/) {}
};

class CWebBrowserUI : public CControlUI, private WebViewEvents {
  public:
    // Timer id of the engine check (a control timer of this control).
    static constexpr uint32_t kEngineCheckTimer = 0x5742;
    static constexpr uint32_t kDefaultEngineCheckMs = 4000;

    CWebBrowserUI();
    ~CWebBrowserUI() override;
    std::u16string_view GetClass() const override { return u"WebBrowser"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) { handler_ = handler; }
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return handler_; }
    // Where browsers come from (not owned). Unless creation is delayed, the browser is
    // made now; without a source the control has no browser.
    void SetWebViews(WebViews* views);
    void SetEngineCheckMs(uint32_t ms) { engineCheckMs_ = ms; }

    // Navigates to `url` (made first when creation was delayed); without a working
    // browser the handler hears NavigateUnavailable instead.
    void Navigate2(std::u16string_view url);
    // Reloads the current page the same way.
    void Refresh();
    // The start-page address: set it, and load it (navigate when it is not empty).
    void SetHomePage(std::u16string_view url) { homePage_ = url; }
    const std::u16string& GetHomePage() const { return homePage_; }
    void NavigateHomePage();
    // The address last asked for.
    const std::u16string& GetUrl() const { return url_; }
    const std::u16string& GetClassId() const { return clsid_; }
    bool IsDelayCreate() const { return delayCreate_; }

    // True while a browser shows the pages (not the stand-in).
    bool HasBrowser() const { return view_ != nullptr && engine_ != Engine::Unavailable; }
    // True while a slow browser is kept behind the stand-in for a later page.
    bool IsBrowserKept() const { return view_ != nullptr && engine_ == Engine::Unavailable; }
    // True once the browser showed a document.
    bool IsEngineConfirmed() const { return engine_ == Engine::Works; }
    // True when the control gave up on a browser (none made, or none that shows pages).
    bool IsBrowserUnavailable() const { return engine_ == Engine::Unavailable; }

    // The control drawn in the browser's place while it is unavailable (owned); it gets
    // the control's rectangle, mouse and keys.
    void SetFallback(CControlUI* control);
    CControlUI* GetFallback() const { return fallback_.get(); }

    // The stand-in while it takes the browser's place.
    std::vector<CControlUI*> GetParts() const override;
    // Over the stand-in, the stand-in's own answer (its scroll bar, its link).
    CControlUI* FindControlAt(UiPoint pt) override;
    void SetPos(const UiRect& rect) override;
    void SetVisible(bool visible = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(Canvas& canvas) override;

  private:
    enum class Engine { Unknown, Works, Unavailable };
    void CreateView();
    // Gives up on the browser: drops it and reports the page asked for.
    void BrowserUnavailable();
    // The first page is late: the stand-in takes over, the browser is kept hidden.
    void BrowserSlow();
    // Places and shows or hides the view to match the control.
    void SyncView();

    // WebViewEvents.
    void OnNavigateComplete(std::u16string_view url) override;
    void OnNavigateError(std::u16string_view url, int32_t status) override;
    int32_t OnGetHostInfo(WebHostInfo& info) override;
    int32_t OnShowContextMenu() override;

    CWebBrowserEventHandler* handler_ = nullptr;
    WebViews* views_ = nullptr;
    std::unique_ptr<WebView> view_;
    std::unique_ptr<CControlUI> fallback_;
    Engine engine_ = Engine::Unknown;
    uint32_t engineCheckMs_ = kDefaultEngineCheckMs;
    bool viewShown_ = false;
    int viewZoom_ = 100;  // the zoom the view was last given
    bool startPageFailed_ = false;
    UiRect viewRect_;
    std::u16string url_;
    std::u16string homePage_;
    std::u16string clsid_;
    bool delayCreate_ = true;
};

}  // namespace qyx
