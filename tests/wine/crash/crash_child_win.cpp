// A program that arms crash capture and then faults in the way its second argument
// names, so the Wine test can check the report that reaches its loopback server and
// how the process ends. Usage: qyx_crash_child <service base>
// <own|thread|overflow|free|raise|twice|throw|guarded> [dump folder] Where the expected crash
// address is only known here, it travels in the report's "channel" field as eight hexadecimal
// digits.
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/text.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "platform/win32/adapters.h"
#include "report/crash_capture.h"
#include "report/fatal_error.h"

namespace {

constexpr DWORD kRaisedCode = 0xE0001234;
constexpr DWORD kSecondCode = 0xE0000B0B;

// A store into a page that allows no access. (Not a null pointer: a 32-bit process
// under Wine may have its lowest pages mapped.)
[[gnu::noinline]] void Throw() {
    throw std::runtime_error("nobody catches this");
}

[[gnu::noinline]] void WriteToNoAccessPage() {
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (!page) ExitProcess(4);
    *static_cast<volatile int*>(page) = 1;
}

// Recursion that nothing can turn into a loop: every frame keeps a buffer alive.
// The stop condition is never met but the compiler cannot know that.
volatile int neverDeep = -1;
[[gnu::noinline]] int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == neverDeep) return 0;
    return Recurse(depth + 1) + frame[0];
}

// The first crash's report is under way once its fields are in the record.
void WaitUntilReporting() {
    const DWORD deadline = GetTickCount() + 20000;
    while (!*static_cast<volatile bool*>(&qyx::Usage().crash.crash)) {
        if (static_cast<int32_t>(GetTickCount() - deadline) > 0) ExitProcess(2);
        Sleep(1);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 3;
    qyx::Platform platform;
    auto registry = qyx::MakeWin32Registry();
    auto shell = qyx::MakeWin32Shell();
    auto system = qyx::MakeWin32SystemInfo();
    platform.registry = registry.get();
    platform.shell = shell.get();
    platform.system = system.get();
    platform.files = &qyx::NativeFileSystem();
    platform.network = &qyx::SystemNetwork();

    qyx::SetRuntimeServiceBase(qyx::FromW(argv[1]));
    qyx::Usage().product_id = 1234;
    qyx::Usage().client_sign = u"crash-sign";
    qyx::InstallCrashCapture(platform);
    if (argc > 3) qyx::SetCrashDumpFolder(qyx::FromW(argv[3]));
    const std::u16string ownBase = qyx::Format(
        u"%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))));

    const std::wstring mode = argv[2];
    if (mode == L"own") {
        qyx::Usage().channel = qyx::Format(
            u"%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))));
        WriteToNoAccessPage();
    } else if (mode == L"thread") {
        qyx::Usage().channel = qyx::Format(
            u"%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))));
        std::thread worker(WriteToNoAccessPage);
        worker.join();
    } else if (mode == L"free") {
        // Code run at an address whose memory was just given back.
        void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        if (!page) return 4;
        VirtualFree(page, 0, MEM_RELEASE);
        qyx::Usage().channel =
            qyx::Format(u"%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page)));
        reinterpret_cast<void (*)()>(page)();
    } else if (mode == L"raise") {
        RaiseException(kRaisedCode, 0, 0, nullptr);
    } else if (mode == L"overflow") {
        qyx::Usage().channel = qyx::Format(
            u"%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))));
        return Recurse(0);
    } else if (mode == L"throw") {
        // An exception that leaves a thread's body reaches std::terminate.
        qyx::Usage().channel = ownBase;
        std::thread worker(Throw);
        worker.join();
    } else if (mode == L"guarded") {
        // A worker body that catches what escapes it and reports it.
        qyx::Usage().channel = ownBase;
        std::thread worker([] { qyx::RunGuarded(Throw); });
        worker.join();
    } else if (mode == L"twice") {
        // A second thread crashes while the first crash is being reported.
        std::thread second([] {
            WaitUntilReporting();
            RaiseException(kSecondCode, 0, 0, nullptr);
        });
        WriteToNoAccessPage();
        second.join();
    }
    return 1;  // not reached when the fault was captured
}
