// WebView port: a browser embedded in a rectangle of the installer's window. A view is
// made hidden, then placed, shown or hidden, navigated and refreshed by the kit's
// browser control; its events (navigation complete with the final address, navigation
// error) and the questions it asks its host (host information, the context menu) come
// back on the window's thread through WebViewEvents. Values use the Win32 numbering.
// Adapters: platform/win32/web_view_win.cpp (the system's WebBrowser control);
// tests use tests/support/fakes/fake_web_view.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/window_host.h"

namespace qyx {

// Host-information flags (DOCHOSTUIFLAG_*).
namespace dochost {
inline constexpr uint32_t kDialog = 0x00000001;
inline constexpr uint32_t kDisableHelpMenu = 0x00000002;
inline constexpr uint32_t kNo3dBorder = 0x00000004;
inline constexpr uint32_t kScrollNo = 0x00000008;
inline constexpr uint32_t kTheme = 0x00040000;
inline constexpr uint32_t kNoTheme = 0x00080000;
inline constexpr uint32_t kNo3dOuterBorder = 0x00200000;
}  // namespace dochost

// Answers of the host callbacks (HRESULT values).
inline constexpr int32_t kWebOk = 0;                                       // S_OK
inline constexpr int32_t kWebFalse = 1;                                    // S_FALSE
inline constexpr int32_t kWebNotImpl = static_cast<int32_t>(0x80004001u);  // E_NOTIMPL

// The fields of DOCHOSTUIINFO a host fills in (the two style sheets stay empty).
struct WebHostInfo {
    uint32_t size = 20;  // cbSize as the host reports it
    uint32_t flags = 0;
    uint32_t doubleClick = 0;  // DOCHOSTUIDBLCLK_DEFAULT
};

// Implemented by the kit's browser control; called on the window's thread only.
class WebViewEvents {
  public:
    virtual ~WebViewEvents() = default;
    // A navigation ended with a document at `url` (the final address after redirects).
    virtual void OnNavigateComplete(std::u16string_view url) = 0;
    // A navigation to `url` failed with `status` (an HTTP status or an error code).
    virtual void OnNavigateError(std::u16string_view url, int32_t status) = 0;
    // The browser asks how to host its documents; the answer is returned as the
    // callback's result (kWebOk, or kWebNotImpl for the browser's defaults).
    virtual int32_t OnGetHostInfo(WebHostInfo& info) = 0;
    // A context menu is about to open: kWebOk suppresses it, kWebFalse lets the
    // browser show its own.
    virtual int32_t OnShowContextMenu() = 0;
};

class WebView {
  public:
    virtual ~WebView() = default;
    // Rectangle in the parent window's client coordinates.
    virtual void SetRect(const HostRect& rect) = 0;
    virtual void Show(bool show) = 0;
    // Navigates to `url` with no further arguments; false when the browser refused.
    virtual bool Navigate(std::u16string_view url) = 0;
    // Reloads the current page; false when the browser refused.
    virtual bool Refresh() = 0;
    // The page's zoom in percent: the window's scale (150 at 144 dpi), so pages grow with
    // the rest of the window. Applies to the current document; the kit sends it again
    // after each one arrives.
    virtual void SetZoom(int /*percent*/) {}
};

class WebViews {
  public:
    virtual ~WebViews() = default;
    // Makes a hidden browser of the class `classId` ("{8856F961-...}") inside `parent`
    // (the native window handle; null on hosts without one) at `rect`. Nothing when no
    // browser can be made; the caller then shows the page some other way. `events`
    // must outlive the view.
    virtual std::unique_ptr<WebView> Create(void* parent, std::u16string_view classId,
                                            const HostRect& rect, WebViewEvents* events) = 0;
};

}  // namespace qyx
