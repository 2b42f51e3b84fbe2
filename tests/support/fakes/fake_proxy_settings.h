// Proxy settings as a test sets them, and the real network that reads them: what the
// Win32 adapter would read from the user's settings and the credential store.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/proxy_settings.h"
#include "platform/socket.h"

namespace qyx::test {

class FakeProxySettings : public ProxySettings {
  public:
    ProxyConfig config;
    // What the auto-config script answers, per URL; a URL not listed: no script.
    std::map<std::u16string, std::u16string> autoAnswers;
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> credentials;
    int reads = 0;
    std::vector<std::u16string> resolved;  // URLs asked for

    ProxyConfig Read() override {
        ++reads;
        return config;
    }
    bool ResolveAuto(const ProxyConfig&, std::u16string_view url,
                     std::u16string& proxies) override {
        resolved.emplace_back(url);
        auto it = autoAnswers.find(std::u16string(url));
        if (it == autoAnswers.end()) return false;
        proxies = it->second;
        return true;
    }
    bool Credentials(std::u16string_view host, std::u16string& user,
                     std::u16string& password) override {
        auto it = credentials.find(std::u16string(host));
        if (it == credentials.end()) return false;
        user = it->second.first;
        password = it->second.second;
        return true;
    }
};

// This build's network, with the fake's proxy settings.
class ProxiedNetwork : public Network {
  public:
    explicit ProxiedNetwork(ProxySettings& settings) : settings_(settings) {}
    std::unique_ptr<Socket> CreateTcpSocket() override { return SystemNetwork().CreateTcpSocket(); }
    std::vector<uint32_t> ResolveName(std::u16string_view host) override {
        return SystemNetwork().ResolveName(host);
    }
    std::string ToAnsi(std::u16string_view text) override { return SystemNetwork().ToAnsi(text); }
    std::u16string FromAnsi(std::string_view bytes) override {
        return SystemNetwork().FromAnsi(bytes);
    }
    ProxySettings* Proxies() override { return &settings_; }

  private:
    ProxySettings& settings_;
};

}  // namespace qyx::test
