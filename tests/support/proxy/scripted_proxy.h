// A proxy in memory, behind a fake network: every host name resolves to it, and each
// request it reads (header, and the body its Content-Length announces) gets its answer
// either from a script shared by all connections, in order, or from a responder that
// sees the connection's number. An answer that says "Connection: close" ends its
// connection once it was read. The requests are kept with the connection they came on.
// TLS to the origin is not what is tested with it: every handshake succeeds.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/secure_channel.h"
#include "support/fakes/fake_proxy_settings.h"
#include "support/fakes/latin1_network.h"

namespace qyx::test {

class ScriptedProxy : public Latin1Network {
  public:
    struct Request {
        int connection;
        std::string text;
    };
    // The answer to a request on a connection, when no script is given.
    using Responder = std::function<std::string(int connection, const std::string& request)>;

    std::vector<std::string> answers;
    Responder respond;
    FakeProxySettings settings;

    std::unique_ptr<Socket> CreateTcpSocket() override {
        std::lock_guard lock(mutex_);
        return std::make_unique<ProxySocket>(*this, ++connections_);
    }
    std::vector<uint32_t> ResolveName(std::u16string_view) override { return {0x0100007f}; }
    ProxySettings* Proxies() override { return &settings; }
    SecureTransport& Secure() override { return tls_; }

    std::vector<Request> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int Connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        requests_.clear();
        connections_ = 0;
    }

  private:
    std::string Answer(int connection, const std::string& request) {
        std::unique_lock lock(mutex_);
        requests_.push_back({connection, request});
        const size_t next = requests_.size() - 1;
        if (!respond) return next < answers.size() ? answers[next] : std::string();
        lock.unlock();
        return respond(connection, request);
    }

    class ProxySocket : public Socket {
      public:
        ProxySocket(ScriptedProxy& proxy, int number) : proxy_(proxy), number_(number) {}
        ConnectStart BeginConnect(uint32_t, uint16_t) override { return ConnectStart::Connected; }
        int WaitWritable(uint32_t) override { return 1; }
        // A closed connection is readable: its end is there to be read.
        int WaitReadable(uint32_t) override { return pending_.empty() && !closing_ ? -1 : 1; }
        bool SetBlocking(bool) override { return true; }
        int Send(const char* data, int length) override {
            if (closing_) return -1;
            request_.append(data, static_cast<size_t>(length));
            for (size_t size; (size = Complete()) > 0;) {
                const std::string answer = proxy_.Answer(number_, request_.substr(0, size));
                request_.erase(0, size);
                pending_ += answer;
                std::string lower = answer.substr(0, answer.find("\r\n\r\n"));
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (lower.find("\r\nconnection: close\r\n") != std::string::npos ||
                    lower.ends_with("\r\nconnection: close"))
                    closing_ = true;
            }
            return length;
        }
        int Recv(char* data, int size) override {
            const size_t n = std::min(pending_.size(), static_cast<size_t>(size));
            pending_.copy(data, n);
            pending_.erase(0, n);
            return static_cast<int>(n);
        }
        void Shutdown() override {}

      private:
        // The length of the first whole request held, 0 while it is incomplete.
        size_t Complete() const {
            const size_t end = request_.find("\r\n\r\n");
            if (end == std::string::npos) return 0;
            size_t body = 0;
            const size_t at = request_.substr(0, end).find("\r\nContent-Length: ");
            if (at != std::string::npos) body = std::stoul(request_.substr(at + 18));
            return request_.size() >= end + 4 + body ? end + 4 + body : 0;
        }
        ScriptedProxy& proxy_;
        int number_;
        std::string request_, pending_;
        bool closing_ = false;
    };
    class OpenChannel : public SecureChannel {
      public:
        TlsResult Handshake(Socket&, std::u16string_view, uint32_t) override {
            return TlsResult::Ok;
        }
        bool Send(const char*, int, uint32_t) override { return true; }
        int Receive(char*, int, uint32_t) override { return 0; }
    };
    class OpenTransport : public SecureTransport {
      public:
        std::unique_ptr<SecureChannel> CreateChannel() override {
            return std::make_unique<OpenChannel>();
        }
    };
    OpenTransport tls_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    int connections_ = 0;
};

}  // namespace qyx::test
