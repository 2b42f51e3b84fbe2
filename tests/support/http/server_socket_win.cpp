// WinSock implementation of the test server's socket calls (WinSock is started once).
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "http/server_socket.h"

namespace qyx::test::sock {

namespace {
// Puts the same socket calls on WinSock, with select for the bounded waits and SOCKET values
// carried as Handle. ListenLoopback goes through Started first, since socket calls fail before
// WSAStartup; the other calls work on sockets that began with it, so they don't check again.
bool Started() {
    // A local static is initialised once even when threads race, so WSAStartup runs once and its
    // result is kept.
    static const bool ok = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

int Select(Handle h, bool write, uint32_t ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(h), &set);
    // Whole seconds and the rest in microseconds: 1500 ms gives 1 and 500000.
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    // WinSock ignores the first argument, so 0 will do.
    int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
    return r == SOCKET_ERROR ? -1 : (r > 0 ? 1 : 0);
}
}  // namespace

Handle ListenLoopback(uint16_t& port) {
    if (!Started()) return kInvalid;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kInvalid;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int len = sizeof a;
    BOOL on = TRUE;
    if (port != 0)
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    // getsockname refills `a` with the bound address, giving the real port when 0 was asked for.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        closesocket(s);
        return kInvalid;
    }
    port = ntohs(a.sin_port);
    return static_cast<Handle>(s);
}

int WaitReadable(Handle h, uint32_t ms) {
    return Select(h, false, ms);
}
int WaitWritable(Handle h, uint32_t ms) {
    return Select(h, true, ms);
}

Handle Accept(Handle listener) {
    SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kInvalid;
    // Makes the socket non-blocking, so Recv and Send can answer -2 instead of waiting.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    return static_cast<Handle>(s);
}

int Recv(Handle h, char* data, int size) {
    int r = ::recv(static_cast<SOCKET>(h), data, size, 0);
    if (r == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? -2 : -1;
    return r;
}

int Send(Handle h, const char* data, int size) {
    int r = ::send(static_cast<SOCKET>(h), data, size, 0);
    if (r == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? -2 : -1;
    return r;
}

void ShutdownBoth(Handle h) {
    ::shutdown(static_cast<SOCKET>(h), SD_BOTH);
}
void Close(Handle h) {
    closesocket(static_cast<SOCKET>(h));
}

}  // namespace qyx::test::sock
