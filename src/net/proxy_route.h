// How a connection reaches its host: directly, or through the proxy the user's settings
// name for it. The decision is made once per scheme, host and port and kept for the
// run; so is the Basic answer to a proxy's 407, once the stored credentials gave one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/proxy_settings.h"

namespace qyx {

struct ProxyRoute {
    bool viaProxy = false;
    std::u16string proxyHost;  // lower case
    uint16_t proxyPort = 0;
    // The settings allow a direct try when the proxy cannot be reached (a PAC answer
    // that lists DIRECT after the proxy).
    bool directFallback = false;
};

// The proxy for `scheme` from a list in the manual form: "host:port" for every scheme,
// or "scheme=host:port" entries (';' or blank separated; the first that fits). A PAC
// answer's "PROXY host:port; DIRECT" form is read too. No proxy: a direct route.
ProxyRoute ChooseProxy(std::u16string_view list, std::u16string_view scheme);
// True when `host` matches the bypass list.
bool Bypassed(std::u16string_view bypass, std::u16string_view host);
// "Basic " and the base64 of "user:password" in UTF-8.
std::string BasicCredentials(std::u16string_view user, std::u16string_view password);
std::string Base64Encode(const std::string& bytes);
// False for text that is not base64.
bool Base64Decode(std::string_view text, std::string& bytes);
// The connection-based scheme to answer a 407 with, among those its header offers:
// u"Negotiate", else u"NTLM", else "".
std::u16string LogonScheme(std::u16string_view header);
// The token of the header's challenge for `scheme` (the base64 after its name,
// decoded); false when there is none.
bool LogonChallenge(std::u16string_view header, std::u16string_view scheme, std::string& token);

class ProxyRoutes {
  public:
    // The route for a connection; `settings` null means direct.
    ProxyRoute For(ProxySettings* settings, std::u16string_view scheme, std::u16string_view host,
                   uint16_t port);
    // The Proxy-Authorization value to send to a proxy ("" until a 407 was answered).
    std::string Authorization(std::u16string_view proxyHost, uint16_t proxyPort);
    // A 407 came from the proxy with this header: true when stored credentials give a
    // Basic answer that was not sent yet (a refused answer is not sent again).
    bool AnswerChallenge(ProxySettings* settings, std::u16string_view proxyHost, uint16_t proxyPort,
                         std::u16string_view header);
    void Clear();

  private:
    using Key = std::tuple<std::u16string, std::u16string, uint16_t>;
    std::mutex mutex_;
    std::optional<ProxyConfig> config_;
    std::map<Key, ProxyRoute> routes_;
    std::map<std::pair<std::u16string, uint16_t>, std::string> answers_;
};

// The process-wide table every connection uses.
ProxyRoutes& GlobalProxyRoutes();

}  // namespace qyx
