// A screen reader's view of the installer window, from another process:
//   tree TITLE              the client object (AccessibleObjectFromWindow) and each child:
//                           id|name|role|states|x,y,w,h (relative to the window)|action|value|hit
//                           (hit: the child accHitTest finds at the item's centre), then
//                           the focus, the parent's role and whether accNavigate agrees
//   do TITLE NAME ROLE      accDoDefaultAction on the first child with that name and role
//   watch TITLE SECONDS     prints show, hide, reorder, focus, state, name and value
//                           events of the window's client (event|name|child id) as they
//                           come, for SECONDS
//   hold TITLE SECONDS      keeps the object until the window is gone (at most SECONDS),
//                           then calls it again: exit 0 when every call failed cleanly
// Exit code 2 when the window or its object cannot be had.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Shared by all the commands: ClientOf or the watch branch of wmain sets it before a command runs.
// Tree measures from its rectangle, OnEvent filters by it, and Watch and Hold poll it to notice
// that the window has gone.
HWND target = nullptr;

// Converts in two passes, the first only to learn the byte count. The explicit length leaves out
// the terminator, so empty text gives n = 0 and a bare newline. The flush lets a reader on a pipe
// see each line as it is printed.
void Print(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Wraps an id for the IAccessible calls: CHILDID_SELF (0) addresses the object itself, and the
// children count from 1. A VT_I4 owns nothing, so it needs no VariantClear.
VARIANT Child(LONG id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Takes ownership of the string and frees it; null gives an empty string. Callers set their BSTR
// to null before reusing it, so a call that leaves it untouched cannot lead to a second free.
std::wstring Take(BSTR b) {
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
    SysFreeString(b);
    return s;
}

// The "do" command compares its ROLE argument with these words, so changing one changes the
// command line too. An unlisted role keeps its number: Tree's -1 for a missing answer prints as
// "role-1".
std::wstring RoleName(LONG role) {
    switch (role) {
        case ROLE_SYSTEM_CLIENT:
            return L"client";
        case ROLE_SYSTEM_WINDOW:
            return L"window";
        case ROLE_SYSTEM_PUSHBUTTON:
            return L"pushbutton";
        case ROLE_SYSTEM_CHECKBUTTON:
            return L"checkbutton";
        case ROLE_SYSTEM_RADIOBUTTON:
            return L"radiobutton";
        case ROLE_SYSTEM_LINK:
            return L"link";
        case ROLE_SYSTEM_COMBOBOX:
            return L"combobox";
        case ROLE_SYSTEM_TEXT:
            return L"editabletext";
        case ROLE_SYSTEM_STATICTEXT:
            return L"statictext";
        case ROLE_SYSTEM_GRAPHIC:
            return L"graphic";
        case ROLE_SYSTEM_PROGRESSBAR:
            return L"progressbar";
        default:
            return L"role" + std::to_wstring(role);
    }
}

std::wstring StateNames(LONG state) {
    static const struct {
        LONG bit;
        const wchar_t* name;
    } kBits[] = {
        {STATE_SYSTEM_UNAVAILABLE, L"unavailable"}, {STATE_SYSTEM_FOCUSED, L"focused"},
        {STATE_SYSTEM_CHECKED, L"checked"},         {STATE_SYSTEM_READONLY, L"readonly"},
        {STATE_SYSTEM_EXPANDED, L"expanded"},       {STATE_SYSTEM_COLLAPSED, L"collapsed"},
        {STATE_SYSTEM_INVISIBLE, L"invisible"},     {STATE_SYSTEM_OFFSCREEN, L"offscreen"},
        {STATE_SYSTEM_FOCUSABLE, L"focusable"},     {STATE_SYSTEM_LINKED, L"linked"},
        {STATE_SYSTEM_PROTECTED, L"protected"},
    };
    std::wstring out;
    // Names come out in table order, not bit order: FOCUSABLE | FOCUSED gives "focused,focusable".
    for (const auto& b : kBits)
        if (state & b.bit) out += (out.empty() ? L"" : L",") + std::wstring(b.name);
    // "normal" also covers a state whose only bits are missing from the table.
    return out.empty() ? L"normal" : out;
}

// The caller owns the returned reference. On null the reason is already printed, and wmain keeps
// its exit code 2.
IAccessible* ClientOf(const wchar_t* title) {
    target = FindWindowW(L"QYX", title);
    if (!target) {
        std::printf("no window\n");
        return nullptr;
    }
    IAccessible* acc = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(target, static_cast<DWORD>(OBJID_CLIENT),
                                            __uuidof(IAccessible), reinterpret_cast<void**>(&acc));
    if (FAILED(hr) || !acc) {
        std::printf("AccessibleObjectFromWindow failed: 0x%08lx\n", static_cast<unsigned long>(hr));
        return nullptr;
    }
    return acc;
}

int Tree(IAccessible* acc) {
    RECT win{};
    GetWindowRect(target, &win);
    BSTR b = nullptr;
    VARIANT v;
    acc->get_accName(Child(CHILDID_SELF), &b);
    std::wstring name = Take(b);
    VariantInit(&v);
    acc->get_accRole(Child(CHILDID_SELF), &v);
    const LONG selfRole = v.vt == VT_I4 ? v.lVal : -1;
    long count = 0;
    acc->get_accChildCount(&count);
    Print(L"window|" + name + L"|" + RoleName(selfRole) + L"|" + std::to_wstring(count));
    bool navOk = true;
    for (LONG id = 1; id <= count; ++id) {
        IDispatch* sub = nullptr;
        // A simple element has no object of its own and answers S_FALSE with a null pointer. Any
        // other answer counts against the navigation line, and an object that did come back is
        // released after the test.
        if (acc->get_accChild(Child(id), &sub) != S_FALSE || sub) navOk = false;  // simple
        if (sub) sub->Release();
        b = nullptr;
        acc->get_accName(Child(id), &b);
        name = Take(b);
        VariantInit(&v);
        acc->get_accRole(Child(id), &v);
        const LONG role = v.vt == VT_I4 ? v.lVal : -1;
        VariantInit(&v);
        acc->get_accState(Child(id), &v);
        const LONG state = v.vt == VT_I4 ? v.lVal : 0;
        long x = 0, y = 0, w = 0, h = 0;
        acc->accLocation(&x, &y, &w, &h, Child(id));
        b = nullptr;
        acc->get_accDefaultAction(Child(id), &b);
        const std::wstring action = Take(b);
        b = nullptr;
        acc->get_accValue(Child(id), &b);
        const std::wstring value = Take(b);
        LONG hit = -1;
        // Only a visible child with an area is probed, so -1 means either not probed or no child
        // id returned. The point is in screen coordinates as accLocation gives them: x = 400 and w
        // = 50 probe 425. The id found is printed, not judged, and differs from the child's own
        // when another one answers at its centre.
        if (!(state & STATE_SYSTEM_INVISIBLE) && w > 0 && h > 0) {
            VariantInit(&v);
            if (acc->accHitTest(x + w / 2, y + h / 2, &v) == S_OK && v.vt == VT_I4) hit = v.lVal;
        }
        VariantInit(&v);
        // Siblings must follow in id order: with three children, 1 leads to 2 and 2 to 3, and only
        // 3 may have no next.
        if (acc->accNavigate(NAVDIR_NEXT, Child(id), &v) == S_OK) {
            if (v.vt != VT_I4 || v.lVal != id + 1) navOk = false;
        } else if (id != count) {
            navOk = false;
        }
        Print(std::to_wstring(id) + L"|" + name + L"|" + RoleName(role) + L"|" + StateNames(state) +
              L"|" + std::to_wstring(x - win.left) + L"," + std::to_wstring(y - win.top) + L"," +
              std::to_wstring(w) + L"," + std::to_wstring(h) + L"|" + action + L"|" + value + L"|" +
              std::to_wstring(hit));
    }
    VariantInit(&v);
    if (acc->accNavigate(NAVDIR_FIRSTCHILD, Child(CHILDID_SELF), &v) != S_OK || v.vt != VT_I4 ||
        v.lVal != 1)
        navOk = false;
    VariantInit(&v);
    acc->get_accFocus(&v);
    Print(L"focus|" + std::to_wstring(v.vt == VT_I4 ? v.lVal : -1));
    // The parent is the system's object of the window itself (its role is Wine's to
    // answer or not): it tells the same window through IOleWindow.
    IDispatch* parent = nullptr;
    HRESULT hr = acc->get_accParent(&parent);
    HWND parentWindow = nullptr;
    if (SUCCEEDED(hr) && parent) {
        IOleWindow* ole = nullptr;
        hr = parent->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole));
        if (SUCCEEDED(hr)) {
            hr = ole->GetWindow(&parentWindow);
            ole->Release();
        }
        parent->Release();
    }
    // hr is the result of the last step tried, so a success code here means the parent was null or
    // belongs to a different window.
    if (parentWindow != target) std::printf("parent: 0x%08lx\n", static_cast<unsigned long>(hr));
    Print(parentWindow == target ? L"parent|window" : L"parent|other");
    Print(navOk ? L"navigation|ok" : L"navigation|wrong");
    // Mismatches show only in the printed lines; the exit code stays 0.
    return 0;
}

int Do(IAccessible* acc, const std::wstring& name, const std::wstring& role) {
    long count = 0;
    acc->get_accChildCount(&count);
    for (LONG id = 1; id <= count; ++id) {
        BSTR b = nullptr;
        acc->get_accName(Child(id), &b);
        VARIANT v;
        VariantInit(&v);
        acc->get_accRole(Child(id), &v);
        // Take comes first in the condition so that the name is freed on every pass, whichever
        // test rejects the child.
        if (Take(b) != name || v.vt != VT_I4 || RoleName(v.lVal) != role) continue;
        const HRESULT hr = acc->accDoDefaultAction(Child(id));
        std::printf("accDoDefaultAction(%ld): 0x%08lx\n", static_cast<long>(id),
                    static_cast<unsigned long>(hr));
        // Only S_OK counts as done; another success code such as S_FALSE gives 1.
        return hr == S_OK ? 0 : 1;
    }
    std::printf("no child named so\n");
    return 1;
}

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                      DWORD) {
    // The hook covers the whole process, so events of its other windows and of other parts of this
    // one are dropped here.
    if (hwnd != target || object != OBJID_CLIENT) return;
    const wchar_t* name = event == EVENT_OBJECT_SHOW          ? L"show"
                          : event == EVENT_OBJECT_HIDE        ? L"hide"
                          : event == EVENT_OBJECT_REORDER     ? L"reorder"
                          : event == EVENT_OBJECT_FOCUS       ? L"focus"
                          : event == EVENT_OBJECT_STATECHANGE ? L"statechange"
                          : event == EVENT_OBJECT_NAMECHANGE  ? L"namechange"
                          : event == EVENT_OBJECT_VALUECHANGE ? L"valuechange"
                                                              : nullptr;
    // The hooked range also holds events without a name above, such as location changes; these are
    // skipped.
    if (name) Print(L"event|" + std::wstring(name) + L"|" + std::to_wstring(child));
}

int Watch(int seconds) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    // Out-of-context events arrive through this thread's message queue, so OnEvent runs only while
    // the loop below pumps messages.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_VALUECHANGE, nullptr,
                                         OnEvent, pid, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        std::printf("SetWinEventHook failed\n");
        return 2;
    }
    // Printed once the hook is in place, so a script that waits for this line can then act without
    // losing events.
    Print(L"watching");
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    // The signed difference survives the tick counter's wrap: end = 0x100 and now = 0xFFFFFF00
    // give 0x200, still 512 ms to go.
    while (static_cast<LONG>(end - GetTickCount()) > 0 && IsWindow(target)) {
        // Wakes after 100 ms even without messages, so the deadline and the window's end are
        // noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    UnhookWinEvent(hook);
    return 0;
}

int Hold(IAccessible* acc, int seconds) {
    Print(L"held");
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (IsWindow(target) && static_cast<LONG>(end - GetTickCount()) > 0) Sleep(100);
    if (IsWindow(target)) {
        std::printf("the window stayed\n");
        return 1;
    }
    long count = 0;
    BSTR b = nullptr;
    // All three calls are made before judging, so the printed line shows each result; a single
    // success makes the exit code 1.
    const HRESULT h1 = acc->get_accChildCount(&count);
    const HRESULT h2 = acc->get_accName(Child(1), &b);
    SysFreeString(b);
    const HRESULT h3 = acc->accDoDefaultAction(Child(1));
    std::printf("after the window: 0x%08lx 0x%08lx 0x%08lx\n", static_cast<unsigned long>(h1),
                static_cast<unsigned long>(h2), static_cast<unsigned long>(h3));
    acc->Release();
    return FAILED(h1) && FAILED(h2) && FAILED(h3) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: accessible_probe tree|do|watch|hold TITLE ...\n");
        return 2;
    }
    CoInitialize(nullptr);
    const std::wstring cmd = argv[1];
    // Stays 2 for an unknown command, for "do" with too few arguments, and when ClientOf finds
    // nothing.
    int rc = 2;
    if (cmd == L"watch") {
        target = FindWindowW(L"QYX", argv[2]);
        // Watching needs only the window handle, so no accessible object is requested.
        rc = target ? Watch(argc > 3 ? _wtoi(argv[3]) : 10) : 2;
    } else if (IAccessible* acc = ClientOf(argv[2])) {
        if (cmd == L"tree") {
            rc = Tree(acc);
        } else if (cmd == L"do" && argc > 4) {
            rc = Do(acc, argv[3], argv[4]);
        } else if (cmd == L"hold") {
            rc = Hold(acc, argc > 3 ? _wtoi(argv[3]) : 30);
            // Hold calls Release itself after its last calls; clearing the pointer keeps the
            // Release below from being a second one.
            acc = nullptr;
        }
        if (acc) acc->Release();
    }
    // Comes after the object's release, since COM must still be initialized on this thread when
    // the interface is let go.
    CoUninitialize();
    return rc;
}
