// The WebView adapter on Windows: the system's WebBrowser control, an in-place ActiveX
// object living in a child window of the installer's window. We are its container: a
// client site with an in-place site, a document host handler, a command target (script
// errors) and the ambient properties (one object, so the control finds them all by
// QueryInterface on its site), an in-place frame that keeps the active object for the
// message loop's TranslateAccelerator, and an event sink of its own advised on the
// control's DWebBrowserEvents2 connection point. Placing and showing the view moves and
// shows the child window; the control fills it.
//
// Wine: without an HTML engine installed (the test prefixes disable mshtml), the control
// is created but shows no document, and no navigation ever completes. The kit's engine
// check sees that and the window reads the page itself.
#include "platform/win32/adapters.h"
#include "platform/win32/web_view_adapter.h"

#include <windows.h>

#include <docobj.h>
#include <exdisp.h>
#include <exdispid.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleidl.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace qyx {

namespace {

std::atomic<int> g_liveObjects{0};
std::atomic<long> g_lastBrowserRelease{-1};

constexpr wchar_t kHostClass[] = L"QyxWebViewHost";

// The document host's command group (CGID_DocHostCommandHandler), defined here: the
// header only declares it.
constexpr GUID kDocHostCommandGroup = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// What pages may download, and that the browser shows no boxes of its own (script
// errors, security prompts): the ambient download-control flags.
constexpr LONG kDownloadControl = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS | DLCTL_SILENT;

// The in-place active object of each view's control, by the view's host window, held
// for the message loop (window thread only). The frame sets it; the view clears it.
std::vector<std::pair<HWND, IOleInPlaceActiveObject*>>& ActiveObjects() {
    static std::vector<std::pair<HWND, IOleInPlaceActiveObject*>> objects;
    return objects;
}
void SetActiveObjectOf(HWND host, IOleInPlaceActiveObject* object) {
    auto& objects = ActiveObjects();
    auto it = std::find_if(objects.begin(), objects.end(),
                           [host](const auto& entry) { return entry.first == host; });
    if (object) object->AddRef();
    if (it != objects.end()) {
        it->second->Release();
        if (object)
            it->second = object;
        else
            objects.erase(it);
    } else if (object) {
        objects.emplace_back(host, object);
    }
}

// Whether `a` and `b` are the same COM object (compared by their IUnknown).
bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    bool same = false;
    if (SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
        SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))))
        same = ua == ub;
    if (ua) ua->Release();
    if (ub) ub->Release();
    return same;
}

const VARIANT& Deref(const VARIANT& v) {
    if (V_VT(&v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&v)) return *V_VARIANTREF(&v);
    return v;
}
std::u16string TextOf(const VARIANT& arg) {
    const VARIANT& v = Deref(arg);
    const wchar_t* text = nullptr;
    if (V_VT(&v) == VT_BSTR)
        text = V_BSTR(&v);
    else if (V_VT(&v) == (VT_BSTR | VT_BYREF) && V_BSTRREF(&v))
        text = *V_BSTRREF(&v);
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}
int32_t NumberOf(const VARIANT& arg) {
    const VARIANT& v = Deref(arg);
    if (V_VT(&v) == VT_I4) return V_I4(&v);
    if (V_VT(&v) == (VT_I4 | VT_BYREF) && V_I4REF(&v)) return *V_I4REF(&v);
    return 0;
}
IUnknown* ObjectOf(const VARIANT& arg) {
    const VARIANT& v = Deref(arg);
    if (V_VT(&v) == VT_DISPATCH) return V_DISPATCH(&v);
    if (V_VT(&v) == VT_UNKNOWN) return V_UNKNOWN(&v);
    return nullptr;
}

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
    InPlaceFrame(HWND frame, HWND host) : frame_(frame), host_(host) { ++g_liveObjects; }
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
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
        // Kept for the loop, which offers it the keys while it is active.
        SetActiveObjectOf(host_, object);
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
    HWND host_;
};

// The view's DWebBrowserEvents2 sink, apart from the site (whose IDispatch is the
// ambient properties). A navigation error counts only for the top-level document: the
// event's object must be the view's own browser, not a frame inside the page.
class EventSink : public IDispatch {
  public:
    explicit EventSink(WebViewEvents* events) : events_(events) { ++g_liveObjects; }
    virtual ~EventSink() {
        SetBrowser(nullptr);
        --g_liveObjects;
    }
    void Detach() { events_ = nullptr; }
    // The view's top-level browser (held until the sink is detached from it).
    void SetBrowser(IUnknown* browser) {
        if (browser) browser->AddRef();
        if (browser_) browser_->Release();
        browser_ = browser;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
            *out = static_cast<IDispatch*>(this);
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
            // NavigateError(pDisp, URL, Frame, StatusCode, Cancel).
            if (SameObject(ObjectOf(params->rgvarg[4]), browser_))
                events_->OnNavigateError(TextOf(params->rgvarg[3]), NumberOf(params->rgvarg[1]));
        }
        return S_OK;
    }

  private:
    std::atomic<long> refs_{1};
    WebViewEvents* events_;
    IUnknown* browser_ = nullptr;
};

// Client site, in-place site, document host handler and event sink of one view.
class HostSite : public IOleClientSite,
                 public IOleInPlaceSite,
                 public IDocHostUIHandler,
                 public IOleCommandTarget,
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
        else if (IsEqualIID(riid, IID_IOleCommandTarget))
            *out = static_cast<IOleCommandTarget*>(this);
        else if (IsEqualIID(riid, IID_IDispatch))  // the ambient properties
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
        *frame = new InPlaceFrame(frame_, host_);  // the caller's reference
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

    // IOleCommandTarget: the document asks before it shows a script error.
    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID* group, ULONG count, OLECMD* commands,
                                          OLECMDTEXT*) override {
        if (!group || !IsEqualGUID(*group, kDocHostCommandGroup)) return OLECMDERR_E_UNKNOWNGROUP;
        for (ULONG i = 0; commands && i < count; ++i)
            commands[i].cmdf = commands[i].cmdID == OLECMDID_SHOWSCRIPTERROR
                                   ? OLECMDF_SUPPORTED | OLECMDF_ENABLED
                                   : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD id, DWORD, VARIANT*,
                                   VARIANT* out) override {
        if (!group || !IsEqualGUID(*group, kDocHostCommandGroup)) return OLECMDERR_E_UNKNOWNGROUP;
        if (id != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
        // Handled, no box; the page's scripts go on running.
        if (out) {
            VariantInit(out);
            V_VT(out) = VT_BOOL;
            V_BOOL(out) = VARIANT_TRUE;
        }
        return S_OK;
    }

    // IDispatch: the ambient properties the control asks its site for.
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
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (id == DISPID_AMBIENT_DLCONTROL) {
            if (!result) return E_POINTER;
            VariantInit(result);
            V_VT(result) = VT_I4;
            V_I4(result) = kDownloadControl;
            return S_OK;
        }
        if (id == DISPID_AMBIENT_SILENT) {
            if (!result) return E_POINTER;
            VariantInit(result);
            V_VT(result) = VT_BOOL;
            V_BOOL(result) = VARIANT_TRUE;
            return S_OK;
        }
        // Every other ambient property: the control's own default.
        return DISP_E_MEMBERNOTFOUND;
    }

  private:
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
        SetActiveObjectOf(host_, nullptr);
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
        sink_ = new EventSink(events);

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
        sink_->SetBrowser(browser_.Get());
        // Script errors and other prompts never open a box over the installer.
        browser_->put_Silent(VARIANT_TRUE);
        ComPtr<IConnectionPointContainer> points;
        if (FAILED(object_->QueryInterface(IID_IConnectionPointContainer, points.OutVoid())) ||
            FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, events_.Out())) ||
            FAILED(events_->Advise(static_cast<IDispatch*>(sink_), &cookie_))) {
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

    void SetZoom(int percent) override {
        if (!browser_) return;
        VARIANT in;
        VariantInit(&in);
        V_VT(&in) = VT_I4;
        V_I4(&in) = percent;
        // Refused while no document is loaded; the kit sends it again after each one.
        browser_->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &in, nullptr);
    }

  private:
    void Close() {
        // No more events for the owner, whatever the control still does while closing.
        if (site_) site_->Detach();
        if (sink_) {
            sink_->Detach();
            sink_->SetBrowser(nullptr);  // its hold on the control goes before the control
        }
        if (host_) SetActiveObjectOf(host_, nullptr);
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
        if (sink_) {
            sink_->Release();
            sink_ = nullptr;
        }
        if (oleReady_) {
            OleUninitialize();
            oleReady_ = false;
        }
    }

    bool oleReady_ = false;
    HWND host_ = nullptr;
    HostSite* site_ = nullptr;
    EventSink* sink_ = nullptr;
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

bool Win32WebViewTranslateAccelerator(tagMSG* msg) {
    if (!msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
    // Copied: an object may leave the list while it handles the key.
    const auto objects = ActiveObjects();
    for (const auto& [host, object] : objects)
        if (msg->hwnd == host || IsChild(host, msg->hwnd))
            return object->TranslateAccelerator(msg) == S_OK;
    return false;
}

IUnknown* Win32WebViewTestSite(WebViewEvents* events) {
    return static_cast<IOleClientSite*>(new HostSite(nullptr, nullptr, events));
}

IUnknown* Win32WebViewTestSink(WebViewEvents* events, IUnknown* browser) {
    auto* sink = new EventSink(events);
    sink->SetBrowser(browser);
    return sink;
}

int Win32WebViewLiveObjects() {
    return g_liveObjects.load();
}

long Win32WebViewLastBrowserRelease() {
    return g_lastBrowserRelease.load();
}

}  // namespace qyx
