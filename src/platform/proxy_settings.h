// Proxy settings port: the user's proxy settings as the system keeps them, the proxy
// that an auto-config script (PAC, or WPAD's) names for an address, and the credentials
// stored for a proxy. The Win32 adapter (platform/win32/proxy_settings_win.cpp) reads
// them with WinHTTP and the credential store; WinHTTP never carries a request of ours.
// Natively there is no adapter: connections go direct. A proxy that asks for Negotiate
// or NTLM is answered with the user's own logon through a ProxyLogon (SSPI on Win32).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qyx {

struct ProxyConfig {
    bool autoDetect = false;       // look for a WPAD script
    std::u16string autoConfigUrl;  // a PAC script's address
    // Manual proxies: "host:port", or per scheme "http=host:port;https=host:port".
    std::u16string proxy;
    // Hosts reached directly: ';' or blank separated, '*' wildcards, "<local>" for names
    // without a dot.
    std::u16string bypass;
};

// One security context with a proxy for a connection-based scheme: the tokens of its
// legs, each answering the proxy's last challenge on the same connection.
class ProxyLogon {
  public:
    virtual ~ProxyLogon() = default;
    // The token for the next leg, from the proxy's challenge (empty on the first leg).
    // False when the context cannot go on.
    virtual bool Next(const std::string& challenge, std::string& token) = 0;
};

class ProxySettings {
  public:
    virtual ~ProxySettings() = default;
    // The current user's settings.
    virtual ProxyConfig Read() = 0;
    // What the auto-config script (the config's PAC address, or WPAD when it asks for
    // detection) says for `url`: a proxy list in the manual form, "" for direct. False
    // when no script could be found or run.
    virtual bool ResolveAuto(const ProxyConfig& config, std::u16string_view url,
                             std::u16string& proxies) = 0;
    // A user name and password stored for `proxyHost`; false when none is.
    virtual bool Credentials(std::u16string_view proxyHost, std::u16string& user,
                             std::u16string& password) = 0;
    // A context for `package` ("Negotiate" or "NTLM") with the current user's logon,
    // for the proxy `proxyHost`; null when the system has none.
    virtual std::unique_ptr<ProxyLogon> Logon(std::u16string_view /*package*/,
                                              std::u16string_view /*proxyHost*/) {
        return nullptr;
    }
};

// The Win32 adapter (none natively).
ProxySettings& SystemProxySettings();

}  // namespace qyx
