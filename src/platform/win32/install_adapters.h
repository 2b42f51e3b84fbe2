// Factories of the Windows adapters behind the Processes, Trust and Links ports, for the
// entry point (and the Wine tests) to put into the Platform bundle.
#pragma once

#include <memory>

#include "platform/links.h"
#include "platform/processes.h"
#include "platform/trust.h"

namespace qyx {

std::unique_ptr<Processes> NewWin32Processes();
std::unique_ptr<Trust> NewWin32Trust();
std::unique_ptr<Links> NewWin32Links();

}  // namespace qyx
