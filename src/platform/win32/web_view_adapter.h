// Counters of the Win32 WebView adapter (web_view_win.cpp), for the reference-count
// test: the control is hosted with our own client site, in-place site and frame,
// document host handler and event sink. The factory is MakeWin32WebViews (adapters.h).
#pragma once

namespace qyx {

// Host-side COM objects of every view that are still alive (0 once all views are gone
// and the control let go of every reference it took on them).
int Win32WebViewLiveObjects();
// What the last view's final Release of the control returned (0: the control is gone),
// or -1 when no control was released yet.
long Win32WebViewLastBrowserRelease();

}  // namespace qyx
