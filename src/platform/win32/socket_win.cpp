// Network port on WinSock 2. WinSock is started once for the process (WSAStartup 2.2
// on first use, WSACleanup at exit). Waits use select in short slices so that a
// Shutdown from another thread ends them promptly. Wire text uses the ANSI code page.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/proxy_settings.h"
#include "platform/socket.h"
#include "platform/socket_wait.h"

namespace qyx {

namespace {

// Provides IPv4 TCP sockets, name lookup and conversion between UTF-16 and ANSI text.
// SystemNetwork holds a single WinNetwork whose session member starts WinSock; if that start
// failed, socket creation and name lookup give empty results while the text conversions still
// work. A connection begins with BeginConnect, which leaves the socket non-blocking; on Pending
// the caller waits for writability and may then switch back with SetBlocking(true). Waits and
// Shutdown share one atomic flag, so they may run on different threads.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data{};
        ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        // WSAStartup can succeed with a lower version than requested. That start still has to be
        // balanced by a WSACleanup, and clearing ok_ keeps the destructor from doing it twice.
        if (ok_ && data.wVersion != MAKEWORD(2, 2)) {
            WSACleanup();
            ok_ = false;
        }
    }
    ~WinsockSession() {
        if (ok_) WSACleanup();
    }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

class WinSocket final : public Socket {
  public:
    // Takes ownership of the handle, which the destructor closes.
    explicit WinSocket(SOCKET s) : s_(s) {}
    ~WinSocket() override { closesocket(s_); }

    ConnectStart BeginConnect(uint32_t address, uint16_t port) override {
        if (!SetBlocking(false)) return ConnectStart::Failed;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // The address is stored unconverted, so it must already be in network byte order, as
        // ResolveName returns it. The port comes in host order: 80 (0x0050) goes out as bytes 00
        // 50.
        to.sin_addr.s_addr = address;
        if (::connect(s_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return ConnectStart::Connected;
        // WSAEWOULDBLOCK is the normal answer of a non-blocking connect still under way; other
        // errors are final.
        return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::Pending : ConnectStart::Failed;
    }

    int WaitWritable(uint32_t ms) override { return Wait(ms, true); }
    int WaitReadable(uint32_t ms) override { return Wait(ms, false); }

    bool SetBlocking(bool blocking) override {
        u_long mode = blocking ? 0 : 1;
        return ioctlsocket(s_, FIONBIO, &mode) == 0;
    }

    int Send(const char* data, int length) override {
        // May accept fewer bytes than asked for, so the caller continues from the returned count.
        int sent = ::send(s_, data, length, 0);
        return sent == SOCKET_ERROR ? -1 : sent;
    }

    int Recv(char* data, int size) override {
        // Zero means the peer closed its side in an orderly way, which differs from the -1 of an
        // error.
        int got = ::recv(s_, data, size, 0);
        return got == SOCKET_ERROR ? -1 : got;
    }

    void Shutdown() override {
        // Stored before the shutdown, so a wait woken by it can already see the flag.
        shut_.store(true);
        ::shutdown(s_, SD_BOTH);
    }

  private:
    int Wait(uint32_t ms, bool write) {
        return SlicedWait(ms, shut_, [&](long slice) {
            // select overwrites its sets, so they are built afresh for each slice.
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s_, &set);
            // A failed non-blocking connect shows in the except set, not the write set.
            fd_set failed;
            FD_ZERO(&failed);
            FD_SET(s_, &failed);
            // Splits milliseconds into seconds and microseconds: a slice of 250 becomes {0,
            // 250000}.
            timeval tv{slice / 1000, (slice % 1000) * 1000};
            int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr,
                             write ? &failed : nullptr, &tv);
            if (r == SOCKET_ERROR) return -1;
            // A failed connect also makes r positive, so the except set is checked before
            // reporting ready. A zero from select means the slice ran out.
            if (r > 0) return write && FD_ISSET(s_, &failed) ? -1 : 1;
            return 0;
        });
    }

    SOCKET s_;
    std::atomic<bool> shut_{false};
};

class WinNetwork final : public Network {
  public:
    std::unique_ptr<Socket> CreateTcpSocket() override {
        if (!session_.ok()) return nullptr;
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return nullptr;
        return std::make_unique<WinSocket>(s);
    }

    std::vector<uint32_t> ResolveName(std::u16string_view host) override {
        std::vector<uint32_t> found;
        if (!session_.ok()) return found;
        std::string name = ToAnsi(host);
        if (name.empty()) return found;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return found;
        for (addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == AF_INET)
                found.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(list);
        return found;
    }

    std::string ToAnsi(std::u16string_view text) override {
        // Cuts at the first null. Without one, find returns npos and min picks the full size;
        // "ab\0cd" becomes "ab".
        text = text.substr(0, std::min(text.size(), text.find(u'\0')));
        if (text.empty()) return {};
        auto units = reinterpret_cast<const wchar_t*>(text.data());
        int n = static_cast<int>(text.size());
        // The first call measures and the second converts. Because the length is passed
        // explicitly, no terminator is counted and the string gets its exact size.
        int size = WideCharToMultiByte(CP_ACP, 0, units, n, nullptr, 0, nullptr, nullptr);
        if (size <= 0) return {};
        std::string out(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, 0, units, n, out.data(), size, nullptr, nullptr);
        return out;
    }

    std::u16string FromAnsi(std::string_view bytes) override {
        bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
        if (bytes.empty()) return {};
        int n = static_cast<int>(bytes.size());
        int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
        if (size <= 0) return {};
        std::u16string out(static_cast<size_t>(size), u'\0');
        // Writing through wchar_t works because it is 16 bits wide on Windows, like char16_t.
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, reinterpret_cast<wchar_t*>(out.data()),
                            size);
        return out;
    }

    // The user's proxy settings, as every Windows program follows them.
    ProxySettings* Proxies() override { return &SystemProxySettings(); }

  private:
    WinsockSession session_;
};

}  // namespace

Network& SystemNetwork() {
    static WinNetwork network;
    return network;
}

}  // namespace qyx
