// POSIX implementation of the test server's socket calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "http/server_socket.h"

namespace qyx::test::sock {

namespace {
// Puts the server's few socket calls on POSIX descriptors and folds errno into the small set of
// results the header promises. Both waits go through Poll, which restarts after a signal with the
// full `ms` again. A hang-up or socket error also counts as ready, and is left for the Recv or
// Send that follows to report.
int Poll(Handle h, short events, uint32_t ms) {
    pollfd p{static_cast<int>(h), events, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(ms));
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
}  // namespace

Handle ListenLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalid;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    int on = 1;
    // Lets a fixed port be bound while old connections on it are in TIME_WAIT.
    if (port != 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // getsockname overwrites `a` with the bound address, which is how the port picked for 0 is
    // learned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return kInvalid;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int WaitReadable(Handle h, uint32_t ms) {
    return Poll(h, POLLIN, ms);
}
int WaitWritable(Handle h, uint32_t ms) {
    return Poll(h, POLLOUT, ms);
}

Handle Accept(Handle listener) {
    int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd < 0 ? kInvalid : fd;
}

int Recv(Handle h, char* data, int size) {
    ssize_t r = ::recv(static_cast<int>(h), data, static_cast<size_t>(size), 0);
    // An interrupted call counts as would-block, so the caller just tries again.
    if (r < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
    return static_cast<int>(r);
}

int Send(Handle h, const char* data, int size) {
    // Without MSG_NOSIGNAL a send to a closed peer would raise SIGPIPE, which by default ends the
    // process.
    ssize_t r = ::send(static_cast<int>(h), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (r < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
    return static_cast<int>(r);
}

void ShutdownBoth(Handle h) {
    ::shutdown(static_cast<int>(h), SHUT_RDWR);
}
void Close(Handle h) {
    ::close(static_cast<int>(h));
}

}  // namespace qyx::test::sock
