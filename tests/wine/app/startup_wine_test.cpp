// The built installer as Windows sees it: a 32-bit GUI image with its resources, and the
// descriptor error box (answered by the test) with exit code -1.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace {

// Takes NUL-terminated UTF-8. With a length of -1 the count n includes the terminator, so "ab"
// gives n = 3 and the final resize trims the result to 2 characters.
std::wstring Widen(const char* s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// Maps the file for reading its headers and resources without running any of its code. The handle
// is null when loading fails, so tests check h before using it.
struct Module {
    HMODULE h;
    explicit Module(const std::wstring& path)
        : h(LoadLibraryExW(path.c_str(), nullptr,
                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Module() {
        if (h) FreeLibrary(h);
    }
};

// Owns the two handles of a started process. A failed ASSERT returns from the test at once, so the
// destructor also ends a process that is still running; otherwise an installer would stay open and
// disturb later tests. Pass it by reference, because a copy would close the same handles twice.
struct ProcessHandle {
    PROCESS_INFORMATION pi{};
    ~ProcessHandle() {
        // Still zero when no process was started, in which case there is nothing to end or close.
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi.hProcess, 99);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

// Text longer than 511 characters is cut, and a window without text gives an empty string.
std::wstring WindowText(HWND w) {
    wchar_t buf[512] = {};
    GetWindowTextW(w, buf, 512);
    return buf;
}

struct FindCtx {
    DWORD pid;
    const wchar_t* caption;
    HWND found;
};

// Called by EnumWindows for each top-level window. Returning FALSE stops the enumeration at the
// first match, and TRUE moves on to the next window.
BOOL CALLBACK MatchDialog(HWND w, LPARAM lp) {
    auto* c = reinterpret_cast<FindCtx*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    // #32770 is the window class of system dialogs, message boxes included. The process id matters
    // because another program may be showing a box with the same caption.
    if (owner == c->pid && std::wstring(cls) == L"#32770" && WindowText(w) == c->caption) {
        c->found = w;
        return FALSE;
    }
    return TRUE;
}

// A top-level dialog with this caption that belongs to the process.
HWND FindDialog(DWORD pid, const wchar_t* caption) {
    FindCtx ctx{pid, caption, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

BOOL CALLBACK CollectText(HWND w, LPARAM lp) {
    reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(WindowText(w));
    return TRUE;
}

// Gathers the text of every child control, buttons included, so callers must search the list
// rather than rely on a position in it.
std::vector<std::wstring> ChildTexts(HWND dlg) {
    std::vector<std::wstring> texts;
    EnumChildWindows(dlg, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

}  // namespace

TEST(Installer, IsA32BitGuiImage) {
    Module m(Widen(QYX_INSTALLER));
    ASSERT_NE(m.h, nullptr);
    // Data-file mappings tag the handle's low bits; the headers start at the aligned base.
    auto base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(m.h) &
                                              ~static_cast<ULONG_PTR>(3));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    // The machine, magic and subsystem fields lie at the same offsets in 32-bit and 64-bit
    // headers, so the checks below report a wrong image type correctly even through the 32-bit
    // structure.
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(Installer, CarriesItsResources) {
    Module m(Widen(QYX_INSTALLER));
    ASSERT_NE(m.h, nullptr);
    struct Want {
        const wchar_t* type;
        int id;
    } wants[] = {{L"XML", 103},        {L"XML", 106},    {L"EXE", 105},
                 {L"ZIPRES", 102},     {L"PNG", 104},    {L"PNG", 108},
                 {RT_GROUP_ICON, 101}, {RT_MANIFEST, 1}, {RT_VERSION, 1}};
    // EXPECT rather than ASSERT lets one run report all missing resources instead of just the
    // first.
    for (const auto& w : wants) {
        HRSRC r = FindResourceW(m.h, MAKEINTRESOURCEW(w.id), w.type);
        EXPECT_NE(r, nullptr) << "resource " << w.id;
        if (r) {
            EXPECT_GT(SizeofResource(m.h, r), 0u) << "resource " << w.id;
        }
    }
    HRSRC man = FindResourceW(m.h, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(man, nullptr);
    // Resource data has no terminator, so the length must come from SizeofResource. The string
    // copies the bytes out of the mapping.
    std::string text(static_cast<const char*>(LockResource(LoadResource(m.h, man))),
                     SizeofResource(m.h, man));
    EXPECT_NE(text.find("requireAdministrator"), std::string::npos);
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

TEST(Installer, DescriptorWithoutProductRootShowsTheErrorAndExitsMinusOne) {
    // The quotes keep a path with spaces together as one program name. CreateProcessW may write
    // into its command line, so it needs this modifiable buffer and not a constant.
    std::wstring cmd = L"\"" + Widen(QYX_INSTALLER_NO_ROOT) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ProcessHandle p;
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &p.pi));

    HWND dlg = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!dlg && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms wait also paces the polling, and it ends the loop early if the process exits
        // without showing a box.
        if (WaitForSingleObject(p.pi.hProcess, 100) == WAIT_OBJECT_0) break;
        dlg = FindDialog(p.pi.dwProcessId, L"Error");
    }
    ASSERT_NE(dlg, nullptr) << "no error box appeared";
    auto texts = ChildTexts(dlg);
    bool found = false;
    for (const auto& t : texts) found = found || t == L"QyxDownMgr loadProductXml Error.";
    EXPECT_TRUE(found);

    // Answer the box with its only button.
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The exit code counts only after the process has ended; before that GetExitCodeProcess yields
    // STILL_ACTIVE.
    ASSERT_EQ(WaitForSingleObject(p.pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(p.pi.hProcess, &code);
    // An exit code of -1 read back as an unsigned DWORD.
    EXPECT_EQ(code, 0xFFFFFFFFu);
}

namespace {

// Polls for a window by class and title across the whole desktop, whichever process owns it. The
// process handle only serves to stop waiting once that process has ended. Null means it exited or
// the time ran out.
HWND WaitForWindow(const ProcessHandle& p, const wchar_t* cls, const wchar_t* title, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND w = FindWindowW(cls, title)) return w;
        if (WaitForSingleObject(p.pi.hProcess, 100) == WAIT_OBJECT_0) break;
    }
    return nullptr;
}

// On success p takes ownership of both handles, so each call needs a fresh ProcessHandle.
bool Launch(const std::wstring& exe, ProcessHandle& p) {
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &p.pi);
}

}  // namespace

TEST(Installer, SecondLaunchBringsTheFirstWindowBackAndExitsMinusOne) {
    if (!qyx::test::HaveDisplay()) GTEST_SKIP() << "no display";
    ProcessHandle first;
    ASSERT_TRUE(Launch(Widen(QYX_INSTALLER), first));
    HWND w = WaitForWindow(first, L"QYX", L"Brandname Sample Tool", 90);
    ASSERT_NE(w, nullptr) << "the first window did not appear";
    ShowWindow(w, SW_MINIMIZE);
    // The window must really be minimized before the second launch, or the later check for a
    // restored window would prove nothing.
    ASSERT_TRUE(qyx::test::PollUntil([&] { return IsIconic(w) != FALSE; }, 10000));

    ProcessHandle second;
    ASSERT_TRUE(Launch(Widen(QYX_INSTALLER), second));
    ASSERT_EQ(WaitForSingleObject(second.pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(second.pi.hProcess, &code);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    // The first instance was restored, and it is still the only window of the product.
    EXPECT_TRUE(qyx::test::PollUntil([&] { return IsIconic(w) == FALSE; }, 10000));
    // A zero wait that times out means the first process is still running.
    EXPECT_EQ(WaitForSingleObject(first.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Posted rather than sent, so the test does not block while the other process handles the
    // close.
    PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    WaitForSingleObject(first.pi.hProcess, 20000);  // the destructor ends it otherwise
}
