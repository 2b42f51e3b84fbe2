// The few socket calls the test HTTP server needs (listen on loopback, accept, bounded
// waits, non-blocking send and receive), with a POSIX and a WinSock implementation.
#pragma once

#include <cstdint>

namespace qyx::test::sock {

using Handle = intptr_t;
inline constexpr Handle kInvalid = -1;

// Listens on 127.0.0.1 at `port`, or at an ephemeral port when it is 0 (then `port` is
// set to it); kInvalid on failure. A given port may be reused at once after an earlier
// listener's connections.
Handle ListenLoopback(uint16_t& port);
// 1 ready, 0 after `ms` without it, -1 on an error.
int WaitReadable(Handle h, uint32_t ms);
int WaitWritable(Handle h, uint32_t ms);
// A non-blocking connected socket, or kInvalid.
Handle Accept(Handle listener);
// Bytes moved, 0 when the peer closed (Recv), -1 on an error, -2 when it would block.
int Recv(Handle h, char* data, int size);
int Send(Handle h, const char* data, int size);
void ShutdownBoth(Handle h);
void Close(Handle h);

}  // namespace qyx::test::sock
