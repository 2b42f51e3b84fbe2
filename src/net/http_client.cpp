// CHttpClient: request text, exchange, status-line rule and redirects.
#include "net/http_client.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "net/http_framing.h"
#include "net/http_text.h"
#include "xml/utf.h"

namespace qyx {

namespace {

constexpr std::u16string_view kUserAgent =
    u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)";

}  // namespace

int CHttpClient::Get(std::u16string_view url, char* buffer, size_t& length) {
    std::string body;
    if (Run(url, false, {}, &body) != 0) return -1;
    size_t count = std::min(length, body.size());
    if (count > 0 && buffer) std::copy_n(body.data(), count, buffer);
    length = buffer ? count : 0;
    return 0;
}

int CHttpClient::Post(std::u16string_view url, std::u16string_view body) {
    return Run(url, true, body, nullptr);
}

int CHttpClient::Run(std::u16string_view url, bool post, std::u16string_view body,
                     std::string* out) {
    std::u16string decoded;
    if (!PercentDecode(url, decoded) || decoded.size() > kMaxUrlUnits) return -1;
    currentUrl_ = std::u16string(url);
    referer_.clear();
    if (!ParseUrl(decoded)) return -1;
    bool logonRefused = false;
    for (int redirects = 0;; ++redirects) {
        std::string header, received;
        if (!Exchange(post, body, nullptr, header, received)) return -1;
        std::u16string headerText = network().FromAnsi(header);
        int status = StatusCodeOf(headerText);
        // The user's logon first, where the proxy offers it; once refused, not again.
        if (status == 407 && !secure_ && !logonRefused) {
            std::string logonHeader, logonReceived;
            if (Exchange(post, body, &headerText, logonHeader, logonReceived)) {
                header = std::move(logonHeader);
                received = std::move(logonReceived);
                headerText = network().FromAnsi(header);
                status = StatusCodeOf(headerText);
            } else {
                logonRefused = true;
            }
        }
        if (status >= 200 && status <= 299) {
            if (out) *out = std::move(received);
            return 0;
        }
        // The proxy wants credentials: once more with an answer, if there is a new one.
        if (status == 407 && !secure_ && redirects < kMaxRedirects &&
            AnswerProxyChallenge(host_, port_, headerText))
            continue;
        // A chain longer than kMaxRedirects is treated as a loop.
        if (status < 300 || status > 399 || redirects == kMaxRedirects) return -1;
        if (!FollowRedirect(headerText)) return -1;
    }
}

bool CHttpClient::ParseUrl(std::u16string_view url, bool redirect) {
    UrlParts parts;
    if (!SplitUrl(url, parts) || parts.host.empty()) return false;
    const bool secure = parts.scheme == u"https";
    if (!secure && (parts.scheme != u"http" || requireSecure_)) return false;
    // Once on TLS, a redirect never leads back to plain text.
    if (redirect && secure_ && !secure) return false;
    secure_ = secure;
    host_ = std::move(parts.host);
    path_ = std::move(parts.path);
    port_ = parts.port;
    return true;
}

std::u16string CHttpClient::BuildRequest(bool post, std::u16string_view body,
                                         std::u16string_view logon) {
    if (referer_.empty()) referer_ = RefererOf(currentUrl_);
    std::u16string r;
    r += post ? u"POST " : u"GET ";
    r += (secure_ ? path_ : ProxyTarget(host_, port_, path_)) + u" HTTP/1.1\r\n";
    r += u"Accept: */*\r\n";
    r += u"Referer: " + referer_ + u"\r\n";
    r += u"User-Agent: " + std::u16string(kUserAgent) + u"\r\n";
    r += u"Host: " + host_;
    if (port_ != DefaultPort(secure_ ? u"https" : u"http")) r += Format(u":%d", port_);
    r += u"\r\n";
    if (!logon.empty())
        r += u"Proxy-Authorization: " + std::u16string(logon) + u"\r\n";
    else if (!secure_)
        r += ProxyAuthorizationLine(host_, port_);
    if (post) {
        r += u"Content-Type: text/xml\r\n";
        // The body goes as UTF-8, the encoding its XML declaration names.
        r += Format(u"Content-Length: %d\r\n", Utf16ToUtf8(body).size());
    }
    // A logon's legs need the connection kept.
    r += logon.empty() ? u"Connection: Close\r\n\r\n" : u"Connection: Keep-Alive\r\n\r\n";
    return r;
}

bool CHttpClient::Exchange(bool post, std::u16string_view body, const std::u16string* logonFor,
                           std::string& header, std::string& received) {
    const std::string bodyBytes = post ? Utf16ToUtf8(body) : std::string();
    // SendText refuses a request over its limit, so nothing is ever cut.
    if (bodyBytes.size() > kMaxTextUnits) return false;
    std::vector<char> response(kResponseLimit);
    size_t got = 0;  // header bytes, then the body bytes decoded so far
    ResponseFraming framing;
    if (logonFor) {
        std::string answer;
        if (!LogonPlainRequest(
                host_, port_, *logonFor,
                [&](const std::string& authorization) {
                    return network().ToAnsi(
                        BuildRequest(post, body, network().FromAnsi(authorization)));
                },
                bodyBytes, answer) ||
            answer.size() > kResponseLimit) {
            Close();
            return false;
        }
        std::copy(answer.begin(), answer.end(), response.begin());
        if (!framing.Take(response.data(), got, answer.size(), network())) {
            Close();
            return false;
        }
    } else {
        if (!Connect(host_, port_, secure_)) return false;
        if (!SendText(BuildRequest(post, body)) ||
            !Send(bodyBytes.data(), static_cast<int>(bodyBytes.size()))) {
            Close();
            return false;
        }
    }
    for (;;) {
        if (framing.Complete(got)) break;
        // A full buffer asks for 0 bytes, which ends the loop once the socket is readable.
        int n = Receive(response.data() + got, static_cast<int>(kResponseLimit - got));
        if (n < 0) {
            Close();
            return false;
        }
        if (n == 0) {
            // The server closed: the answer ends here, which only a full buffer or an
            // answer framed by the close allows.
            if (got < kResponseLimit && !framing.EndsAtClose()) {
                Close();
                return false;
            }
            break;
        }
        if (!framing.Take(response.data(), got, static_cast<size_t>(n), network())) {
            Close();
            return false;
        }
    }
    Close();
    std::string_view bytes(response.data(), got);
    received.clear();
    if (!framing.HeaderSeen()) {
        header = std::string(bytes.substr(0, std::min(bytes.size(), bytes.find('\0'))));
        return true;
    }
    header = std::string(bytes.substr(0, framing.BodyStart()));
    std::string_view rest =
        bytes.substr(framing.BodyStart(), framing.BodyEnd(got) - framing.BodyStart());
    received = std::string(rest.substr(0, std::min(rest.size(), bodyCapacity_)));
    return true;
}

bool CHttpClient::FollowRedirect(const std::u16string& headerText) {
    // The header line named exactly Location ("Content-Location" is another header), and
    // only among the header's lines: the body that may follow them is no header.
    const std::u16string_view head =
        std::u16string_view(headerText).substr(0, headerText.find(u"\r\n\r\n"));
    std::u16string location = FindHeaderValue(head, u"location:");
    location = ReplaceAll(ReplaceAll(location, u"%3A", u":"), u"%2F", u"/");
    referer_ = RefererOf(currentUrl_);
    // An absolute target leaves the current URL as it was.
    if (location.find(u"://") != std::u16string::npos) return ParseUrl(location, true);
    location = ReplaceAll(location, u"\\", u"/");
    if (location.starts_with(u'/')) {
        path_ = location;
        return true;
    }
    currentUrl_ = JoinRelativeLocation(currentUrl_, location);
    return ParseUrl(currentUrl_, true);
}

}  // namespace qyx
