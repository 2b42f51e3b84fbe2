// Proxy decisions: the settings' lists, the bypass rules, the per-run cache, Basic and
// the challenges of the connection-based schemes.
#include "net/proxy_route.h"

#include <cstring>
#include <vector>

#include "base/text.h"
#include "net/http_text.h"
#include "xml/utf.h"

namespace qyx {

namespace {

// Decides whether a connection goes directly or through a proxy, and prepares the answers to a
// proxy's 407. ProxyRoutes::For reads the settings once, tests the bypass list, lets ChooseProxy
// pick from the automatic or manual list and caches the result. After a 407, AnswerChallenge
// stores a Basic value that Authorization then returns for that proxy. LogonScheme and
// LogonChallenge handle the other schemes from the header alone and store nothing. One mutex
// guards the settings, routes and answers, which Clear drops together.
std::vector<std::u16string> Items(std::u16string_view list) {
    std::vector<std::u16string> items;
    std::u16string item;
    for (char16_t c : list) {
        if (c == u';' || c == u' ' || c == u'\t' || c == u',') {
            if (!item.empty()) items.push_back(std::move(item));
            // The string was moved from or is already empty; clearing gives it a known state
            // before the next item. Runs of separators add no empty items.
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

bool ParseHostPort(std::u16string_view text, ProxyRoute& route) {
    // "http://host:port/" is taken as host and port too.
    if (size_t sep = text.find(u"://"); sep != std::u16string_view::npos)
        text = text.substr(sep + 3);
    if (size_t slash = text.find(u'/'); slash != std::u16string_view::npos)
        text = text.substr(0, slash);
    const size_t colon = text.rfind(u':');
    const std::u16string_view host =
        colon == std::u16string_view::npos ? text : text.substr(0, colon);
    if (host.empty()) return false;
    int port = 80;
    if (colon != std::u16string_view::npos) {
        int64_t value = 0;
        // A colon with nothing after it is refused, not read as port 80, because ParseSize fails
        // on empty text.
        if (!ParseSize(text.substr(colon + 1), value) || value < 1 || value > 65535) return false;
        port = static_cast<int>(value);
    }
    // The route is written after all checks have passed, so a bad entry leaves it direct and
    // ChooseProxy goes on to the next item.
    route.viaProxy = true;
    route.proxyHost = AsciiLower(host);
    route.proxyPort = static_cast<uint16_t>(port);
    return true;
}

// '*' matches any run of characters; the rest compares without ASCII case.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == u'*') {
        // Tries each length the '*' could cover, from none up to the whole text, hence <=. "*.lan"
        // matches "pc.lan" once the star has taken "pc".
        for (size_t i = 0; i <= text.size(); ++i)
            if (WildcardMatch(pattern.substr(1), text.substr(i))) return true;
        return false;
    }
    if (text.empty()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return lower(pattern[0]) == lower(text[0]) && WildcardMatch(pattern.substr(1), text.substr(1));
}

// A character's position is its 6-bit value: Base64Encode indexes the string and Base64Decode
// searches it, so the order must not change.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// `scheme` must be in lower case, as the name before '=' is lowered and then compared exactly.
// From "http=a:1;https=b:2", https gets b:2.
ProxyRoute ChooseProxy(std::u16string_view list, std::u16string_view scheme) {
    ProxyRoute route;
    const std::vector<std::u16string> items = Items(list);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u16string word = AsciiLower(items[i]);
        if (route.viaProxy) {
            // Only a DIRECT after the chosen proxy allows going around it.
            if (word == u"direct") route.directFallback = true;
            continue;
        }
        // A DIRECT ahead of any usable proxy settles it: the route is returned as direct and later
        // entries are not considered.
        if (word == u"direct") return route;
        if (word == u"proxy" || word == u"http") continue;  // PAC's "PROXY host:port"
        const size_t eq = items[i].find(u'=');
        if (eq != std::u16string::npos) {
            if (AsciiLower(items[i].substr(0, eq)) == scheme)
                ParseHostPort(std::u16string_view(items[i]).substr(eq + 1), route);
            continue;
        }
        ParseHostPort(items[i], route);
    }
    return route;
}

bool Bypassed(std::u16string_view bypass, std::u16string_view host) {
    for (const std::u16string& item : Items(bypass)) {
        if (AsciiLower(item) == u"<local>") {
            // A host name without a dot counts as local.
            if (host.find(u'.') == std::u16string_view::npos) return true;
            continue;
        }
        if (WildcardMatch(item, host)) return true;
    }
    return false;
}

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The unsigned char casts keep bytes from 0x80 up from being sign-extended into the
        // neighbouring bits of the group.
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        // Missing bytes become padding: the single byte "M" (77) gives the values 19 and 16, so
        // "TQ==".
        out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        // strchr would find the string's terminating NUL for a zero character and yield position
        // 64, so zero is sorted out first.
        const char* at = c ? std::strchr(kBase64, c) : nullptr;
        if (!at || padding) return false;  // nothing but padding after padding
        bits = bits << 6 | static_cast<uint32_t>(at - kBase64);
        if (++count == 4) {
            bytes += static_cast<char>(bits >> 16);
            bytes += static_cast<char>(bits >> 8);
            bytes += static_cast<char>(bits);
            // Starting each group of four at zero keeps `bits` within 24 bits.
            bits = 0;
            count = 0;
        }
    }
    // One leftover character carries six bits, too few for a byte. Missing padding is accepted, so
    // "TQ" decodes like "TQ==". On failure `bytes` may already hold part of the output.
    if (count == 1 || padding > 2) return false;
    // Two characters carry 12 bits, the low four being filler: "TQ" gives 1232, and 1232 >> 4 is
    // 77, "M". Three carry 18 bits, with two of filler.
    if (count == 2) bytes += static_cast<char>(bits >> 4);
    if (count == 3) {
        bytes += static_cast<char>(bits >> 10);
        bytes += static_cast<char>(bits >> 2);
    }
    return true;
}

namespace {

// Each Proxy-Authenticate value of the header, in order.
std::vector<std::u16string> Challenges(std::u16string_view header) {
    std::vector<std::u16string> values;
    for (std::u16string_view rest = header;;) {
        std::u16string value = FindHeaderValue(rest, u"proxy-authenticate:");
        if (value.empty()) break;
        values.push_back(std::move(value));
        const size_t at = AsciiLower(rest).find(u"proxy-authenticate:");
        rest = rest.substr(at + 19);
    }
    return values;
}

// The scheme's name starts the value and is a whole word.
bool OfScheme(std::u16string_view value, std::u16string_view scheme) {
    return AsciiLower(value.substr(0, scheme.size())) == AsciiLower(scheme) &&
           (value.size() == scheme.size() || value[scheme.size()] == u' ');
}

}  // namespace

std::u16string LogonScheme(std::u16string_view header) {
    const std::vector<std::u16string> values = Challenges(header);
    // The schemes form the outer loop, so Negotiate wins even if the proxy lists NTLM first. The
    // result has the spelling used here, not the proxy's.
    for (std::u16string_view scheme : {u"Negotiate", u"NTLM"})
        for (const std::u16string& value : values)
            if (OfScheme(value, scheme)) return std::u16string(scheme);
    return {};
}

bool LogonChallenge(std::u16string_view header, std::u16string_view scheme, std::string& token) {
    for (const std::u16string& value : Challenges(header)) {
        // A bare scheme name carries no token and is passed over. The size test also keeps the
        // substr below inside the value.
        if (!OfScheme(value, scheme) || value.size() <= scheme.size() + 1) continue;
        std::string text;
        for (char16_t c : std::u16string_view(value).substr(scheme.size() + 1)) {
            if (c == u' ') continue;
            // Must come before the narrowing cast, which would turn a unit such as 0x141 into a
            // valid 'A'.
            if (c > 0x7F) return false;
            text += static_cast<char>(c);
        }
        // The first challenge of this scheme with text after its name decides; later ones are not
        // tried if it fails to decode.
        return !text.empty() && Base64Decode(text, token) && !token.empty();
    }
    return false;
}

std::string BasicCredentials(std::u16string_view user, std::u16string_view password) {
    return "Basic " + Base64Encode(Utf16ToUtf8(user) + ":" + Utf16ToUtf8(password));
}

ProxyRoute ProxyRoutes::For(ProxySettings* settings, std::u16string_view scheme,
                            std::u16string_view host, uint16_t port) {
    if (!settings) return {};
    // Held while the settings are read and the automatic configuration is resolved, so other
    // callers wait and two threads cannot work out the same route twice.
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key{std::u16string(scheme), std::u16string(host), port};
    if (auto it = routes_.find(key); it != routes_.end()) return it->second;
    if (!config_) config_ = settings->Read();
    ProxyRoute route;
    if (!Bypassed(config_->bypass, host)) {
        std::u16string list;
        // The URL has no path beyond "/", which fits the cache key: one answer serves all requests
        // to this scheme, host and port.
        const std::u16string url = std::u16string(scheme) + u"://" + std::u16string(host) +
                                   Format(u":%d/", static_cast<int>(port));
        const bool automatic = (config_->autoDetect || !config_->autoConfigUrl.empty()) &&
                               settings->ResolveAuto(*config_, url, list);
        // Without a script that answered, the manual proxy (if any) holds.
        route = ChooseProxy(automatic ? list : config_->proxy, scheme);
    }
    // Direct results are stored too, so a bypassed host is not matched against the list again
    // until Clear.
    routes_[key] = route;
    return route;
}

std::string ProxyRoutes::Authorization(std::u16string_view proxyHost, uint16_t proxyPort) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is compared exactly, so pass the host as AnswerChallenge got it; ChooseProxy
    // supplies it in lower case.
    auto it = answers_.find({std::u16string(proxyHost), proxyPort});
    return it == answers_.end() ? std::string() : it->second;
}

bool ProxyRoutes::AnswerChallenge(ProxySettings* settings, std::u16string_view proxyHost,
                                  uint16_t proxyPort, std::u16string_view header) {
    if (!settings) return false;
    // Basic only, among the schemes the proxy offers.
    bool basic = false;
    for (const std::u16string& value : Challenges(header))
        if (AsciiLower(value).starts_with(u"basic")) basic = true;
    std::u16string user, password;
    // Credentials are fetched before the lock is taken, so this call does not hold up threads
    // asking for routes.
    if (!basic || !settings->Credentials(proxyHost, user, password)) return false;
    const std::string answer = BasicCredentials(user, password);
    std::lock_guard<std::mutex> lock(mutex_);
    // A new proxy starts with an empty string, which cannot equal an answer beginning with "Basic
    // ".
    std::string& sent = answers_[{std::u16string(proxyHost), proxyPort}];
    // The first 407 stores the answer and returns true; a second with the same credentials returns
    // false, which lets the caller stop retrying. Changed credentials give true again.
    if (sent == answer) return false;  // refused already
    sent = answer;
    return true;
}

// The next For reads the settings afresh, and a Basic answer refused earlier may be sent once
// more.
void ProxyRoutes::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    config_.reset();
    routes_.clear();
    answers_.clear();
}

ProxyRoutes& GlobalProxyRoutes() {
    // Built on the first call; the language makes that initialization safe when several threads
    // arrive at once.
    static ProxyRoutes routes;
    return routes;
}

}  // namespace qyx
