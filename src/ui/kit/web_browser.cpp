// The embedded browser control: the view's life, placement and visibility, the engine
// check, the stand-in control, and the events passed on to the handler.
#include "ui/kit/web_browser.h"

#include "ui/kit/paint_manager.h"

namespace qyx {

CWebBrowserUI::CWebBrowserUI() = default;

CWebBrowserUI::~CWebBrowserUI() {
    // The view goes first: it may still call back while it shuts down.
    view_.reset();
    fallback_.reset();
}

void CWebBrowserUI::SetAttribute(std::u16string_view n, std::u16string_view v) {
    if (n == u"clsid")
        clsid_ = v;
    else if (n == u"delaycreate")
        delayCreate_ = ParseBool(v);
    else if (n == u"homepage")
        homePage_ = v;
    else
        CControlUI::SetAttribute(n, v);
}

void CWebBrowserUI::SetWebViews(WebViews* views) {
    views_ = views;
    if (!delayCreate_) CreateView();
}

void CWebBrowserUI::CreateView() {
    if (view_ || engine_ == Engine::Unavailable) return;
    WindowHost* host = manager_ ? manager_->GetHost() : nullptr;
    if (views_ && host)
        view_ = views_->Create(host->NativeHandle(), clsid_,
                               {devPos_.left, devPos_.top, devPos_.right, devPos_.bottom}, this);
    if (!view_) {
        BrowserUnavailable();
        return;
    }
    viewShown_ = false;
    viewZoom_ = 100;
    viewRect_ = devPos_;
    // A browser whose first page never arrives has no engine to show documents with.
    if (engine_ == Engine::Unknown && !manager_->SetTimer(this, kEngineCheckTimer, engineCheckMs_))
        BrowserUnavailable();
    SyncView();
}

void CWebBrowserUI::BrowserUnavailable() {
    engine_ = Engine::Unavailable;
    if (manager_) manager_->KillTimer(this, kEngineCheckTimer);
    view_.reset();
    viewShown_ = false;
    Invalidate();
    if (handler_ && !url_.empty()) handler_->NavigateUnavailable(this, url_);
}

void CWebBrowserUI::BrowserSlow() {
    engine_ = Engine::Unavailable;
    SyncView();  // hidden behind the stand-in
    Invalidate();
    if (handler_ && !url_.empty()) handler_->NavigateUnavailable(this, url_);
}

void CWebBrowserUI::SyncView() {
    if (!view_) return;
    // The native view sits at the control's device pixels.
    if (!(devPos_ == viewRect_)) {
        viewRect_ = devPos_;
        view_->SetRect({devPos_.left, devPos_.top, devPos_.right, devPos_.bottom});
    }
    // Pages scale with the window.
    const int zoom = manager_ ? manager_->GetScale().Percent() : 100;
    if (zoom != viewZoom_) {
        viewZoom_ = zoom;
        view_->SetZoom(zoom);
    }
    const bool want = IsVisible() && !devPos_.Empty() && engine_ != Engine::Unavailable;
    if (want != viewShown_) {
        viewShown_ = want;
        view_->Show(want);
    }
}

void CWebBrowserUI::Navigate2(std::u16string_view url) {
    url_ = url;
    if (engine_ == Engine::Unavailable) {
        // A kept browser tries the page too; should it arrive, the browser is back.
        if (view_) view_->Navigate(url_);
        if (handler_) handler_->NavigateUnavailable(this, url_);
        return;
    }
    if (!view_) CreateView();  // a failure reports the page itself
    if (view_) view_->Navigate(url_);
}

void CWebBrowserUI::Refresh() {
    if (view_) view_->Refresh();
    if (handler_ && engine_ == Engine::Unavailable && !url_.empty())
        handler_->NavigateUnavailable(this, url_);
}

void CWebBrowserUI::NavigateHomePage() {
    if (!homePage_.empty()) Navigate2(homePage_);
}

void CWebBrowserUI::SetFallback(CControlUI* control) {
    fallback_.reset(control);
    if (fallback_) {
        fallback_->SetManager(manager_, this);
        fallback_->SetPos(pos_);
    }
    Invalidate();
}

std::vector<CControlUI*> CWebBrowserUI::GetParts() const {
    if (fallback_ && engine_ == Engine::Unavailable) return {fallback_.get()};
    return {};
}

CControlUI* CWebBrowserUI::FindControlAt(UiPoint pt) {
    CControlUI* self = CControlUI::FindControlAt(pt);
    if (self && fallback_ && engine_ == Engine::Unavailable)
        if (CControlUI* hit = fallback_->FindControlAt(pt)) return hit;
    return self;
}

void CWebBrowserUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    if (fallback_) fallback_->SetPos(pos_);
    SyncView();
}

void CWebBrowserUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    SyncView();
}

void CWebBrowserUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    if (fallback_) fallback_->SetManager(manager, this);
}

void CWebBrowserUI::DoEvent(TEventUI& event) {
    if (event.type == UiEvent::Timer && event.wParam == kEngineCheckTimer) {
        if (manager_) manager_->KillTimer(this, kEngineCheckTimer);
        if (startPageFailed_ && view_)
            BrowserUnavailable();  // no engine: no page will ever show
        else if (engine_ == Engine::Unknown)
            BrowserSlow();
        return;
    }
    if (fallback_ && engine_ == Engine::Unavailable && event.type != UiEvent::Timer) {
        TEventUI copy = event;
        copy.pSender = fallback_.get();
        fallback_->DoEvent(copy);
        return;
    }
    CControlUI::DoEvent(event);
}

void CWebBrowserUI::DoPaint(Canvas& canvas) {
    // A parent hidden or shown since the last look changes what the view must do.
    SyncView();
    if (!visible_ || devPos_.Empty()) return;
    if (fallback_ && engine_ == Engine::Unavailable) fallback_->DoPaint(canvas);
}

// --- Browser events --------------------------------------------------------------------

void CWebBrowserUI::OnNavigateComplete(std::u16string_view url) {
    if (engine_ != Engine::Works && !startPageFailed_) {
        // The first document, maybe after the stand-in took over: the browser shows pages.
        engine_ = Engine::Works;
        if (manager_) manager_->KillTimer(this, kEngineCheckTimer);
        SyncView();
        Invalidate();
    }
    // A new document starts at 100 %.
    if (view_ && viewZoom_ != 100) view_->SetZoom(viewZoom_);
    if (handler_) handler_->NavigateComplete2(this, url);
}

void CWebBrowserUI::OnNavigateError(std::u16string_view url, int32_t status) {
    // A start page that fails says at once that no document can be shown (a browser
    // without an engine reports that); the check then ends soon, outside this event.
    if (engine_ != Engine::Works && url.starts_with(u"about:") && manager_) {
        startPageFailed_ = true;
        manager_->SetTimer(this, kEngineCheckTimer, 1);
    }
    bool cancel = false;
    if (handler_) handler_->NavigateError(this, url, status, cancel);
}

int32_t CWebBrowserUI::OnGetHostInfo(WebHostInfo& info) {
    return handler_ ? handler_->GetHostInfo(this, info) : kWebNotImpl;
}

int32_t CWebBrowserUI::OnShowContextMenu() {
    return handler_ ? handler_->ShowContextMenu(this) : kWebOk;
}

}  // namespace qyx
