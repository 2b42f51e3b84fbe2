// Network port: TCP sockets over IPv4 with bounded waits, and name resolution.
// The transport (net/) builds its connection class on these primitives; the adapters
// are platform/posix/socket_posix.cpp and platform/win32/socket_win.cpp. Addresses are
// 32-bit values in network byte order, as they lie in an in_addr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

class SecureTransport;  // secure_channel.h
SecureTransport& SystemSecureTransport();
class ProxySettings;  // proxy_settings.h

// One TCP socket. Destroying it closes it. Every call except Shutdown belongs to the
// thread that owns the object.
class Socket {
  public:
    virtual ~Socket() = default;

    enum class ConnectStart { Connected, Pending, Failed };
    // Switches the socket to non-blocking mode and starts a connect.
    virtual ConnectStart BeginConnect(uint32_t address, uint16_t port) = 0;
    // Each returns 1 when the socket is ready, 0 after `ms` milliseconds without it,
    // -1 on an error or after Shutdown.
    virtual int WaitWritable(uint32_t ms) = 0;
    virtual int WaitReadable(uint32_t ms) = 0;
    // Blocking mode on or off; false when the mode cannot be set.
    virtual bool SetBlocking(bool blocking) = 0;
    // One send or recv call. Send returns the bytes sent or -1; Recv the bytes
    // received, 0 when the peer closed, -1 on an error.
    virtual int Send(const char* data, int length) = 0;
    virtual int Recv(char* data, int size) = 0;
    // May be called from any thread: ends a pending or future wait (-1) and wakes a
    // blocked send or recv. The socket stays allocated until it is destroyed.
    virtual void Shutdown() = 0;
};

class Network {
  public:
    virtual ~Network() = default;
    // A new TCP socket, or null when none can be created.
    virtual std::unique_ptr<Socket> CreateTcpSocket() = 0;
    // IPv4 addresses of a host name (converted to the ANSI code page for the name
    // service); empty when the name cannot be resolved.
    virtual std::vector<uint32_t> ResolveName(std::u16string_view host) = 0;
    // Wire text conversions: the ANSI code page on Windows, UTF-8 natively.
    // Characters without a mapping become '?'; a zero unit ends the conversion.
    virtual std::string ToAnsi(std::u16string_view text) = 0;
    virtual std::u16string FromAnsi(std::string_view bytes) = 0;
    // TLS sessions over this network's sockets: the system's unless a test puts in its own.
    virtual SecureTransport& Secure() { return SystemSecureTransport(); }
    // The user's proxy settings; null: every connection goes direct.
    virtual ProxySettings* Proxies() { return nullptr; }
};

// The real adapter of this build (WinSock is started once, on first use).
Network& SystemNetwork();

}  // namespace qyx
