// Storage of the process-wide platform bundle.
#include "platform/platform.h"

namespace qyx {

Platform& CurrentPlatform() {
    static Platform platform;
    return platform;
}

}  // namespace qyx
