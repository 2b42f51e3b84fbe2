// CCustomizeSocket on the Network port: bounded connect, send and receive.
#include "net/customize_socket.h"

#include "net/address_table.h"

namespace qyx {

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
    tlsResult_ = TlsResult::Ok;
    hostName_ = std::u16string(host);
    port_ = port;
    if (shutdown_.load()) return false;
    std::unique_ptr<Socket> socket = network_->CreateTcpSocket();
    if (!socket) return false;
    uint32_t address = table_->ResolveHost(hostName_, network_);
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
    if (shutdown_.load()) {
        Close();
        return false;
    }
    bool writable = start == Socket::ConnectStart::Connected;
    for (int i = 0; !writable && i < waits_.connectSlices && !shutdown_.load(); ++i) {
        int ready = socket_->WaitWritable(waits_.connectSliceMs);
        if (ready < 0) break;
        writable = ready > 0;
    }
    if (!writable) {
        // Not writable in time, or the pending connect failed: this address is
        // unusable for now, so the next Connect gets another one. A shutdown is no
        // verdict on the address.
        if (!shutdown_.load()) table_->ForgetAddress(hostName_, address);
        Close();
        return false;
    }
    if (!socket_->SetBlocking(true)) {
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
        std::lock_guard lock(socketMutex_);
        closing = std::move(socket_);
    }
}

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
    if (got == 0) Close();
    return got < 0 ? -1 : got;
}

bool CCustomizeSocket::Send(const char* bytes, int length) {
    if (!bytes || length <= 0) return true;
    if (!socket_ || !connected_.load()) return false;
    if (channel_) return channel_->Send(bytes, length, waits_.sendMs);
    if (socket_->WaitWritable(waits_.sendMs) <= 0) return false;
    return socket_->Send(bytes, length) >= 0;
}

bool CCustomizeSocket::SendText(std::u16string_view text) {
    if (text.size() > kMaxTextUnits) return false;
    std::string bytes = network_->ToAnsi(text);
    return Send(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace qyx
