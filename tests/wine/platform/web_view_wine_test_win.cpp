// The WebView adapter under Wine: the system's WebBrowser control is created in a
// window or its creation is reported as failed, with no dialog of any kind (such as an
// offer to install an HTML engine) and without blocking; a class that does not exist
// fails cleanly; and every reference taken on our site, frame and sink is given back
// once the views are gone (the control's own last Release answers 0). Needs a display.
// The host's answers to the control need none: the site's ambient properties (download
// control and silence, nothing else), its refusal of script-error boxes, and the event
// sink that takes navigation errors of the top-level document only.
#include <windows.h>

#include <docobj.h>
#include <exdisp.h>
#include <exdispid.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <objbase.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/adapters.h"
#include "platform/win32/web_view_adapter.h"

namespace qyx {
namespace {

constexpr char16_t kBrowser[] = u"{8856F961-340A-11D0-A96B-00C04FD705A2}";

bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

struct Events : WebViewEvents {
    void OnNavigateComplete(std::u16string_view url) override { completed.emplace_back(url); }
    void OnNavigateError(std::u16string_view url, int32_t) override { failed.emplace_back(url); }
    int32_t OnGetHostInfo(WebHostInfo& info) override {
        ++hostInfo;
        info.flags |= 0x28000C;
        return kWebOk;
    }
    int32_t OnShowContextMenu() override { return kWebFalse; }
    std::vector<std::u16string> completed, failed;
    int hostInfo = 0;
};

// Pumps the thread's messages for `ms`, or until `done`.
template <typename F>
void Pump(DWORD ms, F done) {
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
}

// Visible top-level windows of this process other than `own` (a dialog would be one).
struct WindowScan {
    HWND own;
    std::vector<std::wstring> titles;
};
BOOL CALLBACK ScanWindow(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<WindowScan*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && w != s->own && IsWindowVisible(w)) {
        wchar_t title[256] = {};
        GetWindowTextW(w, title, 255);
        s->titles.emplace_back(title);
    }
    return TRUE;
}
std::vector<std::wstring> OtherWindows(HWND own) {
    WindowScan scan{own, {}};
    EnumWindows(ScanWindow, reinterpret_cast<LPARAM>(&scan));
    return scan.titles;
}

// A releasing holder for the test's COM pointers.
template <typename T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

TEST(WebViewHost, TheSiteAnswersDownloadControlAndSilenceAndNothingElse) {
    Events events;
    Held<IUnknown> site{Win32WebViewTestSite(&events)};
    Held<IDispatch> ambient;
    ASSERT_EQ(site->QueryInterface(IID_IDispatch, ambient.Out()), S_OK);
    struct Case {
        const char* name;
        DISPID id;
        HRESULT hr;
        VARTYPE type;
        LONG value;  // VT_I4, or VT_BOOL as -1 / 0
    } const cases[] = {
        {"download control", DISPID_AMBIENT_DLCONTROL, S_OK, VT_I4,
         DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS | DLCTL_SILENT},
        {"silent", DISPID_AMBIENT_SILENT, S_OK, VT_BOOL, VARIANT_TRUE},
        {"user mode", DISPID_AMBIENT_USERMODE, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
        {"user agent", DISPID_AMBIENT_USERAGENT, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
        {"an event's id", DISPID_NAVIGATEERROR, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(ambient->Invoke(c.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                  nullptr),
                  c.hr);
        EXPECT_EQ(V_VT(&result), c.type);
        if (c.type == VT_I4) {
            EXPECT_EQ(V_I4(&result), c.value);
        }
        if (c.type == VT_BOOL) {
            EXPECT_EQ(V_BOOL(&result), c.value);
        }
        VariantClear(&result);
    }
    // The site's IDispatch is no event sink: an event sent to it reaches nobody.
    EXPECT_EQ(site->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events)),
              E_NOINTERFACE);

    // A script error is handled by the host: no box, the scripts go on.
    Held<IOleCommandTarget> commands;
    ASSERT_EQ(site->QueryInterface(IID_IOleCommandTarget, commands.Out()), S_OK);
    const GUID docHost = {
        0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(commands->Exec(&docHost, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out), S_OK);
    EXPECT_EQ(V_VT(&out), VT_BOOL);
    EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE);
    EXPECT_EQ(commands->Exec(&docHost, OLECMDID_PRINT, 0, nullptr, nullptr),
              OLECMDERR_E_NOTSUPPORTED);
    EXPECT_EQ(commands->Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
              OLECMDERR_E_UNKNOWNGROUP);
}

// NavigateError(pDisp, URL, Frame, StatusCode, Cancel), arguments last first.
HRESULT SendNavigateError(IDispatch* sink, IUnknown* from, const wchar_t* url, LONG status) {
    VARIANT args[5];
    for (VARIANT& v : args) VariantInit(&v);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    V_VT(&args[0]) = VT_BOOL | VT_BYREF;
    V_BOOLREF(&args[0]) = &cancel;
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = status;
    V_VT(&args[3]) = VT_BSTR;
    V_BSTR(&args[3]) = SysAllocString(url);
    IDispatch* disp = nullptr;
    if (from) from->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    V_VT(&args[4]) = VT_DISPATCH;
    V_DISPATCH(&args[4]) = disp;
    DISPPARAMS params{args, nullptr, 5, 0};
    const HRESULT hr = sink->Invoke(DISPID_NAVIGATEERROR, IID_NULL, 0, DISPATCH_METHOD, &params,
                                    nullptr, nullptr, nullptr);
    VariantClear(&args[3]);
    VariantClear(&args[4]);
    return hr;
}

TEST(WebViewHost, OnlyTheTopLevelDocumentsNavigationErrorCounts) {
    Events events;
    // Two objects with an IDispatch stand for the view's browser and a frame in its page.
    Held<IUnknown> browser{Win32WebViewTestSite(nullptr)};
    Held<IUnknown> frame{Win32WebViewTestSite(nullptr)};
    Held<IUnknown> sinkObject{Win32WebViewTestSink(&events, browser.p)};
    Held<IDispatch> sink;
    ASSERT_EQ(sinkObject->QueryInterface(DIID_DWebBrowserEvents2, sink.Out()), S_OK);
    EXPECT_EQ(SendNavigateError(sink.p, frame.p, L"http://example.test/ad-frame", 404), S_OK);
    EXPECT_EQ(SendNavigateError(sink.p, nullptr, L"http://example.test/nobody", 404), S_OK);
    EXPECT_TRUE(events.failed.empty()) << "a failing sub-frame is no failed page";
    EXPECT_EQ(SendNavigateError(sink.p, browser.p, L"http://example.test/page", 404), S_OK);
    ASSERT_EQ(events.failed.size(), 1u);
    EXPECT_EQ(events.failed[0], u"http://example.test/page");
}

class WebViewWine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QyxWebViewTest";
        RegisterClassExW(&wc);
        window_ =
            CreateWindowExW(0, L"QyxWebViewTest", L"web view test", WS_POPUP | WS_CLIPCHILDREN, 10,
                            10, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
        ShowWindow(window_, SW_SHOWNA);
        views_ = MakeWin32WebViews();
    }
    void TearDown() override {
        views_.reset();
        if (window_) DestroyWindow(window_);
        if (HaveDisplay()) CoUninitialize();
    }

    HWND window_ = nullptr;
    std::unique_ptr<WebViews> views_;
};

TEST_F(WebViewWine, CreatesTheControlOrSaysItCannotWithoutDialogOrHang) {
    Events events;
    const DWORD start = GetTickCount();
    std::unique_ptr<WebView> view = views_->Create(window_, kBrowser, {10, 10, 310, 210}, &events);
    const DWORD created = GetTickCount() - start;
    bool navigated = false;
    if (view) {
        view->Show(true);
        view->SetRect({20, 20, 320, 220});
        navigated = view->Navigate(u"about:blank");
        // A browser with an engine completes the start page at once; this Wine has none.
        Pump(3000, [&] { return !events.completed.empty(); });
        view->Refresh();
        Pump(200, [] { return false; });
    } else {
        Pump(500, [] { return false; });
    }
    std::printf("browser %s in %lu ms; navigate %s; completed %zu, failed %zu, host info %d\n",
                view ? "created" : "not created", static_cast<unsigned long>(created),
                navigated ? "accepted" : "refused", events.completed.size(), events.failed.size(),
                events.hostInfo);
    EXPECT_LT(created, 20000u) << "creation must not block";
    EXPECT_TRUE(OtherWindows(window_).empty()) << "no dialog opened";
    view.reset();
    EXPECT_EQ(Win32WebViewLiveObjects(), 0);
}

TEST_F(WebViewWine, AClassThatDoesNotExistFailsCleanly) {
    Events events;
    EXPECT_FALSE(views_->Create(window_, u"{00000000-1111-2222-3333-444444444444}",
                                {0, 0, 100, 100}, &events));
    EXPECT_FALSE(views_->Create(window_, u"not a class id", {0, 0, 100, 100}, &events));
    EXPECT_FALSE(views_->Create(nullptr, kBrowser, {0, 0, 100, 100}, &events)) << "no parent";
    EXPECT_EQ(Win32WebViewLiveObjects(), 0);
}

TEST_F(WebViewWine, EveryReferenceOnOurObjectsIsGivenBack) {
    Events a, b;
    auto first = views_->Create(window_, kBrowser, {0, 0, 200, 100}, &a);
    auto second = views_->Create(window_, kBrowser, {0, 100, 200, 200}, &b);
    if (!first || !second) GTEST_SKIP() << "no browser control in this system";
    EXPECT_GE(Win32WebViewLiveObjects(), 2) << "a site per view, and frames the control holds";
    first->Navigate(u"about:blank");
    second->Navigate(u"http://127.0.0.1:9/none.html");
    first->Show(true);
    second->Show(true);
    second->SetRect({10, 110, 210, 210});
    Pump(500, [] { return false; });
    first.reset();
    EXPECT_EQ(Win32WebViewLastBrowserRelease(), 0) << "the control itself is gone";
    second.reset();
    EXPECT_EQ(Win32WebViewLastBrowserRelease(), 0);
    EXPECT_EQ(Win32WebViewLiveObjects(), 0) << "every AddRef on our objects was matched";
}

TEST_F(WebViewWine, TheParentWindowGoingFirstReleasesTheControl) {
    Events events;
    auto view = views_->Create(window_, kBrowser, {0, 0, 200, 100}, &events);
    if (!view) GTEST_SKIP() << "no browser control in this system";
    view->Navigate(u"about:blank");
    Pump(200, [] { return false; });
    DestroyWindow(window_);
    window_ = nullptr;
    EXPECT_EQ(Win32WebViewLiveObjects(), 0) << "released while its window still existed";
    EXPECT_EQ(Win32WebViewLastBrowserRelease(), 0);
    EXPECT_FALSE(view->Navigate(u"about:blank")) << "the view answers nothing afterwards";
    view.reset();
}

}  // namespace
}  // namespace qyx
