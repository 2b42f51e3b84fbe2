// A Network port whose peer plays a script taken from fuzz input: one part per
// connection, in the order the connections are made, each cut into the pieces that
// successive receives return. A receive gets at most what it asks for of the current
// piece (the rest stays for the next one); an empty piece is a receive error; after the
// last piece the peer closes. A connection beyond the script is refused. Every name
// resolves to one address, and nothing ever waits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "support/fakes/latin1_network.h"

namespace qyx::fuzz {

inline constexpr char kNextConnection = '\x1d';
inline constexpr char kNextReceive = '\x1e';

// Splits `text` at every `separator`.
inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

class ScriptedNetwork : public test::Latin1Network {
  public:
    explicit ScriptedNetwork(std::string_view script) {
        for (std::string_view connection : SplitAt(script, kNextConnection)) {
            std::deque<std::string> pieces;
            for (std::string_view piece : SplitAt(connection, kNextReceive))
                pieces.emplace_back(piece);
            connections_.push_back(std::move(pieces));
        }
    }

    std::unique_ptr<Socket> CreateTcpSocket() override;
    std::vector<uint32_t> ResolveName(std::u16string_view host) override {
        if (host.empty()) return {};
        return {0x0100000Au};  // 10.0.0.1
    }

    // Bytes sent on every connection, in order.
    std::string sent;
    // Connections made (refused ones included).
    size_t connects = 0;

  private:
    friend class ScriptedSocket;
    std::vector<std::deque<std::string>> connections_;
};

class ScriptedSocket : public Socket {
  public:
    ScriptedSocket(ScriptedNetwork& net, std::deque<std::string>* pieces)
        : net_(net), pieces_(pieces) {}

    ConnectStart BeginConnect(uint32_t, uint16_t) override {
        return pieces_ ? ConnectStart::Connected : ConnectStart::Failed;
    }
    int WaitWritable(uint32_t) override { return shut_ ? -1 : 1; }
    int WaitReadable(uint32_t) override { return shut_ ? -1 : 1; }
    bool SetBlocking(bool) override { return true; }
    int Send(const char* data, int length) override {
        if (shut_) return -1;
        net_.sent.append(data, static_cast<size_t>(length));
        return length;
    }
    int Recv(char* data, int size) override {
        if (shut_ || !pieces_) return -1;
        if (pieces_->empty()) return 0;
        std::string& piece = pieces_->front();
        if (piece.empty()) {
            pieces_->pop_front();
            return -1;
        }
        const size_t n = std::min(static_cast<size_t>(size), piece.size());
        std::copy_n(piece.data(), n, data);
        piece.erase(0, n);
        if (piece.empty()) pieces_->pop_front();
        return static_cast<int>(n);
    }
    void Shutdown() override { shut_ = true; }

  private:
    ScriptedNetwork& net_;
    std::deque<std::string>* pieces_;
    bool shut_ = false;
};

inline std::unique_ptr<Socket> ScriptedNetwork::CreateTcpSocket() {
    const size_t index = connects++;
    return std::make_unique<ScriptedSocket>(
        *this, index < connections_.size() ? &connections_[index] : nullptr);
}

}  // namespace qyx::fuzz
