// The accessibility adapter under Wine, in-process: a window that answers WM_GETOBJECT
// through it gives AccessibleObjectFromWindow an IAccessible whose children are the
// source's items (names, roles, states, screen locations, hit test, navigation, default
// action and focus through the source); requests for other objects stay the system's;
// once the window's service ends, an object still held answers RPC_E_DISCONNECTED without
// reaching the source, and its last Release frees it. Needs a display (a hidden window).
#include <windows.h>

#include <objbase.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win32/adapters.h"

namespace qyx {
namespace {

// Plays the accessibility client against the adapter inside one process. TwoItems supplies fixed
// data and records what reaches it, Proc hands WM_GETOBJECT to the window service through the
// global served, and the tests read the answers back through IAccessible. The fixture sets served
// once Attach has returned a service and clears it before that service and the window go. Tests
// that need the window are skipped when DISPLAY is unset or empty.
bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Two controls: a button and a checked box; counts every call that reaches it.
struct TwoItems : AccessibleSource {
    AccessibleItem Window() const override {
        ++calls;
        AccessibleItem w;
        w.name = u"Window";
        w.role = AccessibleRole::Client;
        w.rect = {0, 0, 200, 100};
        return w;
    }
    int ItemCount() const override {
        ++calls;
        return 2;
    }
    // Ids count from 1 because 0 is CHILDID_SELF, the window itself. For an unknown id it returns
    // false and leaves item untouched; the test expects E_INVALIDARG from the adapter for id 3.
    bool Item(int id, AccessibleItem& item) const override {
        ++calls;
        if (id == 1) {
            // The rectangle holds edges, not a size: {10, 20, 60, 40} is 60 - 10 = 50 wide and 40
            // - 20 = 20 high, the figures accLocation must give.
            item = {u"Install",       u"",     AccessibleRole::PushButton, accstate::kFocusable,
                    {10, 20, 60, 40}, u"Press"};
            return true;
        }
        if (id == 2) {
            item = {u"Agree",
                    u"",
                    AccessibleRole::CheckButton,
                    accstate::kFocusable | accstate::kChecked,
                    {10, 50, 30, 70},
                    u"Uncheck"};
            return true;
        }
        return false;
    }
    int ItemAt(int x, int y) const override {
        ++calls;
        // Left and top edges count as inside, right and bottom do not. 0 means no item was hit,
        // which the adapter must report as CHILDID_SELF while the point is still within the
        // window.
        return x >= 10 && x < 60 && y >= 20 && y < 40 ? 1 : 0;
    }
    int FocusedItem() const override {
        ++calls;
        return focused;
    }
    bool DoDefaultAction(int id) override {
        ++calls;
        // Recorded before the answer, so a refused action is seen too: id 2 returns false, yet the
        // test finds {1, 2} here.
        actions.push_back(id);
        return id == 1;
    }
    bool TakeFocus(int id) override {
        ++calls;
        focused = id;
        return true;
    }
    // Mutable because the const queries count themselves as well; the disconnect test compares
    // this number to show that no call got through.
    mutable int calls = 0;
    int focused = 0;
    std::vector<int> actions;
};

// A global because Proc receives no pointer to the fixture. While it is null, as during window
// creation, messages take the default path.
AccessibleWindow* served = nullptr;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    intptr_t result = 0;
    // The value in result counts only when the service returns true. Otherwise the request falls
    // through to DefWindowProcW, which is how the other object ids stay with the system.
    if (msg == WM_GETOBJECT && served && served->AnswerObjectRequest(wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A VT_I4 variant owns no memory, so callers can pass this as a temporary without VariantClear.
VARIANT Child(LONG id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Failure and a null string both come back as an empty string. The BSTR belongs to the caller, so
// it is copied by its stored length and then freed.
std::wstring Name(IAccessible* acc, LONG id) {
    BSTR b = nullptr;
    if (FAILED(acc->get_accName(Child(id), &b)) || !b) return L"";
    std::wstring s(b, SysStringLen(b));
    SysFreeString(b);
    return s;
}

// Takes a pointer to member, so one helper serves the getters that share this signature, such as
// get_accRole and get_accState.
LONG Number(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), IAccessible* acc,
            LONG id) {
    VARIANT v;
    VariantInit(&v);
    return SUCCEEDED((acc->*get)(Child(id), &v)) && v.vt == VT_I4 ? v.lVal : -1;
}

class AccessibilityWine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QyxAccessibleTest";
        // The result is not checked: the class stays registered between tests, so a later
        // registration in the same process fails and the window uses the existing class with the
        // same Proc.
        RegisterClassW(&wc);
        // Hidden: it takes no focus from the installer windows that share the display.
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Accessible", WS_POPUP, 100, 80, 200, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        port_ = MakeWin32Accessibility();
        window_ = port_->Attach(hwnd_, source_);
        ASSERT_NE(window_, nullptr);
        served = window_.get();
    }
    void TearDown() override {
        // Cleared first, so that messages sent by DestroyWindow do not reach the service freed on
        // the next line.
        served = nullptr;
        window_.reset();
        if (hwnd_) DestroyWindow(hwnd_);
        CoUninitialize();
    }
    // The request travels through WM_GETOBJECT and Proc. The caller owns the returned reference
    // and must release it; a failure here does not stop the test, so callers assert that the
    // pointer is not null.
    IAccessible* Client() {
        IAccessible* acc = nullptr;
        EXPECT_EQ(AccessibleObjectFromWindow(hwnd_, static_cast<DWORD>(OBJID_CLIENT),
                                             __uuidof(IAccessible), reinterpret_cast<void**>(&acc)),
                  S_OK);
        return acc;
    }

    HWND hwnd_ = nullptr;
    // Declared before window_, so it is destroyed after the service that was attached to it.
    TwoItems source_;
    std::unique_ptr<Accessibility> port_;
    std::unique_ptr<AccessibleWindow> window_;
};

TEST_F(AccessibilityWine, TheClientObjectAnswersFromTheSource) {
    IAccessible* acc = Client();
    ASSERT_NE(acc, nullptr);
    long count = 0;
    EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Name(acc, CHILDID_SELF), L"Window");
    EXPECT_EQ(Name(acc, 1), L"Install");
    EXPECT_EQ(Number(&IAccessible::get_accRole, acc, CHILDID_SELF), ROLE_SYSTEM_CLIENT);
    EXPECT_EQ(Number(&IAccessible::get_accRole, acc, 1), ROLE_SYSTEM_PUSHBUTTON);
    EXPECT_EQ(Number(&IAccessible::get_accRole, acc, 2), ROLE_SYSTEM_CHECKBUTTON);
    EXPECT_TRUE(Number(&IAccessible::get_accState, acc, 2) & STATE_SYSTEM_CHECKED);
    BSTR action = nullptr;
    EXPECT_EQ(acc->get_accDefaultAction(Child(2), &action), S_OK);
    EXPECT_EQ(std::wstring(action ? action : L""), L"Uncheck");
    SysFreeString(action);
    // How readers list children: two simple elements, by id.
    VARIANT children[3];
    LONG obtained = 0;
    EXPECT_EQ(AccessibleChildren(acc, 0, 3, children, &obtained), S_FALSE);  // fewer than asked
    ASSERT_EQ(obtained, 2);
    for (LONG i = 0; i < obtained; ++i) {
        EXPECT_EQ(children[i].vt, VT_I4);
        EXPECT_EQ(children[i].lVal, i + 1);
        VariantClear(&children[i]);
    }
    // Simple elements; unknown ids and other VARIANT types are refused.
    IDispatch* sub = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(acc->get_accChild(Child(1), &sub), S_FALSE);
    // The pointer started out as a non-null dummy, so this proves that get_accChild wrote null
    // itself.
    EXPECT_EQ(sub, nullptr);
    BSTR name = nullptr;
    EXPECT_EQ(acc->get_accName(Child(3), &name), E_INVALIDARG);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;
    EXPECT_EQ(acc->get_accName(text, &name), E_INVALIDARG);

    // Screen coordinates: the client origin plus the item's rectangle.
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    long x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(acc->accLocation(&x, &y, &w, &h, Child(1)), S_OK);
    EXPECT_EQ(x, origin.x + 10);
    EXPECT_EQ(y, origin.y + 20);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 20);
    VARIANT hit;
    VariantInit(&hit);
    EXPECT_EQ(acc->accHitTest(origin.x + 15, origin.y + 25, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, 1);
    // Inside the 200 by 100 client area but over no item, so ItemAt gives 0 and the window itself
    // is the hit.
    EXPECT_EQ(acc->accHitTest(origin.x + 150, origin.y + 90, &hit), S_OK);
    EXPECT_EQ(hit.lVal, CHILDID_SELF);
    // Five pixels outside the client area: S_FALSE, and the earlier VT_I4 result must be replaced
    // by an empty one.
    EXPECT_EQ(acc->accHitTest(origin.x - 5, origin.y - 5, &hit), S_FALSE);
    EXPECT_EQ(hit.vt, VT_EMPTY);

    VARIANT to;
    VariantInit(&to);
    EXPECT_EQ(acc->accNavigate(NAVDIR_FIRSTCHILD, Child(CHILDID_SELF), &to), S_OK);
    EXPECT_EQ(to.lVal, 1);
    EXPECT_EQ(acc->accNavigate(NAVDIR_NEXT, Child(1), &to), S_OK);
    EXPECT_EQ(to.lVal, 2);
    EXPECT_EQ(acc->accNavigate(NAVDIR_NEXT, Child(2), &to), S_FALSE);
    EXPECT_EQ(acc->accNavigate(NAVDIR_LASTCHILD, Child(CHILDID_SELF), &to), S_OK);
    EXPECT_EQ(to.lVal, 2);

    EXPECT_EQ(acc->accDoDefaultAction(Child(1)), S_OK);
    EXPECT_EQ(acc->accDoDefaultAction(Child(2)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(source_.actions, (std::vector<int>{1, 2}));
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKEFOCUS, Child(2)), S_OK);
    EXPECT_EQ(source_.focused, 2);

    // The parent is the system's object of the window.
    IDispatch* parent = nullptr;
    EXPECT_EQ(acc->get_accParent(&parent), S_OK);
    ASSERT_NE(parent, nullptr);
    parent->Release();
    acc->Release();
}

TEST_F(AccessibilityWine, OtherObjectRequestsStayTheSystems) {
    intptr_t result = 0;
    // Calls the service directly, bypassing Proc, to see the refusal itself; the request further
    // down goes the whole way through the window.
    EXPECT_FALSE(window_->AnswerObjectRequest(0, static_cast<LONG>(OBJID_WINDOW), result));
    EXPECT_FALSE(window_->AnswerObjectRequest(0, static_cast<LONG>(OBJID_VSCROLL), result));
    IAccessible* frame = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(hwnd_, static_cast<DWORD>(OBJID_WINDOW),
                                         __uuidof(IAccessible), reinterpret_cast<void**>(&frame)),
              S_OK);
    ASSERT_NE(frame, nullptr);
    frame->Release();
}

TEST_F(AccessibilityWine, AnObjectHeldPastTheServiceFailsCleanly) {
    IAccessible* acc = Client();
    ASSERT_NE(acc, nullptr);
    window_.reset();
    served = nullptr;
    // Taken after the service has ended, so calls made while obtaining the object or shutting down
    // are not counted.
    const int calls = source_.calls;
    long count = 0;
    EXPECT_EQ(acc->get_accChildCount(&count), RPC_E_DISCONNECTED);
    BSTR name = nullptr;
    EXPECT_EQ(acc->get_accName(Child(1), &name), RPC_E_DISCONNECTED);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(acc->accDoDefaultAction(Child(1)), RPC_E_DISCONNECTED);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(acc->get_accFocus(&v), RPC_E_DISCONNECTED);
    IDispatch* parent = nullptr;
    // The parent comes from the system rather than the source, yet it is refused as well.
    EXPECT_EQ(acc->get_accParent(&parent), RPC_E_DISCONNECTED);
    EXPECT_EQ(source_.calls, calls);
    // Ours is the last reference: the object goes with it.
    EXPECT_EQ(acc->Release(), 0u);
    // The window now answers with the system's own client object.
    IAccessible* standard = Client();
    ASSERT_NE(standard, nullptr);
    standard->Release();
}

}  // namespace
}  // namespace qyx
