// The win32 accessibility adapter: one IAccessible for the window's client area whose
// children are simple elements (child ids) answered from the kit's AccessibleSource,
// handed out on WM_GETOBJECT with LresultFromObject; changes go out with NotifyWinEvent.
// oleacc is delay-loaded: LresultFromObject and CreateStdAccessibleObject are its only
// functions used here. Every call arrives on the window's thread (cross-process calls
// through its message loop); once the window is gone the object answers
// RPC_E_DISCONNECTED and no longer touches the source.
#include <windows.h>

#include <oleacc.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "platform/accessibility.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

// Turns accessibility questions about one window into calls on an AccessibleSource.
// Win32Accessibility::Attach builds a Win32AccessibleWindow, which owns one reference to a
// ClientAccessible and hands that object out through AnswerObjectRequest. Queries about a child id
// pass through Lookup, which checks that the source is still there and fetches the item; the
// method then returns one part of it. When the window wrapper is destroyed, it clears source_
// before dropping its reference, so an object that clients still hold outlives the window and
// answers kGone.
constexpr HRESULT kGone = RPC_E_DISCONNECTED;

// An empty text gives S_FALSE with a null BSTR, which tells the client that the element has no
// such property. On S_OK the caller owns the BSTR and frees it.
HRESULT PutText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (text.empty()) return S_FALSE;
    *out = SysAllocStringLen(W(text), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Writes without clearing the VARIANT, so the callers run VariantInit first. VT_I4 owns no memory,
// so nothing has to be freed later. It carries child ids as well as role and state values.
void PutId(VARIANT* out, LONG id) {
    out->vt = VT_I4;
    out->lVal = id;
}

// Reference-counted, so it can live longer than the window wrapper that made it. source_ is
// borrowed, and a null source_ is the mark of the disconnected state that the methods test.
class ClientAccessible final : public IAccessible {
  public:
    ClientAccessible(HWND hwnd, AccessibleSource* source) : hwnd_(hwnd), source_(source) {}

    // The window is going: later calls fail, and remote holders lose their stubs.
    void Disconnect() {
        // Cleared first, so a call that gets in during or after the disconnect finds no source.
        // CoDisconnectObject cuts remote clients only; a holder inside this process keeps a direct
        // pointer and is stopped by the null source_ alone.
        source_ = nullptr;
        CoDisconnectObject(this, 0);
    }

    // IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three ids. This also keeps COM's identity rule: asking for IUnknown gives the same
        // address each time.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: readers use the vtable; the interface's type library marshals it.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!source_) return kGone;
        // The parent of the client area is the system's standard object for the window as a whole,
        // so a client walking up leaves this adapter and continues in the system's tree.
        return CreateStdAccessibleObject(hwnd_, OBJID_WINDOW, IID_IDispatch,
                                         reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (!source_) return kGone;
        *count = source_->ItemCount();
        return S_OK;
    }
    // S_FALSE with a null pointer means that the id is valid but has to be queried through this
    // object. For example, id 2 gives S_FALSE if the source has that item and E_INVALIDARG if it
    // does not.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        // The controls are simple elements: no object of their own.
        return id == CHILDID_SELF ? E_INVALIDARG : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        return PutText(item.name, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        return PutText(item.value, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return NoText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        VariantInit(role);
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        PutId(role, static_cast<LONG>(item.role));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_POINTER;
        VariantInit(state);
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        // Starts from the source's bits and corrects only the focus bit, so that the answer agrees
        // with get_accFocus.
        uint32_t bits = item.state;
        // The kit's focus is the keyboard's only while the window has it.
        const bool windowFocused = GetFocus() == hwnd_;
        if (!windowFocused) bits &= ~accstate::kFocused;
        // FocusedItem() of 0 is the window's own id, CHILDID_SELF, so the window itself reports
        // the focus. With FocusedItem() at 3 nothing is added here, and get_accFocus answers 3.
        if (id == CHILDID_SELF && windowFocused && source_->FocusedItem() == 0)
            bits |= accstate::kFocused;
        PutId(state, static_cast<LONG>(bits));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
        return NoText(child, text);
    }
    // The topic pointer is optional and is zeroed when given; the file pointer is required, which
    // NoText checks.
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        if (topic) *topic = 0;
        return NoText(child, file);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        return NoText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        if (!source_) return kGone;
        // The focus is in another window: S_FALSE goes out with the VARIANT left empty, which
        // differs from id 0, the window itself being focused.
        if (GetFocus() != hwnd_) return S_FALSE;
        PutId(focus, source_->FocusedItem());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        // Selection is not offered, so a live window answers with an empty VARIANT.
        return source_ ? S_FALSE : kGone;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        if (!action) return E_POINTER;
        *action = nullptr;
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        return PutText(item.defaultAction, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        // Compared as a whole value, not as a mask: SELFLAG_TAKEFOCUS combined with a selection
        // flag is refused too.
        if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
        if (id == CHILDID_SELF) {
            ::SetFocus(hwnd_);
            // SetFocus returns the window that had the focus before, and that may be null even on
            // success, so the outcome is read back instead.
            return GetFocus() == hwnd_ ? S_OK : S_FALSE;
        }
        return source_->TakeFocus(id) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        // Item rectangles are in client coordinates while clients expect screen ones. Only the
        // corner is converted, as the size stays the same: with the client area at (100, 200), an
        // item at (10, 20) is reported at (110, 220).
        POINT origin{item.rect.left, item.rect.top};
        ClientToScreen(hwnd_, &origin);
        *left = origin.x;
        *top = origin.y;
        *width = item.rect.Width();
        *height = item.rect.Height();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        VariantInit(end);
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(start, item, id); FAILED(hr)) return hr;
        const LONG count = source_->ItemCount();
        // 0 stands for "no neighbour" and is turned into S_FALSE by the range check below. With 3
        // items, NEXT from 3 gives 4 and PREVIOUS from 1 gives 0, and both end there. With no
        // items, FIRSTCHILD gives 1 and LASTCHILD 0, which fail the same check.
        LONG to = 0;
        switch (direction) {
            case NAVDIR_FIRSTCHILD:
            case NAVDIR_LASTCHILD:
                if (id != CHILDID_SELF) return E_INVALIDARG;  // simple elements
                to = direction == NAVDIR_FIRSTCHILD ? 1 : count;
                break;
            case NAVDIR_NEXT:
                to = id == CHILDID_SELF ? 0 : id + 1;
                break;
            case NAVDIR_PREVIOUS:
                to = id == CHILDID_SELF ? 0 : id - 1;
                break;
            case NAVDIR_UP:
            case NAVDIR_DOWN:
            case NAVDIR_LEFT:
            case NAVDIR_RIGHT:
                // Directions by position are valid requests without an answer here, unlike an
                // unknown direction, which is an error.
                return S_FALSE;
            default:
                return E_INVALIDARG;
        }
        if (to < 1 || to > count) return S_FALSE;
        PutId(end, to);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        VariantInit(hit);
        if (!source_) return kGone;
        POINT p{x, y};
        ScreenToClient(hwnd_, &p);
        RECT client{};
        GetClientRect(hwnd_, &client);
        // The point must be in client coordinates by now. PtInRect leaves out the right and bottom
        // edges, so in an area 100 wide x = 99 is inside and x = 100 is not.
        if (!PtInRect(&client, p)) return S_FALSE;
        PutId(hit, source_->ItemAt(p.x, p.y));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        // The window itself has no default action, and a refusal by the source gets the same code.
        if (id == CHILDID_SELF) return DISP_E_MEMBERNOTFOUND;
        return source_->DoDefaultAction(id) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  private:
    // Private, so the object cannot be put on the stack or deleted from outside; Release is the
    // way it ends.
    ~ClientAccessible() = default;

    // The item a VARIANT names (VT_I4: 0 the window, 1.. the controls).
    HRESULT Lookup(const VARIANT& child, AccessibleItem& item, LONG& id) const {
        // Checked before anything else, so a method whose Lookup succeeded can use source_ without
        // testing it again.
        if (!source_) return kGone;
        if (child.vt != VT_I4) return E_INVALIDARG;
        id = child.lVal;
        if (id == CHILDID_SELF) {
            item = source_->Window();
            return S_OK;
        }
        // The upper and lower bounds are left to the source: an id it does not know, negative ones
        // included, has to come back as false. The callers use id and item only after success.
        return source_->Item(static_cast<int>(id), item) ? S_OK : E_INVALIDARG;
    }
    // Shared by the text properties that no element has. The child is still looked up, so a bad id
    // or a closed window gives an error rather than S_FALSE.
    HRESULT NoText(const VARIANT& child, BSTR* text) const {
        if (!text) return E_POINTER;
        *text = nullptr;
        AccessibleItem item;
        LONG id = 0;
        if (HRESULT hr = Lookup(child, item, id); FAILED(hr)) return hr;
        return S_FALSE;
    }

    // Starts at 1 for the creator, which must call Release once and needs no AddRef.
    LONG refs_ = 1;
    HWND hwnd_;
    AccessibleSource* source_;
};

class Win32AccessibleWindow : public AccessibleWindow {
  public:
    Win32AccessibleWindow(HWND hwnd, AccessibleSource& source)
        : hwnd_(hwnd), client_(new ClientAccessible(hwnd, &source)) {}
    ~Win32AccessibleWindow() override {
        // Disconnect has to come before Release, since Release deletes the object when no client
        // holds it.
        client_->Disconnect();
        client_->Release();
    }
    // A copy would release the same single reference a second time.
    Win32AccessibleWindow(const Win32AccessibleWindow&) = delete;
    Win32AccessibleWindow& operator=(const Win32AccessibleWindow&) = delete;

    // Writes result only when it returns true. Both ids are compared as 32-bit values because
    // OBJID_CLIENT is negative: its sign extension in a 64-bit lParam could otherwise make equal
    // ids differ.
    bool AnswerObjectRequest(uintptr_t wParam, intptr_t lParam, intptr_t& result) override {
        // Only the client area is ours; the frame and the rest stay the system's.
        if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT)) return false;
        // LresultFromObject takes the references it needs for the client, so the one in client_
        // still belongs to this class. A negative value is a failed HRESULT.
        const LRESULT r = LresultFromObject(__uuidof(IAccessible), wParam, client_);
        if (r < 0) return false;
        result = r;
        return true;
    }
    void Raise(AccessibleEvent event, int childId) override {
        // Names the same window, object id and child id that a client then uses to ask back, which
        // leads it to AnswerObjectRequest. The event is cast unchanged, so the enum's values have
        // to be the system's event numbers.
        NotifyWinEvent(static_cast<DWORD>(event), hwnd_, OBJID_CLIENT, childId);
    }

  private:
    HWND hwnd_;
    ClientAccessible* client_;  // one reference, released with the window
};

class Win32Accessibility : public Accessibility {
  public:
    // The source is kept as a plain pointer, so it must live at least as long as the returned
    // object. A null window gives a null result, which the caller has to check.
    std::unique_ptr<AccessibleWindow> Attach(void* window, AccessibleSource& source) override {
        if (!window) return nullptr;
        return std::make_unique<Win32AccessibleWindow>(static_cast<HWND>(window), source);
    }
};

}  // namespace

std::unique_ptr<Accessibility> MakeWin32Accessibility() {
    return std::make_unique<Win32Accessibility>();
}

}  // namespace qyx
