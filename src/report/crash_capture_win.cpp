// The unhandled-exception filter on Windows: reads the live process to locate the
// faulting address, fills the usage record's crash fields, leaves a minidump in the
// data folder, posts the usage report on the crashing thread and returns
// EXCEPTION_EXECUTE_HANDLER, so the system ends the process with the exception code and
// shows no error dialog. Uncaught C++ exceptions take the same way from the terminate
// handler.
#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "config/usage_record.h"
#include "report/crash_capture.h"
#include "report/fatal_error.h"
#include "report/usage_report.h"

namespace qyx {

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Longest a report can take: name lookup, a 6 s connect, a 30 s send and a 15 s receive.
constexpr DWORD kReportWaitMs = 60000;
constexpr SIZE_T kHelperStack = 1 << 20;

class LiveMemory : public CrashMemory {
  public:
    bool Query(uintptr_t address, MemoryRegion& region) override {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0)
            return false;
        region.free = info.State == MEM_FREE;
        region.allocationBase = reinterpret_cast<uintptr_t>(info.AllocationBase);
        return true;
    }

    std::u16string ModuleFileName(uintptr_t base) override {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(base), path, MAX_PATH);
        if (n == 0) return {};
        return std::u16string(reinterpret_cast<const char16_t*>(path), n);
    }

    // Copies only from committed, readable pages, so a damaged header cannot fault the
    // filter itself.
    size_t Read(uintptr_t address, void* out, size_t size) override {
        size_t done = 0;
        while (done < size) {
            const uintptr_t at = address + done;
            MEMORY_BASIC_INFORMATION info;
            if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
            if (info.State != MEM_COMMIT || !(info.Protect & kReadable) ||
                (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
                break;
            const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
            size_t piece = size - done;
            if (end - at < piece) piece = end - at;
            std::memcpy(static_cast<char*>(out) + done, reinterpret_cast<const void*>(at), piece);
            done += piece;
        }
        return done;
    }

    std::u16string SectionText(std::string_view name) override {
        if (name.empty()) return {};
        UINT codePage = CP_ACP;
        DWORD userPage = 0;
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&userPage), sizeof userPage / sizeof(WCHAR)) &&
            userPage != 0)
            codePage = userPage;
        wchar_t text[16];
        int n =
            MultiByteToWideChar(codePage, 0, name.data(), static_cast<int>(name.size()), text, 16);
        if (n <= 0) return {};
        return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
    }
};

struct Fault {
    uint32_t code;
    uintptr_t address;
    EXCEPTION_POINTERS* info;  // for an uncaught C++ exception, made from its thread's registers
    DWORD threadId;            // the thread that crashed
};

// --- Minidumps --------------------------------------------------------------------------

using WriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                  PMINIDUMP_EXCEPTION_INFORMATION,
                                  PMINIDUMP_USER_STREAM_INFORMATION,
                                  PMINIDUMP_CALLBACK_INFORMATION);

// Set at start-up, read by the crashing thread: loading a library inside a crash could
// deadlock on the loader lock.
std::wstring dumpFolder;
WriteDumpFn writeDump = nullptr;

// Keeps the newest `keep` dumps of the folder (their names sort by time).
void PruneDumps(const std::wstring& folder, size_t keep) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"crash-*.dmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + keep < names.size(); ++i) DeleteFileW((folder + names[i]).c_str());
}

void WriteDump(const Fault& fault) {
    if (!writeDump || dumpFolder.empty()) return;
    PruneDumps(dumpFolder, kCrashDumpsKept - 1);
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t name[64];
    wsprintfW(name, L"crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", t.wYear, t.wMonth, t.wDay, t.wHour,
              t.wMinute, t.wSecond, GetCurrentProcessId());
    HANDLE file = CreateFileW((dumpFolder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = fault.threadId;
    exception.ExceptionPointers = fault.info;
    exception.ClientPointers = FALSE;
    // A small dump: thread stacks, the exception and the module list.
    writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
              fault.info ? &exception : nullptr, nullptr, nullptr);
    CloseHandle(file);
}

// The bundle the report reads, set once by InstallCrashCapture.
std::atomic<Platform*> reportPlatform{nullptr};

void CaptureAndReport(const Fault& fault) {
    LiveMemory memory;
    Usage().crash = CaptureCrash(memory, fault.code, fault.address);
    WriteDump(fault);
    if (Platform* platform = reportPlatform.load()) SendUsageReport(*platform, Usage());
}

DWORD WINAPI ReportThread(void* fault) {
    CaptureAndReport(*static_cast<const Fault*>(fault));
    return 0;
}

// Id of the thread whose crash is being reported; 0 before the first crash.
std::atomic<DWORD> reportingThread{0};
// Id of the thread that makes the report for an overflowed one; 0 when there is none.
std::atomic<DWORD> reportHelper{0};

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
    DWORD self = GetCurrentThreadId();
    DWORD first = 0;
    if (!reportingThread.compare_exchange_strong(first, self)) {
        // A crash inside the report (on this thread or its helper) ends the process at
        // once; one on another thread lets the first report finish, since ending the
        // process would cut it off.
        if (first != self && reportHelper.load() != self) Sleep(kReportWaitMs);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    const uint32_t code = record ? record->ExceptionCode : 0;
    const uintptr_t address = record ? reinterpret_cast<uintptr_t>(record->ExceptionAddress) : 0;
    const Fault fault{code, address, info, self};
    if (code == EXCEPTION_STACK_OVERFLOW) {
        // The overflowed thread has a few pages of stack left, too little for the
        // report: it is made on a fresh thread while this one waits for it.
        DWORD helperId = 0;
        HANDLE helper =
            CreateThread(nullptr, kHelperStack, ReportThread, const_cast<Fault*>(&fault),
                         CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &helperId);
        if (helper) {
            reportHelper.store(helperId);  // known before it runs, in case it crashes too
            ResumeThread(helper);
            WaitForSingleObject(helper, kReportWaitMs);
            CloseHandle(helper);
            return EXCEPTION_EXECUTE_HANDLER;
        }
    }
    CaptureAndReport(fault);
    return EXCEPTION_EXECUTE_HANDLER;
}

// An uncaught C++ exception has no exception context of its own. A helper thread reads
// the throwing thread's registers while it waits, so the minidump names that thread and
// its stack as a fault's dump does, and makes the report. (Capturing its own context
// would need frame pointers, which optimised code does not keep.)
struct UncaughtReport {
    Fault fault;
    HANDLE thread;
    CONTEXT context;
    EXCEPTION_RECORD record;
    EXCEPTION_POINTERS pointers;
};

DWORD WINAPI UncaughtReportThread(void* job) {
    auto& report = *static_cast<UncaughtReport*>(job);
    report.context.ContextFlags = CONTEXT_FULL;
    if (SuspendThread(report.thread) != static_cast<DWORD>(-1)) {
        if (GetThreadContext(report.thread, &report.context)) {
            report.record.ExceptionCode = kCppExceptionCode;
            report.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
            report.record.ExceptionAddress = reinterpret_cast<void*>(report.fault.address);
            report.pointers = {&report.record, &report.context};
            report.fault.info = &report.pointers;
        }
        ResumeThread(report.thread);
    }
    CaptureAndReport(report.fault);
    return 0;
}

// An uncaught C++ exception (std::terminate, or a guarded thread body): reported like a
// crash at the address it was noticed, then the process ends with kCppExceptionCode at
// once, without the runtime's abort message or dialog.
[[noreturn, gnu::noinline]] void ReportUncaught() {
    const uintptr_t address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    DWORD self = GetCurrentThreadId();
    DWORD first = 0;
    if (reportingThread.compare_exchange_strong(first, self)) {
        static UncaughtReport report{};  // one report per process
        report.fault = Fault{kCppExceptionCode, address, nullptr, self};
        report.thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, self);
        DWORD helperId = 0;
        HANDLE helper =
            report.thread
                ? CreateThread(nullptr, kHelperStack, UncaughtReportThread, &report,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &helperId)
                : nullptr;
        if (helper) {
            reportHelper.store(helperId);  // known before it runs, in case it crashes too
            ResumeThread(helper);
            WaitForSingleObject(helper, kReportWaitMs);
            CloseHandle(helper);
        } else {
            CaptureAndReport(report.fault);
        }
    } else if (first != self && reportHelper.load() != self) {
        Sleep(kReportWaitMs);  // another thread's report goes first; the process ends with it
    }
    TerminateProcess(GetCurrentProcess(), kCppExceptionCode);
    for (;;) Sleep(INFINITE);
}

}  // namespace

void InstallCrashCapture(Platform& platform) {
    reportPlatform.store(&platform);
    SetUnhandledExceptionFilter(CrashFilter);
    std::set_terminate(ReportUncaught);
    SetFatalErrorHandler(ReportUncaught);
}

void ForgetCrashPlatform() {
    reportPlatform.store(nullptr);
}

void SetCrashDumpFolder(const std::u16string& folder) {
    if (!writeDump) {
        // Loaded now, while loading is safe; the system folder only, never the program's.
        wchar_t system[MAX_PATH];
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n > 0 && n < MAX_PATH - 16) {
            const std::wstring path = std::wstring(system, n) + L"\\dbghelp.dll";
            if (HMODULE dbghelp = LoadLibraryW(path.c_str()))
                writeDump = reinterpret_cast<WriteDumpFn>(
                    reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
        }
    }
    std::wstring path(reinterpret_cast<const wchar_t*>(folder.data()), folder.size());
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
    dumpFolder = path;
}

}  // namespace qyx
