// Proxy settings as a test sets them, and the real network that reads them: what the
// Win32 adapter would read from the user's settings and the credential store, and the
// logon contexts it would open, scripted.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/proxy_settings.h"
#include "platform/socket.h"

namespace qyx::test {

// A logon context that hands out scripted tokens and records the challenges it got
// (contexts on several threads share the record under its lock).
class FakeProxyLogon : public ProxyLogon {
  public:
    FakeProxyLogon(std::vector<std::string> tokens, std::vector<std::string>& challenges,
                   std::mutex& mutex)
        : tokens_(std::move(tokens)), challenges_(challenges), mutex_(mutex) {}
    bool Next(const std::string& challenge, std::string& token) override {
        {
            std::lock_guard lock(mutex_);
            challenges_.push_back(challenge);
        }
        if (next_ >= tokens_.size()) return false;
        token = tokens_[next_++];
        return true;
    }

  private:
    std::vector<std::string> tokens_;
    std::vector<std::string>& challenges_;
    std::mutex& mutex_;
    size_t next_ = 0;
};

class FakeProxySettings : public ProxySettings {
  public:
    // The tokens of each package the user can log on with; a package not listed: none.
    std::map<std::u16string, std::vector<std::string>> logonTokens;
    std::vector<std::u16string> logons;        // "package@host" of each context opened
    std::vector<std::string> logonChallenges;  // what the contexts were given, in order
    std::mutex logonMutex;                     // guards the two records above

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
    std::unique_ptr<ProxyLogon> Logon(std::u16string_view package,
                                      std::u16string_view host) override {
        std::lock_guard lock(logonMutex);
        logons.push_back(std::u16string(package) + u"@" + std::u16string(host));
        auto it = logonTokens.find(std::u16string(package));
        if (it == logonTokens.end()) return nullptr;
        return std::make_unique<FakeProxyLogon>(it->second, logonChallenges, logonMutex);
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
