// Off Windows there is no native window: the kit runs on its headless host instead.
#include "platform/window_host.h"

namespace qyx {

std::unique_ptr<WindowHost> CreateNativeWindowHost() {
    return nullptr;
}

}  // namespace qyx
