// Factories of the Windows adapters behind the Dialogs and Tray ports, for the entry
// point's Platform bundle and the Wine tests.
#pragma once

#include <memory>

#include "platform/dialogs.h"
#include "platform/tray.h"

namespace qyx {

std::unique_ptr<Dialogs> MakeWin32Dialogs();
std::unique_ptr<Tray> MakeWin32Tray();

}  // namespace qyx
