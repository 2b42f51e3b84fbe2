// What the window's message loop and the tests reach of the Win32 WebView adapter
// (web_view_win.cpp): the control is hosted with our own client site (in-place site,
// document host handler, command target, ambient properties), in-place frame and event
// sink. The factory is MakeWin32WebViews (adapters.h).
#pragma once

#include "platform/web_view.h"

struct IUnknown;
struct tagMSG;

namespace qyx {

// Offers a key message to the in-place active browser it is meant for (the focus is in
// one of its windows); true when the browser used it and it must not be dispatched.
// Window thread only.
bool Win32WebViewTranslateAccelerator(tagMSG* msg);

// For the adapter's tests: a view's site without a control (ask it for IDispatch, the
// ambient properties, or IOleCommandTarget), and an event sink whose top-level browser
// is `browser`. Each is returned with one reference for the caller.
IUnknown* Win32WebViewTestSite(WebViewEvents* events);
IUnknown* Win32WebViewTestSink(WebViewEvents* events, IUnknown* browser);

// Host-side COM objects of every view that are still alive (0 once all views are gone
// and the control let go of every reference it took on them).
int Win32WebViewLiveObjects();
// What the last view's final Release of the control returned (0: the control is gone),
// or -1 when no control was released yet.
long Win32WebViewLastBrowserRelease();

}  // namespace qyx
