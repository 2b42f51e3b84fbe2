// The last resort for an error that nothing on a thread handled: a C++ exception that
// escaped a thread's body. Crash capture installs the handler (on Windows it reports the
// crash and ends the process); without one the process aborts.
#pragma once

namespace qyx {

using FatalErrorHandler = void (*)();

void SetFatalErrorHandler(FatalErrorHandler handler);

// Runs the handler; aborts when there is none or it returns.
[[noreturn]] void FatalError();

// Runs `body`; an exception that escapes it is a fatal error, reported as a crash rather
// than left to end the process unseen.
template <typename Body>
void RunGuarded(Body&& body) {
    try {
        body();
    } catch (...) {
        FatalError();
    }
}

}  // namespace qyx
