// The Win32 WebView adapter: the system's WebBrowser ActiveX control hosted in place in a
// child window, with our own client site, in-place site and frame, document host
// handler and DWebBrowserEvents2 sink. Also counters for the reference-count test.
#pragma once

#include <memory>

#include "platform/web_view.h"

namespace qyx {

std::unique_ptr<WebViews> MakeWin32WebViews();

// Host-side COM objects of every view that are still alive (0 once all views are gone
// and the browser let go of every reference it took on them).
int Win32WebViewLiveObjects();
// What the last view's final Release of the browser returned (0: the browser is gone),
// or -1 when no browser was released yet.
long Win32WebViewLastBrowserRelease();

}  // namespace qyx
