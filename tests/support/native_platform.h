// A bundle that holds only this build's real File and Network adapters (the Platform
// defaults), for tests of the engine and the transport that need no other port.
#pragma once

#include "platform/platform.h"

namespace qyx {

inline Platform& NativePlatform() {
    static Platform platform;
    return platform;
}

}  // namespace qyx
