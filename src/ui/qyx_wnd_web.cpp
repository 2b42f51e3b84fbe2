// The installer window's two browsers: setting them up, the banner's events (the window
// is AdvertisingIE's handler, and tells the run) and the run's banner steps. The licence view's
// handler is licence_view.h.
#include "base/text.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "tasks/product_manager.h"
#include "ui/qyx_wnd.h"

namespace qyx {

void QyxWnd::setupBrowsers() {
    WebViews* views = mgr_->platform().webViews;
    if (advertisingIE_) {
        advertisingIE_->SetWebBrowserEventHandler(this);
        advertisingIE_->SetWebViews(views);
        advertisingIE_->Navigate2(u"about:blank");
    }
    if (licenseIE_) {
        licenceHandler_->SetPoster(
            [this](std::function<void()> task) { return PostTask(std::move(task)); });
        licenceHandler_->SetNetwork(mgr_->platform().network);
        Processes* processes = mgr_->platform().processes;
        licenceHandler_->SetOpener([processes](const std::u16string& url) {
            if (processes) processes->ShellOpen(u"open", url, u"");
        });
        // The frame drawn over the licence view lets the mouse through to it (to the
        // kit's stand-in; a real browser is a window of its own above the frame).
        if (lblLicenseIELine_) lblLicenseIELine_->SetMouseEnabled(false);
        licenseIE_->SetWebBrowserEventHandler(licenceHandler_.get());
        licenseIE_->SetWebViews(views);
        licenseIE_->Navigate2(u"about:blank");
    }
}

void QyxWnd::NavigateError(CWebBrowserUI* browser, std::u16string_view, int, bool&) {
    if (browser && browser == advertisingIE_) bannerFailed.store(true);
}

void QyxWnd::NavigateComplete2(CWebBrowserUI*, std::u16string_view url) {
    // Only the exact address counts: a redirect elsewhere leaves the brand image.
    if (!bannerAddress_.empty() && url == bannerAddress_) bannerFinished.store(true);
}

int32_t QyxWnd::GetHostInfo(CWebBrowserUI*, WebHostInfo& info) {
    info.size = 20;
    info.flags |= dochost::kDialog | dochost::kDisableHelpMenu | dochost::kNo3dBorder |
                  dochost::kScrollNo | dochost::kTheme | dochost::kNo3dOuterBorder;
    info.doubleClick = 0;
    return kWebOk;
}

void QyxWnd::NavigateUnavailable(CWebBrowserUI* browser, std::u16string_view url) {
    // No browser can show the banner: it counts as failed, so the brand image stays and
    // the download thread stops waiting for it.
    if (browser != advertisingIE_ || bannerAddress_.empty() || url != bannerAddress_) return;
    bannerFailed.store(true);
    bannerFinished.store(true);
}

void QyxWnd::LoadBanner(const std::u16string& address) {
    bannerAddress_ = address;
    if (advertisingIE_) advertisingIE_->Navigate2(address);
}

void QyxWnd::ShowBanner() {
    // A banner that arrives after the Finished page hid the banner area stays hidden.
    if (shownLayout_ == Layout::Finished) return;
    if (advertisingIE_) advertisingIE_->SetVisible(true);
    if (lblIEDefault_) lblIEDefault_->SetVisible(false);
}

}  // namespace qyx
