// Proxy settings port: the user's proxy settings as the system keeps them, the proxy
// that an auto-config script (PAC, or WPAD's) names for an address, and the credentials
// stored for a proxy. The Win32 adapter (platform/win32/proxy_settings_win.cpp) reads
// them with WinHTTP and the credential store; WinHTTP never carries a request of ours.
// Natively there is no adapter: connections go direct.
#pragma once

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
};

// The Win32 adapter (none natively).
ProxySettings& SystemProxySettings();

}  // namespace qyx
