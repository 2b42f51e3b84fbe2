// CHttpClient: one small HTTP/1.1 GET or POST at a time over CCustomizeSocket, for the
// runtime query, the usage report and the pages. Each exchange opens a new connection
// (TLS for https) with "Connection: Close", reads the answer as its framing says
// (chunked, a length, or until the server closes), and follows redirects, though never
// from https to http. A proxy's 407 to a plain request is answered with the user's
// logon (its legs keep one connection) or Basic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/customize_socket.h"
#include "net/http_limits.h"

namespace qyx {

class CHttpClient : public CCustomizeSocket {
  public:
    // A URL longer than this after percent-decoding is refused, not cut.
    static constexpr size_t kMaxUrlUnits = 1023;
    // Bytes read from one response; the rest is not read.
    static constexpr size_t kResponseLimit = 204800;

    using CCustomizeSocket::CCustomizeSocket;

    // 0 with the body's bytes in `buffer` (at most `length` on entry) and their count
    // in `length`; -1 on any failure (length then unchanged).
    int Get(std::u16string_view url, char* buffer, size_t& length);
    // Sends `body` as UTF-8. 0 when the final response has a 2xx status, -1 otherwise.
    int Post(std::u16string_view url, std::u16string_view body);

    // Only https addresses are requested (a product that requires it).
    void RequireSecure(bool on) { requireSecure_ = on; }

    // Body bytes kept from one response instead of kBodyCapacity (at most
    // kResponseLimit), for a caller that reads whole pages.
    void SetBodyCapacity(size_t bytes) {
        bodyCapacity_ = bytes < kResponseLimit ? bytes : kResponseLimit;
    }

    // The request line and headers as sent for the current state; a POST's body follows
    // them as UTF-8 (exposed for the wire-format tests). With `logon`, the
    // Proxy-Authorization value of a logon leg, whose connection is kept.
    std::u16string BuildRequest(bool post, std::u16string_view body,
                                std::u16string_view logon = {});

  private:
    int Run(std::u16string_view url, bool post, std::u16string_view body, std::string* out);
    bool ParseUrl(std::u16string_view url, bool redirect = false);
    // One request and its answer. With `logonFor`, the 407 header it answers with the
    // user's logon instead of a new plain request.
    bool Exchange(bool post, std::u16string_view body, const std::u16string* logonFor,
                  std::string& header, std::string& received);
    bool FollowRedirect(const std::u16string& headerText);

    std::u16string host_;
    std::u16string path_;
    std::u16string referer_;
    std::u16string currentUrl_;
    uint16_t port_ = 80;
    bool secure_ = false;
    bool requireSecure_ = false;
    size_t bodyCapacity_ = kBodyCapacity;
};

}  // namespace qyx
