// Test builds of the real installer under Wine, made from the same sources, with a
// loopback server on the build's service port in place of the maker's services:
// - one embeds a checker that never ends: Caption_Close while it runs ends the process
//   soon after the close is confirmed, not after the checker's limit, with its report;
// - one has a preparation worker that throws: the process reports the crash, leaves a
//   minidump the debugger can read, and ends by itself without any box or crash dialog.
#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "http/test_http_server.h"
#include "support/report_field.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kTitle[] = L"Brandname Sample Tool";
constexpr const wchar_t* kTestBuilds[] = {L"QyxSetupHangingChecker.exe",
                                          L"QyxSetupThrowingWorker.exe"};
constexpr wchar_t kCheckerName[] = L"veskan.exe";  // as the installer extracts it
constexpr char kTrackPath[] = "/rest/v2/downloader/track";
constexpr DWORD kCppException = 0xE06D7363;
// From a confirmed close to the end of the process: the window's thread returns within
// about 100 ms of the stop, then the report goes over loopback and the process ends. The
// bound leaves room for a loaded machine; a run that waits for the checker takes 20 s.
constexpr long long kEndAfterCloseMs = 2000;

// A Unix path of the build tree as Wine sees it (drive Z: is the host's root).
std::wstring HostPath(const char* unix) {
    std::wstring path = L"Z:";
    for (const char* c = unix; *c; ++c) path.push_back(*c == '/' ? L'\\' : wchar_t(*c));
    return path;
}

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return s;
}

using qyx::test::ReportField;

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// A started installer; one that is still running at the end of a test is ended.
struct Installer {
    PROCESS_INFORMATION pi{};
    ~Installer() {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    bool Start(const std::wstring& exe) {
        std::wstring cmd = L"\"" + exe + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        return CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi) != FALSE;
    }
    bool Ended(DWORD ms = 0) const { return WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0; }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

struct TopLevel {
    HWND hwnd;
    std::wstring cls, title;
};

struct EnumCtx {
    DWORD pid;
    std::vector<TopLevel>* out;
};

BOOL CALLBACK CollectVisible(HWND w, LPARAM lp) {
    auto* ctx = reinterpret_cast<EnumCtx*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != ctx->pid || !IsWindowVisible(w)) return TRUE;
    wchar_t cls[128] = {}, title[256] = {};
    GetClassNameW(w, cls, 128);
    GetWindowTextW(w, title, 256);
    ctx->out->push_back({w, cls, title});
    return TRUE;
}

// The visible top-level windows of a process.
std::vector<TopLevel> VisibleWindows(DWORD pid) {
    std::vector<TopLevel> windows;
    EnumCtx ctx{pid, &windows};
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&ctx));
    return windows;
}

HWND FindVisible(DWORD pid, const wchar_t* cls, const wchar_t* title) {
    for (const TopLevel& w : VisibleWindows(pid))
        if (w.cls == cls && w.title == title) return w.hwnd;
    return nullptr;
}

struct Child {
    DWORD pid;
    std::wstring exe;  // lower case
};

// The processes that `parent` started and that still run.
std::vector<Child> Children(DWORD parent) {
    std::vector<Child> children;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.h == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more;
         more = Process32NextW(snapshot.h, &entry))
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent)
            children.push_back({entry.th32ProcessID, Lower(entry.szExeFile)});
    return children;
}

// Deletes a folder's files and subfolders, keeping the folder.
void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EmptyFolder(path);
            RemoveDirectoryW(path.c_str());
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::vector<std::wstring> Dumps(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\crash-*.dmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.emplace_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Runs `command` with `input` on its standard input and returns what it printed, bounded.
std::string RunAndRead(std::wstring command, const std::string& input, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return {};
    Handle in1(inRead), in2(inWrite);
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return {};
    Handle out1(outRead), out2(outWrite);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = outWrite;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return {};
    Handle process(pi.hProcess), thread(pi.hThread);
    CloseHandle(in1.h);
    in1.h = nullptr;
    CloseHandle(out2.h);
    out2.h = nullptr;
    DWORD written = 0;
    WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in2.h);
    in2.h = nullptr;
    std::string output;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        DWORD available = 0;
        if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr)) break;  // closed
        if (available == 0) {
            if (WaitForSingleObject(process.h, 20) == WAIT_OBJECT_0 &&
                (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr) ||
                 available == 0))
                break;
            continue;
        }
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        output.append(buffer, got);
    }
    if (WaitForSingleObject(process.h, 0) == WAIT_TIMEOUT) TerminateProcess(process.h, 1);
    return output;
}

// Wine on a display without a window manager waits 2 s for each hidden top-level
// window to be withdrawn, which no manager ever confirms. The test builds' windows are
// left unmanaged (per program, for the object's life), so their end shows the program's
// own time.
class UnmanagedWindows {
  public:
    explicit UnmanagedWindows(std::vector<std::wstring> programs) : programs_(std::move(programs)) {
        for (const std::wstring& program : programs_) {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, Key(program).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
                continue;
            RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"),
                           2 * sizeof(wchar_t));
            RegCloseKey(key);
        }
    }
    ~UnmanagedWindows() {
        for (const std::wstring& program : programs_)
            RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + program).c_str());
    }

  private:
    static std::wstring Key(const std::wstring& program) {
        return L"Software\\Wine\\AppDefaults\\" + program + L"\\X11 Driver";
    }
    std::vector<std::wstring> programs_;
};

// The .NET 2.0 registry facts that make the installer run its checker, present for the
// object's life; what was there before comes back.
class DotNetFacts {
  public:
    static constexpr wchar_t kNet[] = L"SOFTWARE\\Microsoft\\.NETFramework";
    static constexpr wchar_t kPolicy[] = L"SOFTWARE\\Microsoft\\.NETFramework\\policy\\v2.0.50727";

    explicit DotNetFacts(bool present) {
        HKEY key = nullptr;
        hadPolicy_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicy, 0, KEY_READ, &key) == 0;
        if (key) RegCloseKey(key);
        wchar_t root[MAX_PATH] = {};
        DWORD size = sizeof root;
        hadRoot_ = RegGetValueW(HKEY_LOCAL_MACHINE, kNet, L"InstallRoot", RRF_RT_REG_SZ, nullptr,
                                root, &size) == 0;
        root_ = root;
        if (present) {
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicy, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr) == 0)
                RegCloseKey(key);
            SetRoot(L"C:\\windows\\Microsoft.NET\\Framework\\");
        } else {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPolicy);
        }
    }
    ~DotNetFacts() {
        HKEY key = nullptr;
        if (hadPolicy_ && RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicy, 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0)
            RegCloseKey(key);
        if (!hadPolicy_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPolicy);
        if (hadRoot_) {
            SetRoot(root_);
        } else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNet, 0, KEY_ALL_ACCESS, &key) == 0) {
            RegDeleteValueW(key, L"InstallRoot");
            RegCloseKey(key);
        }
    }

  private:
    static void SetRoot(const std::wstring& value) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNet, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != 0)
            return;
        RegSetValueExW(key, L"InstallRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    bool hadPolicy_ = false, hadRoot_ = false;
    std::wstring root_;
};

class RealInstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!qyx::test::HaveDisplay()) GTEST_SKIP() << "no display";
        wchar_t documents[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, documents), S_OK);
        dataFolder = std::wstring(documents) + L"\\Brandname";
        ForgetProduct();
        ASSERT_TRUE(server.Start(QYX_SERVICE_PORT)) << "port " << QYX_SERVICE_PORT << " is taken";
        server.Route(kTrackPath, qyx::test::Reply::Status(200, "ok"));
    }

    void TearDown() override {
        ForgetProduct();
        // The resume shortcuts that a run which ends before Finished leaves.
        wchar_t desktop[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop) == S_OK)
            for (const wchar_t* program : kTestBuilds)
                DeleteFileW((std::wstring(desktop) + L"\\" + program + L".lnk").c_str());
    }

    // A first run as far as the product goes: no records, no settings, no downloads.
    void ForgetProduct() {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY software = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view,
                              &software) == 0) {
                RegDeleteTreeW(software, L"Pelmarch");
                RegCloseKey(software);
            }
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Pelmarch");
        EmptyFolder(dataFolder);
    }

    // The installer's window, shown; null after `seconds`.
    HWND WaitForWindow(const Installer& p, int seconds) {
        HWND window = nullptr;
        qyx::test::PollUntil(
            [&] {
                window = FindVisible(p.pi.dwProcessId, L"QYX", kTitle);
                return window != nullptr || p.Ended();
            },
            static_cast<uint32_t>(seconds) * 1000);
        return window;
    }

    std::vector<qyx::test::RecordedRequest> Reports() const {
        std::vector<qyx::test::RecordedRequest> reports;
        for (const auto& r : server.Requests())
            if (r.target.rfind(kTrackPath, 0) == 0) reports.push_back(r);
        return reports;
    }

    std::wstring dataFolder;
    qyx::test::TestHttpServer server;
    UnmanagedWindows unmanaged{{std::begin(kTestBuilds), std::end(kTestBuilds)}};
};

// A click on Caption_Close, at its place in the skin's caption.
void ClickCaptionClose(HWND window) {
    const LPARAM at = MAKELPARAM(634, 14);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

TEST_F(RealInstallerTest, CaptionCloseWhileTheCheckerHangsEndsWithinASecondOrSo) {
    DotNetFacts dotNet(true);
    Installer p;
    const auto launched = Clock::now();
    ASSERT_TRUE(p.Start(HostPath(QYX_INSTALLER_HANGING_CHECKER)));
    HWND window = WaitForWindow(p, 120);
    ASSERT_NE(window, nullptr) << "no window";
    const auto shown = Clock::now();

    // The preparation worker runs the embedded checker, which never ends by itself.
    DWORD checkerPid = 0;
    ASSERT_TRUE(qyx::test::PollUntil(
        [&] {
            for (const Child& c : Children(p.pi.dwProcessId))
                if (c.exe == kCheckerName) checkerPid = c.pid;
            return checkerPid != 0;
        },
        30000))
        << "the checker did not start";
    Handle checker(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, checkerPid));
    ASSERT_NE(checker.h, nullptr);
    // A test that stops early does not leave it behind.
    struct EndChecker {
        HANDLE h;
        ~EndChecker() {
            if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) TerminateProcess(h, 1);
        }
    } endChecker{checker.h};

    ClickCaptionClose(window);
    HWND question = nullptr;
    ASSERT_TRUE(qyx::test::PollUntil(
        [&] {
            question = FindVisible(p.pi.dwProcessId, L"#32770", L"Information");
            return question != nullptr || p.Ended();
        },
        30000))
        << "no closing question";
    ASSERT_NE(question, nullptr) << "the installer ended without asking";
    const auto clicked = Clock::now();
    ASSERT_EQ(WaitForSingleObject(checker.h, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the checker ended before the close";

    const auto confirmed = Clock::now();
    PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const bool ended = p.Ended(60000);
    const auto end = Clock::now();
    auto ms = [](Clock::duration d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf(
        "window %lld ms after the start, question %lld ms after it; the process ended "
        "%lld ms after the close was confirmed\n",
        ms(shown - launched), ms(clicked - shown), ms(end - confirmed));
    ASSERT_TRUE(ended) << "still running a minute after the close";
    EXPECT_LT(ms(end - confirmed), kEndAfterCloseMs) << "the close waited for the checker";
    EXPECT_EQ(p.ExitCode(), 0u);
    EXPECT_EQ(WaitForSingleObject(checker.h, 10000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the checker was left running";

    // The close sends the run's report: no crash, Caption_Close on the first page.
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    std::printf("the report arrived %lld ms after the close was confirmed\n",
                ms(reports[0].at - confirmed));
    EXPECT_EQ(reports[0].method, "POST");
    EXPECT_EQ(ReportField(reports[0].body, "crash"), "0");
    const std::string first = ReportField(reports[0].body, "firstuiaction");
    EXPECT_TRUE(first != "?" && (std::stoul(first) & 0x0002)) << "firstuiaction " << first;
}

TEST_F(RealInstallerTest, ExceptionInAWorkerIsReportedAsACrashAndEndsWithoutADialog) {
    // Without the .NET facts no checker runs: the worker throws at once.
    DotNetFacts dotNet(false);
    const std::wstring exe = HostPath(QYX_INSTALLER_THROWING);
    Installer p;
    ASSERT_TRUE(p.Start(exe));

    // Until the process ends: every visible top-level window but the installer's own,
    // and every process it starts (a debugger called up for the crash).
    std::vector<std::wstring> strangers, started;
    bool sawWindow = false;
    const bool ended = qyx::test::WaitUntil(
        [&] { return p.Ended(); }, 120000,
        [&] {
            for (const TopLevel& w : VisibleWindows(p.pi.dwProcessId)) {
                if (w.cls == L"QYX" && w.title == kTitle) {
                    sawWindow = true;
                    continue;
                }
                const std::wstring seen = w.cls + L" \"" + w.title + L"\"";
                if (std::find(strangers.begin(), strangers.end(), seen) == strangers.end())
                    strangers.push_back(seen);
            }
            for (const Child& c : Children(p.pi.dwProcessId))
                if (std::find(started.begin(), started.end(), c.exe) == started.end())
                    started.push_back(c.exe);
            Sleep(10);
        });
    ASSERT_TRUE(ended) << "still running two minutes after the start";
    EXPECT_EQ(p.ExitCode(), kCppException);
    for (const std::wstring& w : strangers) ADD_FAILURE() << "a window appeared: " << Narrow(w);
    for (const std::wstring& c : started) ADD_FAILURE() << "a process was started: " << Narrow(c);
    std::printf("the installer's window was %s before the end\n", sawWindow ? "seen" : "not seen");

    ASSERT_TRUE(server.WaitForRequests(1, 10000)) << "no report";
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& body = reports[0].body;
    EXPECT_EQ(ReportField(body, "crash"), "1");
    EXPECT_EQ(ReportField(body, "crashcode"), std::to_string(kCppException));
    const std::string file = ReportField(body, "crashfilename");
    EXPECT_EQ(Lower(std::wstring(file.begin(), file.end())), Lower(exe));
    EXPECT_EQ(ReportField(body, "crashsection"), ".text");

    // The minidump beside the settings, read by the debugger: the installer's module and
    // the throwing thread's stack through the installer's code.
    const auto dumps = Dumps(dataFolder);
    ASSERT_EQ(dumps.size(), 1u) << "no minidump in the data folder";
    const std::wstring dump = dataFolder + L"\\" + dumps[0];
    const std::string shown =
        RunAndRead(L"winedbg.exe \"" + dump + L"\"", "info share\nbt\nquit\n", 120000);
    const std::wstring text = Lower(std::wstring(shown.begin(), shown.end()));
    EXPECT_NE(text.find(L"winedbg starting on minidump"), std::wstring::npos)
        << "the debugger did not take the dump:\n"
        << shown;
    EXPECT_NE(text.find(L"qyxsetupthrowingworker"), std::wstring::npos)
        << "the dump's module list does not show the installer:\n"
        << shown;
    EXPECT_NE(text.find(L" in qyxsetupthrowingworker ("), std::wstring::npos)
        << "the throwing thread's backtrace does not reach the installer's code:\n"
        << shown;
}

}  // namespace
