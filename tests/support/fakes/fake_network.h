// A scripted Network port for transport tests: names resolve from a table, and each
// connect attempt to an address succeeds, fails, or never completes (every wait
// reports a time-out at once, so no test waits for real).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/fakes/latin1_network.h"

namespace qyx::test {

class FakeNetwork : public Latin1Network {
  public:
    enum class Peer { Accepts, Refuses, Silent };

    struct Attempt {
        uint32_t address;
        uint16_t port;
        std::vector<uint32_t> writeWaits;  // ms of each WaitWritable during the connect
    };

    std::map<std::u16string, std::vector<uint32_t>> names;
    std::map<uint32_t, Peer> peers;  // missing: Accepts
    std::string incoming;            // bytes the peer sends on every connection
    std::string sent;                // bytes sent on any connection, in order
    std::vector<Attempt> attempts;
    std::vector<std::u16string> lookups;
    bool canCreate = true;
    bool connectsAtOnce = false;          // accepting peers complete the connect in BeginConnect
    std::function<void()> duringConnect;  // runs inside BeginConnect, as another thread might
    mutable std::mutex mutex;

    std::unique_ptr<Socket> CreateTcpSocket() override;
    std::vector<uint32_t> ResolveName(std::u16string_view host) override {
        std::lock_guard lock(mutex);
        lookups.emplace_back(host);
        auto it = names.find(std::u16string(host));
        return it == names.end() ? std::vector<uint32_t>{} : it->second;
    }
};

class FakeSocket : public Socket {
  public:
    explicit FakeSocket(FakeNetwork& net) : net_(net) {}

    ConnectStart BeginConnect(uint32_t address, uint16_t port) override {
        {
            std::lock_guard lock(net_.mutex);
            net_.attempts.push_back({address, port, {}});
            auto it = net_.peers.find(address);
            peer_ = it == net_.peers.end() ? FakeNetwork::Peer::Accepts : it->second;
            connecting_ = true;
        }
        if (net_.duringConnect) net_.duringConnect();
        if (peer_ == FakeNetwork::Peer::Refuses) return ConnectStart::Failed;
        if (peer_ == FakeNetwork::Peer::Accepts && net_.connectsAtOnce)
            return ConnectStart::Connected;
        return ConnectStart::Pending;
    }
    int WaitWritable(uint32_t ms) override {
        std::lock_guard lock(net_.mutex);
        if (connecting_) net_.attempts.back().writeWaits.push_back(ms);
        if (shut_) return -1;
        return peer_ == FakeNetwork::Peer::Silent ? 0 : 1;
    }
    int WaitReadable(uint32_t) override { return shut_ ? -1 : 1; }
    bool SetBlocking(bool blocking) override {
        if (blocking) connecting_ = false;
        return true;
    }
    int Send(const char* data, int length) override {
        std::lock_guard lock(net_.mutex);
        net_.sent.append(data, static_cast<size_t>(length));
        return length;
    }
    int Recv(char* data, int size) override {
        size_t n = std::min(static_cast<size_t>(size), net_.incoming.size() - readPos_);
        std::copy_n(net_.incoming.data() + readPos_, n, data);
        readPos_ += n;
        return static_cast<int>(n);
    }
    void Shutdown() override { shut_ = true; }

  private:
    FakeNetwork& net_;
    FakeNetwork::Peer peer_ = FakeNetwork::Peer::Accepts;
    bool connecting_ = false;
    std::atomic<bool> shut_{false};
    size_t readPos_ = 0;
};

inline std::unique_ptr<Socket> FakeNetwork::CreateTcpSocket() {
    if (!canCreate) return nullptr;
    return std::make_unique<FakeSocket>(*this);
}

// "a.b.c.d" as an address in network byte order.
inline uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                              static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

}  // namespace qyx::test
