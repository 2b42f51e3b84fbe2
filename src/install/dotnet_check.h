// The .NET Framework 2.0 prerequisite: a registry test and, when it passes, a run of the
// embedded checker program, which only exits with 0 when the runtime really loads. The
// answer picks which of the runtime service's download addresses is used.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace qyx {

struct Platform;
class QyxDownMgr;

// The checker is allowed this long before it is ended and counted as failed.
constexpr uint32_t kCheckerTimeoutMs = 20000;
// Error mode while the checker runs: no critical-error, fault or open-file boxes.
constexpr uint32_t kCheckerErrorMode = 0x8003;
// Size of the command line buffer, terminator included.
constexpr size_t kHiddenCommandLineChars = 260;

// True when a v2.0 or v2.0.50727 policy key exists and "InstallRoot" is a non-empty REG_SZ.
bool hasDotNet20Registry(Platform& p);

// Runs `commandLine` hidden and waits up to `timeoutMs`; true when it exited with 0.
// A command line that does not fit the buffer is refused (false), not truncated.
// `stop`, when given, ends the wait early (the checker is ended; false).
bool runHiddenAndWait(Platform& p, std::u16string_view commandLine,
                      uint32_t timeoutMs = kCheckerTimeoutMs,
                      const std::atomic<bool>* stop = nullptr);

// The whole check; false for an empty path, without the registry keys, or when the
// checker fails. "NoGuiFromShim" is 1 while the checker runs and removed afterwards
// unless it was already set; the error mode is restored. The path is run quoted, so a
// folder with blanks cannot make the system start a different program.
bool checkDotNetFramework(Platform& p, std::u16string_view checkerPath,
                          uint32_t timeoutMs = kCheckerTimeoutMs,
                          const std::atomic<bool>* stop = nullptr);

// The check as the preparation step runs it: the manager's extracted checker, and false
// without running anything when the manager did not write it whole or the file no longer
// holds the embedded checker's bytes. The file is held open (others may only read) until
// the checker has ended. The caller stores the answer in frameworkPresent.
bool checkDotNetFramework(QyxDownMgr& mgr, uint32_t timeoutMs = kCheckerTimeoutMs,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace qyx
