// The WebView adapter under Wine: the system's WebBrowser control is created in a
// window or its creation is reported as failed, with no dialog of any kind (such as an
// offer to install an HTML engine) and without blocking; a class that does not exist
// fails cleanly; and every reference taken on our site, frame and sink is given back
// once the views are gone (the control's own last Release answers 0). Needs a display.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/adapters.h"
#include "platform/win32/web_view_adapter.h"

namespace qyx {
namespace {

// Each test gets its own COM initialization, parent window and view factory from the fixture,
// which takes them down in reverse order. A test creates views under that window, pumps the
// thread's messages so the control can work and report to an Events sink, then checks what is
// left. The leak checks call free functions that take no view, so a view must be gone, by reset or
// by its parent's destruction, before zero can be expected.
constexpr char16_t kBrowser[] = u"{8856F961-340A-11D0-A96B-00C04FD705A2}";

bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

struct Events : WebViewEvents {
    // The url arrives as a view, so the list stores its own copy, which stays readable after the
    // callback returns.
    void OnNavigateComplete(std::u16string_view url) override { completed.emplace_back(url); }
    void OnNavigateError(std::u16string_view url, int32_t) override { failed.emplace_back(url); }
    int32_t OnGetHostInfo(WebHostInfo& info) override {
        ++hostInfo;
        // OR-ing keeps whatever flags the adapter had already set in info.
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
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to 0 during
    // the wait.
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) {
        MSG m;
        // The queue is emptied before `done` and the time are looked at again, so a slow handler
        // can stretch the wait beyond `ms`.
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
        // A window without a title still adds an empty string, so the list's size counts windows,
        // not titles.
        s->titles.emplace_back(title);
    }
    // TRUE keeps the enumeration going; FALSE would end it at the first window.
    return TRUE;
}
std::vector<std::wstring> OtherWindows(HWND own) {
    WindowScan scan{own, {}};
    EnumWindows(ScanWindow, reinterpret_cast<LPARAM>(&scan));
    return scan.titles;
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
        // The class stays registered between tests, so later calls fail with "already exists". The
        // result is ignored because CreateWindowExW then finds the earlier registration.
        RegisterClassExW(&wc);
        window_ =
            CreateWindowExW(0, L"QyxWebViewTest", L"web view test", WS_POPUP | WS_CLIPCHILDREN, 10,
                            10, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
        ShowWindow(window_, SW_SHOWNA);
        views_ = MakeWin32WebViews();
    }
    // Runs after a skipped SetUp too, hence the null and display checks: CoUninitialize must only
    // pair with a CoInitialize that was reached. The factory goes first, while its window and COM
    // still exist.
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
    // The sink is declared before the view, so it is destroyed after it and the pointer handed
    // over here stays valid for the view's whole life.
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
    // This is judged after Create has returned; it reports a slow creation but cannot interrupt
    // one.
    EXPECT_LT(created, 20000u) << "creation must not block";
    EXPECT_TRUE(OtherWindows(window_).empty()) << "no dialog opened";
    // The view has to go before the count, since a living view keeps its site counted.
    view.reset();
    EXPECT_EQ(Win32WebViewLiveObjects(), 0);
}

TEST_F(WebViewWine, AClassThatDoesNotExistFailsCleanly) {
    Events events;
    // Three different failures: a well-formed id with no class behind it, text that is no id, and
    // a valid class without a parent. The count below shows that none of them left an object
    // behind.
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
    // The views are reset one at a time, with the release result read after each, because a single
    // read at the end could only speak for the second control.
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
    // Cleared so that TearDown does not destroy the same window again.
    window_ = nullptr;
    // The view object is still held here, so the zero shows that the window's destruction alone
    // released the control, not the view's destructor.
    EXPECT_EQ(Win32WebViewLiveObjects(), 0) << "released while its window still existed";
    EXPECT_EQ(Win32WebViewLastBrowserRelease(), 0);
    EXPECT_FALSE(view->Navigate(u"about:blank")) << "the view answers nothing afterwards";
    view.reset();
}

}  // namespace
}  // namespace qyx
