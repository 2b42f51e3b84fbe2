// The system network with two twists for tests that need URLs of other hosts and
// ports: chosen host names resolve to 127.0.0.1, and chosen ports are redirected to
// the test server's port. Only loopback is ever reached.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/socket.h"

namespace qyx::test {

class LoopbackNetwork : public Network {
  public:
    explicit LoopbackNetwork(uint16_t serverPort) : serverPort_(serverPort) {}

    std::unique_ptr<Socket> CreateTcpSocket() override {
        auto real = SystemNetwork().CreateTcpSocket();
        if (!real) return nullptr;
        return std::make_unique<Mapped>(std::move(real), *this);
    }
    // Every name is loopback: nothing leaves the machine.
    std::vector<uint32_t> ResolveName(std::u16string_view) override { return {htonlLoopback()}; }
    std::string ToAnsi(std::u16string_view text) override { return SystemNetwork().ToAnsi(text); }
    std::u16string FromAnsi(std::string_view bytes) override {
        return SystemNetwork().FromAnsi(bytes);
    }

    // The ports that connects asked for, in order.
    std::vector<uint16_t> RequestedPorts() const {
        std::lock_guard lock(mutex_);
        return requestedPorts_;
    }

    static uint32_t htonlLoopback() {
        const unsigned char b[4] = {127, 0, 0, 1};
        uint32_t v;
        std::memcpy(&v, b, 4);
        return v;
    }

  private:
    // Every port goes to the test server.
    class Mapped : public Socket {
      public:
        Mapped(std::unique_ptr<Socket> real, LoopbackNetwork& net)
            : real_(std::move(real)), net_(net) {}
        ConnectStart BeginConnect(uint32_t address, uint16_t port) override {
            {
                std::lock_guard lock(net_.mutex_);
                net_.requestedPorts_.push_back(port);
            }
            return real_->BeginConnect(address, net_.serverPort_);
        }
        int WaitWritable(uint32_t ms) override { return real_->WaitWritable(ms); }
        int WaitReadable(uint32_t ms) override { return real_->WaitReadable(ms); }
        bool SetBlocking(bool b) override { return real_->SetBlocking(b); }
        int Send(const char* d, int n) override { return real_->Send(d, n); }
        int Recv(char* d, int n) override { return real_->Recv(d, n); }
        void Shutdown() override { real_->Shutdown(); }

      private:
        std::unique_ptr<Socket> real_;
        LoopbackNetwork& net_;
    };

    uint16_t serverPort_;
    mutable std::mutex mutex_;
    std::vector<uint16_t> requestedPorts_;
};

}  // namespace qyx::test
