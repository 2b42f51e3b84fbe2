// Chooses the network that the transport uses.
#include "platform/platform.h"
#include "platform/socket.h"

namespace qyx {

Network& ActiveNetwork() {
    Network* chosen = CurrentPlatform().network;
    return chosen ? *chosen : SystemNetwork();
}

}  // namespace qyx
