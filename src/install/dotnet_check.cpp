// .NET Framework 2.0 prerequisite check (see dotnet_check.h).
#include "install/dotnet_check.h"

#include <algorithm>
#include <string>

#include "platform/file.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "tasks/product_manager.h"

namespace qyx {

namespace {

constexpr std::u16string_view kFrameworkKey = u"SOFTWARE\\Microsoft\\.NETFramework\\";
constexpr std::u16string_view kPolicy20 = u"SOFTWARE\\Microsoft\\.NETFramework\\policy\\v2.0";
constexpr std::u16string_view kPolicy2050727 =
    u"SOFTWARE\\Microsoft\\.NETFramework\\policy\\v2.0.50727";
constexpr std::u16string_view kNoGuiFromShim = u"NoGuiFromShim";
constexpr size_t kInstallRootBytes = 260;
constexpr int kCheckerResourceId = 105;

bool HoldsExactly(File& file, const std::string& bytes) {
    if (file.Size() != static_cast<int64_t>(bytes.size())) return false;
    char buffer[16384];
    for (size_t at = 0; at < bytes.size();) {
        size_t got = 0;
        const size_t want = std::min(sizeof(buffer), bytes.size() - at);
        if (!file.ReadAt(static_cast<int64_t>(at), buffer, want, &got) || got == 0) return false;
        if (bytes.compare(at, got, buffer, got) != 0) return false;
        at += got;
    }
    return true;
}

}  // namespace

bool hasDotNet20Registry(Platform& p) {
    if (!p.registry) return false;
    Registry& reg = *p.registry;
    const bool policy = reg.Open(Hive::LocalMachine, kPolicy20, reg_access::kRead, false) ||
                        reg.Open(Hive::LocalMachine, kPolicy2050727, reg_access::kRead, false);
    if (!policy) return false;
    auto key = reg.Open(Hive::LocalMachine, kFrameworkKey, reg_access::kRead, false);
    if (!key) return false;
    auto root = key->Query(u"InstallRoot", kInstallRootBytes);
    return root && root->type == reg_type::kSz && !RegBytesToText(root->data).empty();
}

bool runHiddenAndWait(Platform& p, std::u16string_view commandLine, uint32_t timeoutMs,
                      const std::atomic<bool>* stop) {
    if (!p.processes || commandLine.size() + 1 > kHiddenCommandLineChars) return false;
    auto code = p.processes->RunHidden(commandLine, timeoutMs, stop);
    return code && *code == 0;
}

bool checkDotNetFramework(Platform& p, std::u16string_view checkerPath, uint32_t timeoutMs,
                          const std::atomic<bool>* stop) {
    if (checkerPath.empty() || !hasDotNet20Registry(p)) return false;

    // Keeps the runtime's shim from showing its own error window when it cannot start.
    auto key = p.registry->Open(Hive::LocalMachine, kFrameworkKey,
                                reg_access::kRead | reg_access::kWrite, false);
    // Absent: set, then removed. A DWORD 0: set, then put back to 0 (rather than lost).
    // Anything else (already 1, or a value of another type) is left alone.
    bool setHere = false;
    bool wasZero = false;
    if (key) {
        if (!key->ValueExists(kNoGuiFromShim)) {
            setHere = key->WriteDword(kNoGuiFromShim, 1);
        } else if (auto current = key->ReadDword(kNoGuiFromShim); current && *current == 0) {
            wasZero = true;
            setHere = key->WriteDword(kNoGuiFromShim, 1);
        }
    }

    // Unquoted, a path with blanks would let CreateProcess try each shorter prefix first
    // ("C:\Documents.exe" for "C:\Documents and Settings\..."), elevated.
    std::u16string commandLine = u"\"";
    commandLine += checkerPath;
    commandLine += u'"';
    const uint32_t previous = p.processes ? p.processes->SetErrorMode(kCheckerErrorMode) : 0;
    const bool result = runHiddenAndWait(p, commandLine, timeoutMs, stop);
    if (p.processes) p.processes->SetErrorMode(previous);

    if (key && setHere) {
        if (wasZero) {
            key->WriteDword(kNoGuiFromShim, 0);
        } else {
            key->DeleteValue(kNoGuiFromShim);
        }
    }
    return result;
}

bool checkDotNetFramework(QyxDownMgr& mgr, uint32_t timeoutMs, const std::atomic<bool>* stop) {
    // A partly written file is not the checker and must not run.
    if (!mgr.checkerExtracted) return false;
    Platform& p = mgr.platform();
    if (!p.resources) return false;
    // Every user may write to the data folder and the checker runs elevated: it runs only
    // while it still holds the resource's bytes, and is held open against writes and
    // deletes from that comparison until it has ended.
    FileSystem& files = *p.files;
    auto held =
        files.Open(mgr.checkerPath, kAccessRead, kShareRead, FileDisposition::kOpenExisting);
    const auto expected = p.resources->Load(u"EXE", kCheckerResourceId);
    if (!held || !expected || !HoldsExactly(*held, *expected)) return false;
    return checkDotNetFramework(p, mgr.checkerPath, timeoutMs, stop);
}

}  // namespace qyx
