// Processes port on Windows: CreateProcessW for hidden children, ShellExecuteExW for
// setup programs, ShellExecuteW for the default action, SetErrorMode.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

class Handle {
  public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

// A terminated process still needs a moment to go away; this bounds that wait.
constexpr DWORD kTerminateWaitMs = 5000;
// Slice of the wait for a setup program, so a stop request is seen.
constexpr DWORD kWaitSliceMs = 100;

class Win32Processes final : public Processes {
  public:
    std::optional<uint32_t> RunHidden(std::u16string_view commandLine, uint32_t timeoutMs,
                                      const std::atomic<bool>* stop) override {
        // CreateProcessW may write into its command line buffer.
        std::wstring buffer(reinterpret_cast<const wchar_t*>(commandLine.data()),
                            commandLine.size());
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &si, &pi)) {
            return std::nullopt;
        }
        Handle process(pi.hProcess);
        Handle thread(pi.hThread);
        // Waited in short slices so that a stop request ends the wait soon.
        const DWORD start = GetTickCount();
        DWORD waited = WAIT_TIMEOUT;
        while (true) {
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= timeoutMs || (stop && stop->load())) break;
            const DWORD slice = std::min<DWORD>(kWaitSliceMs, timeoutMs - elapsed);
            waited = WaitForSingleObject(process.get(), slice);
            if (waited != WAIT_TIMEOUT) break;
        }
        if (waited != WAIT_OBJECT_0) {
            // The checker is a separate process: ending it is allowed and wanted here,
            // after its time-out or when the run stops.
            TerminateProcess(process.get(), static_cast<UINT>(-1));
            WaitForSingleObject(process.get(), kTerminateWaitMs);
        }
        DWORD code = static_cast<DWORD>(-1);
        if (!GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(code);
    }

    int32_t ShellExecuteAndWait(std::u16string_view verb, std::u16string_view file,
                                std::u16string_view parameters,
                                const std::atomic<bool>* stop) override {
        const std::u16string verbText(verb), fileText(file), paramText(parameters);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = nullptr;
        info.lpVerb = verbText.empty() ? nullptr : W(verbText);
        info.lpFile = W(fileText);
        info.lpParameters = W(paramText);
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info) || !info.hProcess) return -1;
        Handle process(info.hProcess);
        for (;;) {
            const DWORD wait = WaitForSingleObject(process.get(), stop ? kWaitSliceMs : INFINITE);
            if (wait == WAIT_OBJECT_0) break;
            if (wait != WAIT_TIMEOUT) return -1;
            if (stop && stop->load()) return -1;
        }
        DWORD code = static_cast<DWORD>(-1);
        if (!GetExitCodeProcess(process.get(), &code)) return -1;
        return static_cast<int32_t>(code);
    }

    intptr_t ShellOpen(std::u16string_view verb, std::u16string_view file,
                       std::u16string_view parameters) override {
        const std::u16string verbText(verb), fileText(file), paramText(parameters);
        HINSTANCE result =
            ShellExecuteW(nullptr, verbText.empty() ? nullptr : W(verbText), W(fileText),
                          paramText.empty() ? nullptr : W(paramText), nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<intptr_t>(result);
    }

    uint32_t SetErrorMode(uint32_t mode) override { return ::SetErrorMode(mode); }
};

}  // namespace

std::unique_ptr<Processes> MakeWin32Processes() {
    return std::make_unique<Win32Processes>();
}

}  // namespace qyx
