// CCustomizeSocket on the Network port: bounded connect, send and receive.
#include "net/customize_socket.h"

#include <algorithm>

#include "base/text.h"
#include "net/address_table.h"
#include "net/http_framing.h"
#include "net/http_text.h"
#include "net/proxy_route.h"

namespace qyx {

// Holds one TCP connection at a time, direct or through a proxy, plain or under TLS. Connect picks
// the route, opens the socket, asks a proxy for a tunnel when the target is secure, runs the
// handshake and only then sets connected_, which Receive and Send require. The proxy steps before
// that use the raw socket and share keptConnection_, which tells whether the next request may
// reuse it. The owner's thread does this work; Shutdown is the call for other threads, through a
// flag tested between waits and a socket wake-up under socketMutex_.
CCustomizeSocket::CCustomizeSocket(Network& network)
    : CCustomizeSocket(network, GlobalAddressTable()) {}

CCustomizeSocket::CCustomizeSocket(Network& network, AddressTable& table)
    : network_(&network), table_(&table) {}

CCustomizeSocket::~CCustomizeSocket() {
    Close();
}

bool CCustomizeSocket::Connect(const char16_t* host, uint16_t port) {
    if (!host) return false;
    return Connect(std::u16string_view(host), port);
}

bool CCustomizeSocket::Connect(std::u16string_view host, uint16_t port, bool secure) {
    Close();
    // Cleared for plain connects too, so LastTlsResult never reports an earlier connection's
    // handshake.
    tlsResult_ = TlsResult::Ok;
    viaProxy_ = false;
    hostName_ = std::u16string(host);
    port_ = port;
    // Close does not clear this flag, so each Connect fails here until ClearShutdown is called.
    if (shutdown_.load()) return false;
    const ProxyRoute route =
        GlobalProxyRoutes().For(network_->Proxies(), secure ? u"https" : u"http", hostName_, port);
    bool connected;
    if (route.viaProxy) {
        viaProxy_ = connected = ConnectTcp(route.proxyHost, route.proxyPort);
        // The fallback applies only when the proxy could not be reached, not when it refused.
        // viaProxy_ stays false then, and the tunnel branch is skipped.
        if (!connected && route.directFallback && !shutdown_.load()) {
            connected = ConnectTcp(hostName_, port);
        } else if (connected && secure) {
            std::string answer;
            // RunLogonLegs counts any status but 407 as success, hence the extra class test after
            // it: 200 / 100 is 2 and connects, 502 / 100 is 5 and does not. The last try opens a
            // new connection, because failed legs may have left this one unusable.
            connected = OpenTunnel(
                GlobalProxyRoutes().Authorization(route.proxyHost, route.proxyPort), answer);
            // The user's own logon first, on this connection, where the proxy offers it.
            if (!connected && StatusCodeOf(network_->FromAnsi(answer)) == 407)
                connected = RunLogonLegs(
                                route.proxyHost, route.proxyPort,
                                [this](const std::string& authorization) {
                                    return ConnectRequest(authorization);
                                },
                                {}, answer) &&
                            StatusCodeOf(network_->FromAnsi(answer)) / 100 == 2;
            // Else one more try when the proxy asks for credentials we have an answer for.
            if (!connected && StatusCodeOf(network_->FromAnsi(answer)) == 407 &&
                GlobalProxyRoutes().AnswerChallenge(network_->Proxies(), route.proxyHost,
                                                    route.proxyPort, network_->FromAnsi(answer)) &&
                ConnectTcp(route.proxyHost, route.proxyPort))
                connected = OpenTunnel(
                    GlobalProxyRoutes().Authorization(route.proxyHost, route.proxyPort), answer);
        }
    } else {
        connected = ConnectTcp(hostName_, port);
    }
    // ConnectTcp and a refused tunnel can leave a socket in socket_, so failure has to close it.
    if (!connected) {
        Close();
        return false;
    }
    if (secure && !StartTls()) {
        Close();
        return false;
    }
    connected_.store(true);
    return true;
}

// On success socket_ holds a connected socket in blocking mode, but connected_ is left to the
// caller. On failure a dead socket may remain there, which the callers' Close removes.
// addressText_ is set even when the connect fails.
bool CCustomizeSocket::ConnectTcp(std::u16string_view host, uint16_t port) {
    {
        // The old socket is destroyed under the lock, so a Shutdown on another thread cannot be
        // using it at that moment.
        std::lock_guard lock(socketMutex_);
        socket_.reset();
    }
    const std::u16string name(host);
    std::unique_ptr<Socket> socket = network_->CreateTcpSocket();
    if (!socket) return false;
    uint32_t address = table_->ResolveHost(name, network_);
    addressText_ = DottedAddress(address);
    if (address == 0) return false;
    Socket::ConnectStart start = socket->BeginConnect(address, port);
    if (start == Socket::ConnectStart::Failed) return false;
    {
        // From here a Shutdown on another thread reaches the pending connect.
        std::lock_guard lock(socketMutex_);
        socket_ = std::move(socket);
    }
    // A Shutdown that came before the socket was reachable could not wake it; honour it
    // here, or a connect that completed at once would leave later waits unstoppable.
    if (shutdown_.load()) return false;
    bool writable = start == Socket::ConnectStart::Connected;
    // With the defaults, 6 slices of 1000 ms give about 6 s. The flag is tested between slices,
    // and a connect that completed at once skips the loop.
    for (int i = 0; !writable && i < waits_.connectSlices && !shutdown_.load(); ++i) {
        int ready = socket_->WaitWritable(waits_.connectSliceMs);
        if (ready < 0) break;
        writable = ready > 0;
    }
    if (!writable) {
        // Not writable in time, or the pending connect failed: this address is
        // unusable for now, so the next Connect gets another one. A shutdown is no
        // verdict on the address.
        if (!shutdown_.load()) table_->ForgetAddress(name, address);
        return false;
    }
    return socket_->SetBlocking(true);
}

// Uses hostName_ and port_, so they must name the origin, not the proxy, before a tunnel is asked
// for. Port 443 gives "CONNECT host:443", with the same text in the Host line.
std::string CCustomizeSocket::ConnectRequest(const std::string& authorization) {
    const std::string target = network_->ToAnsi(hostName_) + ":" + std::to_string(port_);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!authorization.empty()) request += "Proxy-Authorization: " + authorization + "\r\n";
    return request + "\r\n";
}

// Repeats because one Send may take only part: if 600 of 1000 bytes go, the next round sends 400
// from offset 600. The time limit applies to each round, not the whole. Empty input succeeds
// without touching the socket, which a CONNECT leg's empty body relies on.
bool CCustomizeSocket::SendRaw(std::string_view bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        if (shutdown_.load() || socket_->WaitWritable(waits_.sendMs) <= 0) return false;
        const int n = socket_->Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The receive wait applies to each byte. A header ending exactly at the limit still passes, since
// the ending is tested first. On failure `answer` keeps the part read so far.
bool CCustomizeSocket::ReadAnswerHeader(std::string& answer) {
    // After a logon's last leg this is the origin's header: as long as a segment
    // worker allows one.
    constexpr size_t kMaxHeaderBytes = 64 * 1024;
    answer.clear();
    while (!answer.ends_with("\r\n\r\n")) {
        char c;
        if (answer.size() >= kMaxHeaderBytes || shutdown_.load() ||
            socket_->WaitReadable(waits_.receiveMs) <= 0 || socket_->Recv(&c, 1) != 1)
            return false;
        answer += c;
    }
    return true;
}

// Only an absent body or one of stated length up to 65536 bytes is read off; 5000 bytes take at
// least two reads, 4096 and 904. Chunked bodies and those ended by the close give false, so the
// connection is not reused.
bool CCustomizeSocket::ReadOffRefusal(std::u16string_view header) {
    int64_t length = 0;
    switch (FramingOf(header, length)) {
        case ResponseFraming::Body::None:
            break;
        case ResponseFraming::Body::Length: {
            if (length > 65536) return false;
            char buffer[4096];
            while (length > 0) {
                if (socket_->WaitReadable(waits_.receiveMs) <= 0) return false;
                const int n =
                    socket_->Recv(buffer, static_cast<int>(std::min<int64_t>(length, 4096)));
                if (n <= 0) return false;
                length -= n;
            }
            break;
        }
        default:
            return false;
    }
    // Even with the body gone, either header saying close, in any letter case, rules out reuse.
    return AsciiLower(FindHeaderValue(header, u"connection:")) != u"close" &&
           AsciiLower(FindHeaderValue(header, u"proxy-connection:")) != u"close";
}

bool CCustomizeSocket::OpenTunnel(const std::string& authorization, std::string& answer) {
    // Cleared first, so a failed send or read cannot leave an older true behind.
    keptConnection_ = false;
    // What follows the proxy's blank line is the tunnel's.
    if (!SendRaw(ConnectRequest(authorization)) || !ReadAnswerHeader(answer)) return false;
    const std::u16string header = network_->FromAnsi(answer);
    const int status = StatusCodeOf(header);
    if (status >= 200 && status <= 299) return true;
    // A refusal's body is read off, so the connection can carry the next leg.
    keptConnection_ = ReadOffRefusal(header);
    return false;
}

// The first leg's token is made from an empty challenge, and each 407 supplies the challenge for
// the next. For example, leg 0 gets a 407 with a challenge, leg 1 sends the reply to it, and a 200
// ends the loop with true. A fourth 407 ends it with false.
bool CCustomizeSocket::RunLogonLegs(std::u16string_view proxyHost, uint16_t proxyPort,
                                    const RequestBuilder& request, std::string_view body,
                                    std::string& answer) {
    ProxySettings* settings = network_->Proxies();
    const std::u16string scheme = LogonScheme(network_->FromAnsi(answer));
    if (!settings || scheme.empty()) return false;
    std::unique_ptr<ProxyLogon> logon = settings->Logon(scheme, proxyHost);
    if (!logon) return false;
    const std::string name = network_->ToAnsi(scheme);
    std::string challenge, token;
    for (int leg = 0; leg < kMaxLogonLegs; ++leg) {
        // The logon's state belongs to one connection, so once a leg has been sent, losing that
        // connection ends the attempt instead of reconnecting.
        if (!logon->Next(challenge, token) || token.empty()) return false;
        // The first leg carries no state yet, so it may go on a new connection.
        if (!keptConnection_ && (leg > 0 || !ConnectTcp(proxyHost, proxyPort))) return false;
        keptConnection_ = false;
        if (!SendRaw(request(name + " " + Base64Encode(token))) || !SendRaw(body) ||
            !ReadAnswerHeader(answer))
            return false;
        const std::u16string header = network_->FromAnsi(answer);
        if (StatusCodeOf(header) != 407) return true;
        if (!LogonChallenge(header, scheme, challenge))
            return false;  // refused, or no challenge to go on with
        // A false here makes the next round stop before it sends anything.
        keptConnection_ = ReadOffRefusal(header);
    }
    return false;
}

bool CCustomizeSocket::LogonPlainRequest(std::u16string_view host, uint16_t port,
                                         std::u16string_view header, const RequestBuilder& request,
                                         std::string_view body, std::string& answer) {
    const ProxyRoute route = GlobalProxyRoutes().For(network_->Proxies(), u"http", host, port);
    // Tested before Close, so a call that cannot lead to a logon leaves the present connection
    // alone.
    if (!route.viaProxy || LogonScheme(header).empty()) return false;
    Close();
    tlsResult_ = TlsResult::Ok;
    hostName_ = std::u16string(host);
    port_ = port;
    viaProxy_ = true;
    // The 407 came on a connection its request asked to close.
    keptConnection_ = false;
    // RunLogonLegs reads the offered scheme from `answer`, so the caller's 407 header is put there
    // first.
    answer = network_->ToAnsi(header);
    if (!RunLogonLegs(route.proxyHost, route.proxyPort, request, body, answer)) {
        Close();
        return false;
    }
    // From here the ordinary Receive can read the answer's body.
    connected_.store(true);
    return true;
}

bool CCustomizeSocket::PlainViaProxy(std::u16string_view host, uint16_t port) {
    return GlobalProxyRoutes().For(network_->Proxies(), u"http", host, port).viaProxy;
}

std::u16string CCustomizeSocket::ProxyTarget(std::u16string_view host, uint16_t port,
                                             std::u16string_view path) {
    if (!PlainViaProxy(host, port)) return std::u16string(path);
    std::u16string target = u"http://" + std::u16string(host);
    if (port != 80) target += Format(u":%d", static_cast<int>(port));
    return target + std::u16string(path);
}

std::u16string CCustomizeSocket::ProxyAuthorizationLine(std::u16string_view host, uint16_t port) {
    const ProxyRoute route = GlobalProxyRoutes().For(network_->Proxies(), u"http", host, port);
    if (!route.viaProxy) return {};
    const std::string value = GlobalProxyRoutes().Authorization(route.proxyHost, route.proxyPort);
    return value.empty() ? std::u16string()
                         : u"Proxy-Authorization: " + network_->FromAnsi(value) + u"\r\n";
}

bool CCustomizeSocket::AnswerProxyChallenge(std::u16string_view host, uint16_t port,
                                            std::u16string_view header) {
    const ProxyRoute route = GlobalProxyRoutes().For(network_->Proxies(), u"http", host, port);
    return route.viaProxy && GlobalProxyRoutes().AnswerChallenge(
                                 network_->Proxies(), route.proxyHost, route.proxyPort, header);
}

// hostName_ is the origin even inside a proxy's tunnel, so the session is named for it. channel_
// is set only after success, so IsSecure stays false after a failed handshake.
bool CCustomizeSocket::StartTls() {
    std::unique_ptr<SecureChannel> channel = network_->Secure().CreateChannel();
    if (!channel) {
        tlsResult_ = TlsResult::HandshakeFailed;
        return false;
    }
    tlsResult_ = channel->Handshake(*socket_, hostName_, waits_.receiveMs);
    if (tlsResult_ != TlsResult::Ok) return false;
    channel_ = std::move(channel);
    return true;
}

void CCustomizeSocket::Close() {
    connected_.store(false);
    channel_.reset();  // it refers to the socket
    std::unique_ptr<Socket> closing;
    {
        // Only the move happens under the lock. The socket itself is destroyed when the function
        // returns, so closing it does not hold up a Shutdown.
        std::lock_guard lock(socketMutex_);
        closing = std::move(socket_);
    }
}

// The flag is set before the socket is looked at, while ConnectTcp stores the socket before it
// reads the flag. Whichever order the threads run in, either this call finds the socket or
// ConnectTcp sees the flag.
void CCustomizeSocket::Shutdown() {
    shutdown_.store(true);
    std::lock_guard lock(socketMutex_);
    if (socket_) socket_->Shutdown();
}

int CCustomizeSocket::Receive(char* buffer, int size) {
    if (!buffer || size < 0 || !socket_ || !connected_.load()) return -1;
    int got;
    if (channel_) {
        got = channel_->Receive(buffer, size, waits_.receiveMs);
    } else {
        if (socket_->WaitReadable(waits_.receiveMs) <= 0) return -1;
        got = size == 0 ? 0 : socket_->Recv(buffer, size);
    }
    // A plain call with size 0 also arrives here once the socket is readable, and so closes the
    // connection. Errors and time-outs leave it open for the owner to close.
    if (got == 0) Close();
    return got < 0 ? -1 : got;
}

bool CCustomizeSocket::Send(const char* bytes, int length) {
    // Tested before the connection, so the empty body of a GET counts as sent.
    if (!bytes || length <= 0) return true;
    if (!socket_ || !connected_.load()) return false;
    if (channel_) return channel_->Send(bytes, length, waits_.sendMs);
    if (socket_->WaitWritable(waits_.sendMs) <= 0) return false;
    return socket_->Send(bytes, length) >= 0;
}

bool CCustomizeSocket::SendText(std::u16string_view text) {
    // The limit counts UTF-16 units before conversion: 8095 pass, 8096 do not. The byte count sent
    // may differ.
    if (text.size() > kMaxTextUnits) return false;
    std::string bytes = network_->ToAnsi(text);
    return Send(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace qyx
