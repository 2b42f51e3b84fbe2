// Processes port: starting other programs and waiting for them. The installer runs the
// downloaded setup program through the shell and the .NET checker as a hidden child.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qyx {

class Processes {
  public:
    virtual ~Processes() = default;

    // Starts `commandLine` as a hidden child (no console window, the caller's environment
    // and folder) and waits at most `timeoutMs`, or until `stop` (when given) becomes
    // true. A child still running then is ended with exit code -1. Nothing when the
    // process could not be created or its exit code could not be read; otherwise the
    // exit code.
    virtual std::optional<uint32_t> RunHidden(std::u16string_view commandLine, uint32_t timeoutMs,
                                              const std::atomic<bool>* stop) = 0;

    // Shell-executes `file` with `verb` ("open", "runas") and `parameters`, shown
    // normally, and waits until the started process ends. -1 when no process was
    // started. When `stop` becomes true the wait ends early with -1; the program keeps
    // running (it is another process and is never ended from here).
    virtual int32_t ShellExecuteAndWait(std::u16string_view verb, std::u16string_view file,
                                        std::u16string_view parameters,
                                        const std::atomic<bool>* stop) = 0;

    // Fire-and-forget shell execution. An empty verb is the default action. Returns the
    // shell's result code: above 32 means success.
    virtual intptr_t ShellOpen(std::u16string_view verb, std::u16string_view file,
                               std::u16string_view parameters) = 0;

    // Sets the process-wide error mode and returns the previous one.
    virtual uint32_t SetErrorMode(uint32_t mode) = 0;
};

}  // namespace qyx
