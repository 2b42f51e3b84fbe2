// The WebView adapter on Windows: the system's WebBrowser control, an in-place ActiveX
// object living in a child window of the installer's window. We are its container: a
// client site with an in-place site and a document host handler (one object, so the
// control finds them all by QueryInterface on its site), an in-place frame, and an
// event sink advised on the control's DWebBrowserEvents2 connection point. Placing and
// showing the view moves and shows the child window; the control fills it.
//
// Wine: without an HTML engine installed (the test prefixes disable mshtml), the control
// is created but shows no document, and no navigation ever completes. The kit's engine
// check sees that and the window reads the page itself.
#include "platform/win32/adapters.h"
#include "platform/win32/web_view_adapter.h"

#include <windows.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleidl.h>

#include <atomic>
#include <string>

namespace qyx {

namespace {

std::atomic<int> g_liveObjects{0};
std::atomic<long> g_lastBrowserRelease{-1};

constexpr wchar_t kHostClass[] = L"QyxWebViewHost";

// A COM pointer that releases what it holds.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Releases and returns what the last Release answered (-1 when empty).
    long Reset() {
        long left = -1;
        if (p_) left = static_cast<long>(p_->Release());
        p_ = nullptr;
        return left;
    }

  private:
    T* p_ = nullptr;
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool RegisterHostClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = kHostClass;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// The in-place frame the control asks for in GetWindowContext: the installer's
// top-level window, with no menus, tool space or status bar to offer.
class InPlaceFrame : public IOleInPlaceFrame {
  public:
    explicit InPlaceFrame(HWND frame) : frame_(frame) { ++g_liveObjects; }
    virtual ~InPlaceFrame() { --g_liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleWindow) ||
            IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame)) {
            *out = static_cast<IOleInPlaceFrame*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = frame_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    // IOleInPlaceUIWindow
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
        return INPLACE_E_NOTOOLSPACE;
    }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
        return S_OK;
    }
    // IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  private:
    std::atomic<long> refs_{1};
    HWND frame_;
};

// Client site, in-place site, document host handler and event sink of one view.
class HostSite : public IOleClientSite,
                 public IOleInPlaceSite,
                 public IDocHostUIHandler,
                 public IDispatch {
  public:
    HostSite(HWND host, HWND frame, WebViewEvents* events)
        : host_(host), frame_(frame), events_(events) {
        ++g_liveObjects;
    }
    virtual ~HostSite() { --g_liveObjects; }

    // After this the site answers nothing more to the view's owner.
    void Detach() { events_ = nullptr; }
    void SetObject(IOleInPlaceObject* object) { inPlace_ = object; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(riid, IID_IDocHostUIHandler))
            *out = static_cast<IDocHostUIHandler*>(this);
        else if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID_DWebBrowserEvents2))
            *out = static_cast<IDispatch*>(this);
        else
            *out = nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = host_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               LPRECT pos, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
        *frame = new InPlaceFrame(frame_);  // the caller's reference
        *doc = nullptr;
        GetClientRect(host_, pos);
        *clip = *pos;
        info->fMDIApp = FALSE;
        info->hwndFrame = frame_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT rect) override {
        if (inPlace_ && rect) inPlace_->SetObjectRects(rect, rect);
        return S_OK;
    }

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        return events_ ? static_cast<HRESULT>(events_->OnShowContextMenu()) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info) return E_POINTER;
        if (!events_) return E_NOTIMPL;
        WebHostInfo answer{info->cbSize, info->dwFlags, info->dwDoubleClick};
        const HRESULT hr = static_cast<HRESULT>(events_->OnGetHostInfo(answer));
        if (hr == S_OK) {
            info->cbSize = answer.size;
            info->dwFlags = answer.flags;
            info->dwDoubleClick = answer.doubleClick;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                     IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
        return S_OK;  // we have no menus or tool bars for the document to replace
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }

    // IDispatch: the DWebBrowserEvents2 sink
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        if (!events_ || !params) return S_OK;
        // Arguments arrive last first.
        if (id == DISPID_NAVIGATECOMPLETE2 && params->cArgs >= 2) {
            events_->OnNavigateComplete(TextOf(params->rgvarg[0]));
        } else if (id == DISPID_NAVIGATEERROR && params->cArgs >= 5) {
            events_->OnNavigateError(TextOf(params->rgvarg[3]), NumberOf(params->rgvarg[1]));
        }
        return S_OK;
    }

  private:
    static const VARIANT& Deref(const VARIANT& v) {
        if (V_VT(&v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&v)) return *V_VARIANTREF(&v);
        return v;
    }
    static std::u16string TextOf(const VARIANT& arg) {
        const VARIANT& v = Deref(arg);
        const wchar_t* text = nullptr;
        if (V_VT(&v) == VT_BSTR)
            text = V_BSTR(&v);
        else if (V_VT(&v) == (VT_BSTR | VT_BYREF) && V_BSTRREF(&v))
            text = *V_BSTRREF(&v);
        return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
    }
    static int32_t NumberOf(const VARIANT& arg) {
        const VARIANT& v = Deref(arg);
        if (V_VT(&v) == VT_I4) return V_I4(&v);
        if (V_VT(&v) == (VT_I4 | VT_BYREF) && V_I4REF(&v)) return *V_I4REF(&v);
        return 0;
    }

    std::atomic<long> refs_{1};
    HWND host_;
    HWND frame_;
    WebViewEvents* events_;
    IOleInPlaceObject* inPlace_ = nullptr;  // not held: the view owns it
};

class Win32WebView : public WebView {
  public:
    ~Win32WebView() override { Close(); }

    // The installer's window is being destroyed, and with it our child window: the
    // control is let go now, while its own window still exists.
    void HostDestroyed() {
        host_ = nullptr;
        Close();
    }

    bool Open(HWND parent, std::u16string_view classId, const HostRect& rect,
              WebViewEvents* events) {
        oleReady_ = SUCCEEDED(OleInitialize(nullptr));
        CLSID clsid;
        std::wstring id(classId.begin(), classId.end());
        if (!parent || !RegisterHostClass() || FAILED(CLSIDFromString(id.data(), &clsid)))
            return false;
        host_ = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                rect.left, rect.top, rect.Width(), rect.Height(), parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        if (!host_) return false;
        SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        HWND frame = GetAncestor(parent, GA_ROOT);
        site_ = new HostSite(host_, frame ? frame : parent, events);

        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    object_.OutVoid())))
            return false;
        if (FAILED(object_->SetClientSite(static_cast<IOleClientSite*>(site_)))) return false;
        RECT area{0, 0, rect.Width(), rect.Height()};
        if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                   static_cast<IOleClientSite*>(site_), 0, host_, &area)))
            return false;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace_.OutVoid())))
            site_->SetObject(inPlace_.Get());
        if (FAILED(object_->QueryInterface(IID_IWebBrowser2, browser_.OutVoid()))) return false;
        ComPtr<IConnectionPointContainer> points;
        if (FAILED(object_->QueryInterface(IID_IConnectionPointContainer, points.OutVoid())) ||
            FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, events_.Out())) ||
            FAILED(events_->Advise(static_cast<IDispatch*>(site_), &cookie_))) {
            events_.Reset();
            cookie_ = 0;
            return false;
        }
        return true;
    }

    void SetRect(const HostRect& rect) override {
        if (!host_) return;
        MoveWindow(host_, rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
        RECT area{0, 0, rect.Width(), rect.Height()};
        if (inPlace_) inPlace_->SetObjectRects(&area, &area);
    }

    void Show(bool show) override {
        if (host_) ShowWindow(host_, show ? SW_SHOWNA : SW_HIDE);
    }

    bool Navigate(std::u16string_view url) override {
        if (!browser_) return false;
        VARIANT address;
        VariantInit(&address);
        std::wstring text(url.begin(), url.end());
        V_VT(&address) = VT_BSTR;
        V_BSTR(&address) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!V_BSTR(&address)) return false;
        const HRESULT hr = browser_->Navigate2(&address, nullptr, nullptr, nullptr, nullptr);
        VariantClear(&address);
        return SUCCEEDED(hr);
    }

    bool Refresh() override { return browser_ && SUCCEEDED(browser_->Refresh()); }

  private:
    void Close() {
        // No more events for the owner, whatever the control still does while closing.
        if (site_) site_->Detach();
        if (events_) {
            events_->Unadvise(cookie_);
            events_.Reset();
        }
        if (inPlace_) inPlace_->InPlaceDeactivate();
        if (site_) site_->SetObject(nullptr);
        inPlace_.Reset();
        browser_.Reset();
        if (object_) {
            object_->Close(OLECLOSE_NOSAVE);
            object_->SetClientSite(nullptr);
            g_lastBrowserRelease.store(object_.Reset());
        }
        if (host_) {
            SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
            DestroyWindow(host_);
            host_ = nullptr;
        }
        if (site_) {
            site_->Release();
            site_ = nullptr;
        }
        if (oleReady_) {
            OleUninitialize();
            oleReady_ = false;
        }
    }

    bool oleReady_ = false;
    HWND host_ = nullptr;
    HostSite* site_ = nullptr;
    ComPtr<IOleObject> object_;
    ComPtr<IOleInPlaceObject> inPlace_;
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IConnectionPoint> events_;
    DWORD cookie_ = 0;
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        auto* view = reinterpret_cast<Win32WebView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (view) view->HostDestroyed();
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Win32WebViews : public WebViews {
  public:
    std::unique_ptr<WebView> Create(void* parent, std::u16string_view classId, const HostRect& rect,
                                    WebViewEvents* events) override {
        auto view = std::make_unique<Win32WebView>();
        if (!events || !view->Open(static_cast<HWND>(parent), classId, rect, events))
            return nullptr;
        return view;
    }
};

}  // namespace

std::unique_ptr<WebViews> MakeWin32WebViews() {
    return std::make_unique<Win32WebViews>();
}

int Win32WebViewLiveObjects() {
    return g_liveObjects.load();
}

long Win32WebViewLastBrowserRelease() {
    return g_lastBrowserRelease.load();
}

}  // namespace qyx
