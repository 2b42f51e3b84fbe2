// Crash capture in a real process under Wine: a child arms the filter and faults; the
// usage report that reaches the loopback server carries the crash fields, and the child
// ends by itself, with the exception code as its exit code and no debugger started.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "http/test_http_server.h"
#include "support/report_field.h"

namespace {

// A Unix path of the build tree as Wine sees it (drive Z: is the host's root).
std::string HostPath(std::string_view unix) {
    std::string path = "Z:";
    for (char c : unix) path.push_back(c == '/' ? '\\' : c);
    return path;
}

const std::string kChild = HostPath(QYX_CRASH_CHILD);

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

using qyx::test::ReportField;

struct TextSection {
    uint32_t virtualAddress = 0;
    uint32_t extent = 0;  // the larger of the virtual and raw sizes
};

// The ".text" entry of the child's section table, read from the file on disk.
bool ReadTextSection(TextSection& out) {
    std::ifstream in(kChild, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    if (b.size() < 64) return false;
    const size_t pe = u32(60);
    if (b.size() < pe + 24) return false;
    const size_t table = pe + 24 + u16(pe + 20);
    for (size_t i = 0; i < u16(pe + 6) && table + 40 * (i + 1) <= b.size(); ++i) {
        const size_t e = table + 40 * i;
        if (std::strncmp(b.data() + e, ".text", 8) == 0) {
            out.virtualAddress = u32(e + 12);
            out.extent = std::max(u32(e + 8), u32(e + 16));
            return true;
        }
    }
    return false;
}

// Ends every process that `pid` started, that is a debugger it called up for its crash;
// true when there was one. (Wine's debugger shows its crash dialog only with a display;
// without one it prints a backtrace and ends the process.)
bool EndDebuggers(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != pid) continue;
        found = true;
        if (HANDLE debugger =
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(debugger, 1);
            WaitForSingleObject(debugger, 10000);
            CloseHandle(debugger);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// What a minidump file shows of itself: its signature, a thread list, and the code of
// the exception stream (0 without one).
struct DumpFacts {
    bool valid = false;
    bool threads = false;
    uint32_t exceptionCode = 0;
};

DumpFacts ReadDump(const std::string& path) {
    DumpFacts facts;
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    if (b.size() < 32 || b.compare(0, 4, "MDMP") != 0) return facts;
    facts.valid = true;
    const uint32_t count = u32(8), directory = u32(12);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = directory + 12ull * i;
        const uint32_t type = u32(entry), rva = u32(entry + 8);
        if (type == 3) facts.threads = u32(rva) > 0;        // ThreadListStream: its count
        if (type == 6) facts.exceptionCode = u32(rva + 8);  // ExceptionStream
    }
    return facts;
}

// The dump files ("crash-*.dmp") in a folder, by name.
std::vector<std::string> Dumps(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\crash-*.dmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.emplace_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// A dump folder beside the child holding three old dumps, so that pruning shows.
std::string DumpFolderWithOldDumps(const std::string& name) {
    const std::string folder = kChild.substr(0, kChild.find_last_of('\\')) + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& old : Dumps(folder)) DeleteFileA((folder + "\\" + old).c_str());
    for (const char* old : {"crash-20000101-000000-1.dmp", "crash-20000102-000000-1.dmp",
                            "crash-20000103-000000-1.dmp"})
        std::ofstream(folder + "\\" + old) << "old";
    return folder;
}

struct ChildRun {
    bool ended = false;
    bool debuggerStarted = false;
    DWORD exitCode = 0;
};

// Runs the child to its end, bounded; a child that hangs is ended and reported so.
ChildRun RunChild(const std::string& base, const std::string& mode) {
    ChildRun run;
    std::u16string command = qyx::FromAscii("\"" + kChild + "\" " + base + " " + mode);
    std::wstring line(command.begin(), command.end());
    std::wstring exe(kChild.begin(), kChild.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi))
        return run;
    run.ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
    if (!run.ended) {
        run.debuggerStarted = EndDebuggers(pi.dwProcessId);
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
    } else {
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

class CrashCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override { FreshServer(); }

    // A server that has seen no request yet.
    void FreshServer() {
        server = std::make_unique<qyx::test::TestHttpServer>();
        ASSERT_TRUE(server->Start());
        server->Route("/rest/v2/downloader/track", qyx::test::Reply::Status(200, "ok"));
    }

    // Runs the child in `mode`; it must end by itself with `exitCode` after sending
    // exactly one report, whose body is returned.
    std::string CrashAndReport(const std::string& mode, DWORD exitCode) {
        ChildRun run = RunChild(server->BaseUrl(), mode);
        EXPECT_TRUE(run.ended) << "child still running"
                               << (run.debuggerStarted ? " under a debugger" : "");
        EXPECT_FALSE(run.debuggerStarted);
        EXPECT_EQ(run.exitCode, exitCode);
        if (!server->WaitForRequests(1, 10000)) return {};
        auto requests = server->Requests();
        EXPECT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/rest/v2/downloader/track?client_sign=crash-sign");
        return requests[0].body;
    }

    std::unique_ptr<qyx::test::TestHttpServer> server;
};

constexpr DWORD kAccessViolation = 0xC0000005;

TEST_F(CrashCaptureTest, FaultInOwnCodeReportsItsModuleAndSection) {
    TextSection text;
    ASSERT_TRUE(ReadTextSection(text));
    struct Case {
        const char* mode;
        DWORD code;
    } cases[] = {
        {"own", kAccessViolation},
        {"thread", kAccessViolation},
        {"overflow", 0xC00000FD},  // the report needs more stack than is left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FreshServer();
        std::string body = CrashAndReport(c.mode, c.code);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(ReportField(body, "crash"), "1");
        EXPECT_EQ(ReportField(body, "crashcode"), std::to_string(c.code));
        const std::string attr = ReportField(body, "crashattr");
        ASSERT_TRUE(std::regex_match(attr, std::regex("0x[0-9A-F]{8}"))) << attr;
        EXPECT_EQ(Lower(ReportField(body, "crashfilename")), Lower(kChild));
        EXPECT_EQ(ReportField(body, "crashsection"), ".text");
        // The offset is the address less the module base and the section's start.
        const uint32_t address = std::stoul(attr.substr(2), nullptr, 16);
        const uint32_t base = std::stoul(ReportField(body, "channel"), nullptr, 16);
        const uint32_t rva = address - base;
        EXPECT_GE(rva, text.virtualAddress);
        EXPECT_LE(rva, text.virtualAddress + text.extent);
        EXPECT_EQ(ReportField(body, "crashoffset"), std::to_string(rva - text.virtualAddress));
        EXPECT_EQ(ReportField(body, "downstate"), "1017");
    }
}

TEST_F(CrashCaptureTest, FaultInFreeMemoryReportsNoModule) {
    std::string body = CrashAndReport("free", kAccessViolation);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(ReportField(body, "crash"), "1");
    EXPECT_EQ(ReportField(body, "crashcode"), "3221225477");
    EXPECT_EQ(ReportField(body, "crashattr"), "0x" + ReportField(body, "channel"));
    EXPECT_EQ(ReportField(body, "crashoffset"), "0");
    EXPECT_EQ(ReportField(body, "crashfilename"), "-");
    EXPECT_EQ(ReportField(body, "crashsection"), "-");
}

TEST_F(CrashCaptureTest, RaisedExceptionEndsWithItsCode) {
    std::string body = CrashAndReport("raise", 0xE0001234);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(ReportField(body, "crash"), "1");
    EXPECT_EQ(ReportField(body, "crashcode"), std::to_string(0xE0001234u));
}

TEST_F(CrashCaptureTest, SecondCrashDuringTheReportIsNotCapturedAndDoesNotCutItOff) {
    // The reply waits, so the other thread's crash lands while the first report is out.
    server->Route("/rest/v2/downloader/track", [] {
        auto reply = qyx::test::Reply::Status(200, "ok");
        reply.delayMs = 1500;
        return reply;
    }());
    std::string body = CrashAndReport("twice", kAccessViolation);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(ReportField(body, "crashcode"), "3221225477");
}

TEST_F(CrashCaptureTest, UncaughtCppExceptionIsReportedAsACrash) {
    // Escaping a thread's body (std::terminate) or caught by a guarded body: either way a
    // report with the crash fields, the end with the C++ exception code, and no dialog.
    for (const char* mode : {"throw", "guarded"}) {
        SCOPED_TRACE(mode);
        FreshServer();
        const std::string folder = DumpFolderWithOldDumps(std::string("dumps-") + mode);
        std::string body = CrashAndReport(std::string(mode) + " " + folder, 0xE06D7363);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(ReportField(body, "crash"), "1");
        EXPECT_EQ(ReportField(body, "crashcode"), std::to_string(0xE06D7363u));
        EXPECT_EQ(Lower(ReportField(body, "crashfilename")), Lower(kChild));
        EXPECT_EQ(ReportField(body, "crashsection"), ".text");
        const auto dumps = Dumps(folder);
        ASSERT_EQ(dumps.size(), 3u) << "the newest three are kept";
        EXPECT_EQ(dumps[0], "crash-20000102-000000-1.dmp");
        const DumpFacts dump = ReadDump(folder + "\\" + dumps.back());
        EXPECT_TRUE(dump.valid);
        EXPECT_TRUE(dump.threads);
        EXPECT_EQ(dump.exceptionCode, 0xE06D7363u) << "the dump names the throwing thread";
    }
}

TEST_F(CrashCaptureTest, AccessViolationLeavesAMinidumpWithTheException) {
    const std::string folder = DumpFolderWithOldDumps("dumps-own");
    std::string body = CrashAndReport("own " + folder, kAccessViolation);
    ASSERT_FALSE(body.empty());
    const auto dumps = Dumps(folder);
    ASSERT_EQ(dumps.size(), 3u);
    const DumpFacts dump = ReadDump(folder + "\\" + dumps.back());
    EXPECT_TRUE(dump.valid);
    EXPECT_TRUE(dump.threads);
    EXPECT_EQ(dump.exceptionCode, kAccessViolation);
}

}  // namespace
