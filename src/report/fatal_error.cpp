// Storage of the fatal-error handler.
#include "report/fatal_error.h"

#include <atomic>
#include <cstdlib>

namespace qyx {

namespace {
std::atomic<FatalErrorHandler> handler{nullptr};
}  // namespace

void SetFatalErrorHandler(FatalErrorHandler h) {
    handler.store(h);
}

void FatalError() {
    if (FatalErrorHandler h = handler.load()) h();
    std::abort();
}

}  // namespace qyx
