// Network port on POSIX sockets. Waits use select in short slices so that a Shutdown
// from another thread ends them promptly whatever the kernel does with a shut-down
// socket that is still connecting. Text is UTF-8 on the wire natively.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/socket.h"
#include "platform/socket_wait.h"
#include "xml/utf.h"

namespace qyx {

namespace {

// Owns one TCP descriptor. One thread may wait here while another calls Shutdown; shut_ is the
// state they share. The descriptor is closed only by the destructor, so its number cannot pass to
// another file while the object lives.
class PosixSocket final : public Socket {
  public:
    explicit PosixSocket(int fd) : fd_(fd) {}
    ~PosixSocket() override { ::close(fd_); }

    // Starts a connect without waiting for it and leaves the socket non-blocking. On Pending,
    // WaitWritable tells how it ended.
    ConnectStart BeginConnect(uint32_t address, uint16_t port) override {
        if (!SetBlocking(false)) return ConnectStart::Failed;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The port arrives in host order and is swapped here, so 80 goes out as bytes 00 50. The
        // address is stored as given and must already be in network order, as ResolveName returns
        // it.
        to.sin_port = htons(port);
        to.sin_addr.s_addr = address;
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return ConnectStart::Connected;
        return errno == EINPROGRESS ? ConnectStart::Pending : ConnectStart::Failed;
    }

    int WaitWritable(uint32_t ms) override {
        int ready = Wait(ms, true);
        if (ready <= 0) return ready;
        // After a non-blocking connect, writable also means "failed": check.
        int error = 0;
        // Reading SO_ERROR also clears it, so a failed connect is reported by this call and not
        // again by the next.
        socklen_t size = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
        return 1;
    }

    int WaitReadable(uint32_t ms) override { return Wait(ms, false); }

    bool SetBlocking(bool blocking) override {
        int flags = ::fcntl(fd_, F_GETFL, 0);
        if (flags < 0) return false;
        flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
        return ::fcntl(fd_, F_SETFL, flags) == 0;
    }

    int Send(const char* data, int length) override {
        ssize_t sent;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the process. Fewer bytes than asked may be sent, so callers
        // loop over the rest.
        do sent = ::send(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent < 0 ? -1 : static_cast<int>(sent);
    }

    int Recv(char* data, int size) override {
        ssize_t got;
        do got = ::recv(fd_, data, static_cast<size_t>(size), 0);
        while (got < 0 && errno == EINTR);
        // 0 means the peer has closed its side. On a non-blocking socket, having no data yet also
        // comes back as -1, so wait for readability first.
        return got < 0 ? -1 : static_cast<int>(got);
    }

    void Shutdown() override {
        // The flag is set before the system call, so a waiter woken by the shutdown already finds
        // it true.
        shut_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
    }

  private:
    int Wait(uint32_t ms, bool write) {
        // An error or hang-up also counts as ready: the call that follows reports it.
        pollfd watched{fd_, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        return SlicedWait(ms, shut_, [&](long slice) {
            int r = ::poll(&watched, 1, static_cast<int>(slice));
            // An interrupted poll counts as a slice in which nothing became ready, the same as a
            // time-out, and not as an error.
            if (r < 0) return errno == EINTR ? 0 : -1;
            return r > 0 ? 1 : 0;
        });
    }

    int fd_;
    std::atomic<bool> shut_{false};
};

class PosixNetwork final : public Network {
  public:
    std::unique_ptr<Socket> CreateTcpSocket() override {
        // IPv4 only, matching the 32-bit addresses used throughout. SOCK_CLOEXEC keeps the
        // descriptor out of programs this process starts.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixSocket>(fd);
    }

    std::vector<uint32_t> ResolveName(std::u16string_view host) override {
        std::vector<uint32_t> found;
        std::string name = ToAnsi(host);
        if (name.empty()) return found;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Without a socket type, getaddrinfo may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return found;
        for (addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == AF_INET)
                found.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        ::freeaddrinfo(list);
        return found;
    }

    std::string ToAnsi(std::u16string_view text) override {
        // Cuts at the first NUL, as a C string would end. When there is none, find returns npos
        // and min picks the full length.
        return Utf16ToUtf8(text.substr(0, std::min(text.size(), text.find(u'\0'))));
    }

    std::u16string FromAnsi(std::string_view bytes) override {
        return Utf8ToUtf16(bytes.substr(0, std::min(bytes.size(), bytes.find('\0'))));
    }
};

}  // namespace

Network& SystemNetwork() {
    static PosixNetwork network;
    return network;
}

}  // namespace qyx
