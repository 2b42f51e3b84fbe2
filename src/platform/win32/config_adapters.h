// Factories of the real Win32 Registry, Shell, SystemInfo and Resources adapters, for the
// entry point's Platform bundle and for the Wine tests.
#pragma once

#include <memory>

#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/system_info.h"

namespace qyx {

std::unique_ptr<Registry> MakeWin32Registry();
std::unique_ptr<Shell> MakeWin32Shell();
std::unique_ptr<SystemInfo> MakeWin32SystemInfo();
// Resources of the running executable, in the module's default resource language.
std::unique_ptr<Resources> MakeWin32Resources();

}  // namespace qyx
