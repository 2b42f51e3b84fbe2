// CCustomizeSocket: the one TCP connection class. Connects to a host name through the
// address table with a bounded connect (about 6 s, then the address is forgotten),
// sends with a 30 s wait, receives with a 15 s wait. Built on the Network port; a
// secure connection runs a TLS session from the port's SecureTransport on top, named
// for the host asked for even when the table hands out an address of cdn.xml. Where the
// user's proxy settings name a proxy for the host, the connection goes to it: a
// secure one through a CONNECT tunnel, a plain one carrying requests in absolute form
// (ProxyTarget). A 407 is answered with the user's own logon where the proxy offers
// Negotiate or NTLM (legs on one kept connection, RunLogonLegs for a CONNECT and a plain
// request alike), else with Basic from the stored credentials.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/secure_channel.h"
#include "platform/socket.h"

namespace qyx {

class AddressTable;

class CCustomizeSocket {
  public:
    // Waits used by Connect, Send and Receive. Production uses the defaults; tests may
    // shorten them to exercise time-outs quickly.
    struct Waits {
        uint32_t connectSliceMs = 1000;  // one select on the write set
        int connectSlices = 6;           // so about 6 s in all
        uint32_t receiveMs = 15000;
        uint32_t sendMs = 30000;
    };

    // The longest text SendText accepts, in UTF-16 units. Longer texts are refused
    // (false, nothing sent) rather than cut.
    static constexpr size_t kMaxTextUnits = 8095;

    // With the process-wide address table.
    explicit CCustomizeSocket(Network& network);
    CCustomizeSocket(Network& network, AddressTable& table);
    virtual ~CCustomizeSocket();
    CCustomizeSocket(const CCustomizeSocket&) = delete;
    CCustomizeSocket& operator=(const CCustomizeSocket&) = delete;

    // True when connected. Any earlier connection is closed first. A null host fails.
    // With `secure`, true only once the TLS handshake succeeded; a refused handshake
    // closes the connection and leaves its reason in LastTlsResult.
    bool Connect(const char16_t* host, uint16_t port);
    bool Connect(std::u16string_view host, uint16_t port, bool secure = false);
    // Safe to call repeatedly and on an object that never connected.
    void Close();
    // 1 or more: bytes received; 0: the peer closed (the connection is then closed
    // here; also the answer to a size of 0 once the socket is readable); -1: time-out,
    // error, no buffer, negative size or no connection.
    int Receive(char* buffer, int size);
    // True when sent. No bytes or length <= 0: true without sending. No connection: false.
    bool Send(const char* bytes, int length);
    // The text in the ANSI code page, without a terminating zero, in one Send.
    bool SendText(std::u16string_view text);

    // Plain HTTP through a proxy: the request target in absolute form and the
    // Proxy-Authorization line to add ("" when direct or not needed).
    bool PlainViaProxy(std::u16string_view host, uint16_t port);
    std::u16string ProxyTarget(std::u16string_view host, uint16_t port, std::u16string_view path);
    std::u16string ProxyAuthorizationLine(std::u16string_view host, uint16_t port);
    // A 407 answered a plain request through the proxy: true when a (new) answer to its
    // challenge is ready for the next request.
    bool AnswerProxyChallenge(std::u16string_view host, uint16_t port, std::u16string_view header);
    // A plain request's text for a Proxy-Authorization value (a logon leg's, sent on a
    // kept connection).
    using RequestBuilder = std::function<std::string(const std::string& authorization)>;
    // A 407 with `header` answered a plain request through the proxy. Where it offers the
    // user's logon, the legs run on a new connection to the proxy, the request and its
    // `body` sent again on each. True once the proxy let a leg through: its answer's
    // header (blank line included) is in `answer` and the connection stands at that
    // answer's body. False when no logon is to be had, the proxy refused a token, closed
    // between legs or never said yes.
    bool LogonPlainRequest(std::u16string_view host, uint16_t port, std::u16string_view header,
                           const RequestBuilder& request, std::string_view body,
                           std::string& answer);
    // The connection went through a proxy.
    bool ViaProxy() const { return viaProxy_; }

    std::u16string GetAddressText() const { return addressText_; }
    const std::u16string& HostName() const { return hostName_; }
    uint16_t Port() const { return port_; }
    bool IsConnected() const { return connected_.load(); }
    bool IsSecure() const { return channel_ != nullptr; }
    // The outcome of the last secure Connect's handshake (Ok before any).
    TlsResult LastTlsResult() const { return tlsResult_; }

    // From any thread: wakes a Connect, Send or Receive in progress on the owning
    // thread, which then fails, and makes later calls fail as well until the owner
    // calls ClearShutdown. The owning thread still closes the connection.
    void Shutdown();
    void ClearShutdown() { shutdown_.store(false); }

    void SetWaits(const Waits& waits) { waits_ = waits; }
    Network& network() { return *network_; }

  private:
    bool ConnectTcp(std::u16string_view host, uint16_t port);
    // The legs of a logon before the proxy must have said yes.
    static constexpr int kMaxLogonLegs = 4;

    // CONNECT host:port on the proxy connection; false with the proxy's header in
    // `answer` when it refused (keptConnection_ says whether the connection can carry
    // another request).
    bool OpenTunnel(const std::string& authorization, std::string& answer);
    std::string ConnectRequest(const std::string& authorization);
    // The legs of the user's logon (Negotiate, else NTLM) answering the 407 in `answer`:
    // each sends request(token) and `body` and reads the proxy's answer header into
    // `answer`. True once an answer is no 407; the connection then stands at its body.
    bool RunLogonLegs(std::u16string_view proxyHost, uint16_t proxyPort,
                      const RequestBuilder& request, std::string_view body, std::string& answer);
    // Raw bytes on the proxy connection, and the answer's header read byte by byte so
    // that what follows it stays unread.
    bool SendRaw(std::string_view bytes);
    bool ReadAnswerHeader(std::string& answer);
    // After a refusal's header: reads its body off; true when the connection can carry
    // the next request.
    bool ReadOffRefusal(std::u16string_view header);
    bool StartTls();

    Network* network_;
    AddressTable* table_;
    Waits waits_;
    std::mutex socketMutex_;  // guards socket_ against Shutdown from other threads
    std::unique_ptr<Socket> socket_;
    std::unique_ptr<SecureChannel> channel_;  // over socket_; the owner's thread only
    TlsResult tlsResult_ = TlsResult::Ok;
    bool viaProxy_ = false;
    bool keptConnection_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<bool> shutdown_{false};
    std::u16string hostName_;
    uint16_t port_ = 0;
    std::u16string addressText_ = u"0.0.0.0";
};

}  // namespace qyx
