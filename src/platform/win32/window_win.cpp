// The win32 window host: a borderless top-level window of the kit's class that shows
// the kit's BGRA frame with StretchDIBits, turns the non-client hit test into a client
// point for the kit, tracks mouse leave, runs SetTimer timers and the message loop,
// and posts messages for other threads. The process is per-monitor DPI aware (its
// manifest): the window reports its DPI and passes WM_DPICHANGED on to the kit.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string>

#include "base/text.h"
#include "platform/win32/system_functions_win.h"
#include "platform/win32/web_view_adapter.h"
#include "platform/window_host.h"

namespace qyx {

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;
constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED, missing from older headers

// DPI functions of Windows 10 (1607) that older systems lack: looked up in user32
// (already loaded by every GUI process) rather than imported.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

template <typename Fn>
Fn User32Function(const char* name) {
    return SystemFunction<Fn>(L"user32.dll", name);
}

// The DPI of a window: its monitor's where the system knows it, else the screen's.
int WindowDpi(HWND hwnd) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (hwnd && getDpiForWindow) {
        if (UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    }
    int dpi = 0;
    if (HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

// A system metric at a DPI (icon sizes).
int MetricForDpi(int index, int dpi) {
    static const auto forDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    if (forDpi) return forDpi(index, static_cast<UINT>(dpi));
    return MulDiv(GetSystemMetrics(index), dpi, WindowDpi(nullptr));
}

class Win32WindowHost : public WindowHost {
  public:
    ~Win32WindowHost() override { Destroy(); }

    bool Create(WindowHostClient* client, std::u16string_view className, std::u16string_view title,
                int clientWidth, int clientHeight) override {
        if (!client || hwnd_) return false;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        std::u16string cls(className);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        if (!GetClassInfoExW(instance, W(cls), &wc)) {
            wc = {};
            wc.cbSize = sizeof(wc);
            // No CS_DBLCLKS: a fast second click is two clicks, as the kit expects.
            wc.style = 0;
            wc.lpfnWndProc = &Win32WindowHost::Proc;
            wc.hInstance = instance;
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = W(cls);
            if (!RegisterClassExW(&wc)) return false;
        }
        client_ = client;
        RECT r{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
        std::u16string t(title);
        HWND hwnd =
            CreateWindowExW(kExStyle, W(cls), W(t), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, this);
        if (!hwnd) {
            // A refused WM_CREATE destroyed the window again: no handle is left.
            client_ = nullptr;
            hwnd_ = nullptr;
            return false;
        }
        return true;
    }

    void Destroy() override {
        if (HWND h = hwnd_.load()) DestroyWindow(h);
    }
    bool IsCreated() const override { return hwnd_.load() != nullptr; }
    void Show(bool show) override {
        if (HWND h = hwnd_.load()) ShowWindow(h, show ? SW_SHOW : SW_HIDE);
    }
    bool IsVisible() const override {
        HWND h = hwnd_.load();
        return h && IsWindowVisible(h);
    }
    void Minimize() override {
        if (HWND h = hwnd_.load()) ShowWindow(h, SW_MINIMIZE);
    }
    void SetTitle(std::u16string_view title) override {
        std::u16string t(title);
        if (HWND h = hwnd_.load()) SetWindowTextW(h, W(t));
    }
    bool SetIconResource(int id) override {
        HWND h = hwnd_.load();
        if (!h) return false;
        iconId_ = id;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        // Sizes for the window's DPI; LR_SHARED: the system owns resource icons.
        const int dpi = WindowDpi(h);
        auto big = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                 MetricForDpi(SM_CXICON, dpi),
                                                 MetricForDpi(SM_CYICON, dpi), LR_SHARED));
        auto small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                   MetricForDpi(SM_CXSMICON, dpi),
                                                   MetricForDpi(SM_CYSMICON, dpi), LR_SHARED));
        if (!big && !small) return false;
        if (big) SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        if (small) SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        return true;
    }
    void SetClientSize(int width, int height) override {
        HWND h = hwnd_.load();
        if (!h) return;
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
        SetWindowPos(h, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HostRect GetWindowRect() const override {
        RECT r{};
        if (HWND h = hwnd_.load()) ::GetWindowRect(h, &r);
        return {r.left, r.top, r.right, r.bottom};
    }
    void MoveTo(int x, int y) override {
        if (HWND h = hwnd_.load())
            SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void Center() override {
        HWND h = hwnd_.load();
        if (!h) return;
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        RECT r{};
        ::GetWindowRect(h, &r);
        int x = work.left + ((work.right - work.left) - (r.right - r.left)) / 2;
        int y = work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2;
        MoveTo(x < work.left ? work.left : x, y < work.top ? work.top : y);
    }
    void Invalidate() override {
        if (HWND h = hwnd_.load()) InvalidateRect(h, nullptr, FALSE);
    }
    void Update() override {
        if (HWND h = hwnd_.load()) UpdateWindow(h);
    }
    bool SetTimer(uint32_t id, uint32_t elapseMs) override {
        HWND h = hwnd_.load();
        return h && ::SetTimer(h, id, elapseMs, nullptr) != 0;
    }
    void KillTimer(uint32_t id) override {
        if (HWND h = hwnd_.load()) ::KillTimer(h, id);
    }
    bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        HWND h = hwnd_.load();
        return h && PostMessageW(h, msg, wParam, lParam);
    }
    int RunMessageLoop() override {
        MSG m;
        while (true) {
            BOOL got = GetMessageW(&m, nullptr, 0, 0);
            if (got == 0) return static_cast<int>(m.wParam);
            if (got == -1) return -1;
            // Keys meant for an embedded browser go to it first (its Tab, arrows,
            // shortcuts); what it uses is not dispatched again.
            if (Win32WebViewTranslateAccelerator(&m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void Quit(int code) override { PostQuitMessage(code); }
    void SetCapture(bool capture) override {
        HWND h = hwnd_.load();
        if (!h) return;
        if (capture)
            ::SetCapture(h);
        else if (GetCapture() == h)
            ReleaseCapture();
    }
    void* NativeHandle() const override { return hwnd_.load(); }
    bool IsKeyDown(uint32_t virtualKey) const override {
        return (GetKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0;
    }
    int GetDpi() const override { return WindowDpi(hwnd_.load()); }
    void SetWindowRect(const HostRect& rect) override {
        // One SetWindowPos: moving and sizing apart would show the window once in
        // between and lay it out twice.
        if (HWND h = hwnd_.load())
            SetWindowPos(h, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HostRect GetWorkArea() const override {
        RECT work{};
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        HMONITOR monitor = MonitorFromWindow(hwnd_.load(), MONITOR_DEFAULTTONEAREST);
        if (monitor && GetMonitorInfoW(monitor, &info))
            work = info.rcWork;
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return {work.left, work.top, work.right, work.bottom};
    }
    void SetCursor(HostCursor cursor) override {
        if (cursor == cursor_) return;
        cursor_ = cursor;
        // At once when the pointer is over the window; WM_SETCURSOR keeps it there.
        POINT p{};
        HWND h = hwnd_.load();
        if (h && GetCursorPos(&p) && WindowFromPoint(p) == h) ::SetCursor(CursorHandle());
    }
    void TakeFocus() override {
        HWND h = hwnd_.load();
        if (h && GetFocus() != h) ::SetFocus(h);
    }
    bool SetClipboardText(std::u16string_view text) override {
        HWND h = hwnd_.load();
        if (!h || !OpenClipboard(h)) return false;
        bool ok = false;
        if (EmptyClipboard()) {
            const size_t bytes = (text.size() + 1) * sizeof(char16_t);
            if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                if (auto* dst = static_cast<char16_t*>(GlobalLock(mem))) {
                    std::copy(text.begin(), text.end(), dst);
                    dst[text.size()] = 0;
                    GlobalUnlock(mem);
                    // The clipboard owns the memory once it is set.
                    ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
                }
                if (!ok) GlobalFree(mem);
            }
        }
        CloseClipboard();
        return ok;
    }
    std::optional<std::u16string> GetClipboardText() const override {
        HWND h = hwnd_.load();
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(h)) return std::nullopt;
        std::optional<std::u16string> text;
        if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* src = static_cast<const char16_t*>(GlobalLock(mem))) {
                // Bounded by the block's size: a text without its terminator ends there.
                const size_t max = GlobalSize(mem) / sizeof(char16_t);
                size_t n = 0;
                while (n < max && src[n]) ++n;
                text.emplace(src, n);
                GlobalUnlock(mem);
            }
        }
        CloseClipboard();
        return text;
    }

  private:
    HCURSOR CursorHandle() const {
        return LoadCursorW(nullptr, cursor_ == HostCursor::IBeam ? IDC_IBEAM : IDC_ARROW);
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        Win32WindowHost* self;
        if (msg == WM_NCCREATE) {
            self = static_cast<Win32WindowHost*>(
                reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->hwnd_ = hwnd;
        } else {
            self = reinterpret_cast<Win32WindowHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!self || !self->client_) {
            // Without a client (creation refused) the handle still ends here.
            if (self && msg == WM_NCDESTROY) self->hwnd_ = nullptr;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        return self->Handle(hwnd, msg, wParam, lParam);
    }

    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        bool handled = false;
        switch (msg) {
            case WM_ERASEBKGND:
                return 1;
            case WM_CREATE: {
                LRESULT r = client_->OnHostMessage(msg, wParam, lParam, handled);
                // A refused creation never existed for the client: no final message.
                if (handled && r == -1) client_ = nullptr;
                return handled ? r : 0;
            }
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                FrameView f = client_->OnHostPaint();
                if (f.pixels && f.width > 0 && f.height > 0) {
                    BITMAPINFO bi{};
                    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
                    bi.bmiHeader.biWidth = f.width;
                    bi.bmiHeader.biHeight = -f.height;  // top-down rows
                    bi.bmiHeader.biPlanes = 1;
                    bi.bmiHeader.biBitCount = 32;
                    bi.bmiHeader.biCompression = BI_RGB;
                    StretchDIBits(dc, 0, 0, f.width, f.height, 0, 0, f.width, f.height, f.pixels,
                                  &bi, DIB_RGB_COLORS, SRCCOPY);
                }
                EndPaint(hwnd, &ps);
                return 0;
            }
            case WM_NCHITTEST: {
                // The kit answers for client points on every host.
                POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                ScreenToClient(hwnd, &p);
                LRESULT r = client_->OnHostMessage(msg, wParam, PackPoint(p.x, p.y), handled);
                return handled ? r : DefWindowProcW(hwnd, msg, wParam, lParam);
            }
            case WM_MOUSEMOVE:
                if (!tracking_) {
                    TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, hwnd, 0};
                    tracking_ = TrackMouseEvent(&t) != FALSE;
                }
                break;
            case WM_MOUSELEAVE:
                tracking_ = false;
                break;
            case WM_SETCURSOR:
                // Over the client area the kit's shape (an I-beam over an edit box).
                if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
                    ::SetCursor(CursorHandle());
                    return TRUE;
                }
                break;
            case kWmDpiChanged: {
                // The kit lays out anew and takes the suggested rectangle; the icons
                // follow the new size.
                const RECT* r = reinterpret_cast<const RECT*>(lParam);
                HostRect suggested{r->left, r->top, r->right, r->bottom};
                LRESULT result = client_->OnHostMessage(
                    msg, wParam, reinterpret_cast<intptr_t>(&suggested), handled);
                if (iconId_) SetIconResource(iconId_);
                return handled ? result : DefWindowProcW(hwnd, msg, wParam, lParam);
            }
            case WM_NCDESTROY: {
                WindowHostClient* client = client_;
                client_ = nullptr;
                hwnd_ = nullptr;
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                client->OnHostMessage(msg, wParam, lParam, handled);  // may delete the client
                return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
            default:
                break;
        }
        LRESULT r = client_->OnHostMessage(msg, wParam, lParam, handled);
        if (handled) return r;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    WindowHostClient* client_ = nullptr;
    std::atomic<HWND> hwnd_{nullptr};
    bool tracking_ = false;
    int iconId_ = 0;
    HostCursor cursor_ = HostCursor::Arrow;
};

}  // namespace

std::unique_ptr<WindowHost> CreateNativeWindowHost() {
    return std::make_unique<Win32WindowHost>();
}

}  // namespace qyx
