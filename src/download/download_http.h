// CDownloadHttp: the HTTP side of a segment worker. It builds the range request (and
// the fixed two-byte range probe), reads the response header, parses the response
// (status, content type, content length, redirects) and, as the job's probe, learns
// the file's size, whether ranges work and where redirects lead.
#pragma once

#include <string>

#include "download/download_base.h"
#include "net/http_limits.h"

namespace qyx {

class CDownloadHttp : public CDownloadBase {
  public:
    // Bytes of one header receive (the body bytes kept from its chunk: kBodyCapacity).
    static constexpr int kHeaderChunk = 8095;
    // A header that has not ended within this many bytes fails the exchange.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;

    using CDownloadBase::CDownloadBase;

    bool Probe() override;
    // The last Probe failed on more than kMaxRedirects redirects in a row: a loop that
    // another try would only run through again.
    bool RedirectLoop() const { return redirectLoop_.load(); }
    bool RunSegment() override;

    // The segment request (rangeProbe false) or the range probe ("bytes=0-1"). With
    // `logon`, the Proxy-Authorization value of a logon leg, whose connection is kept.
    std::u16string BuildRequest(bool rangeProbe, std::u16string_view logon = {});
    // Reconnects, sends the request and reads up to the blank line, which may be split
    // across receives. Body bytes that came with the header's last chunk are copied to
    // `body` (at most `capacity`) and counted in `bodyCount`.
    bool ExchangeHeader(const std::u16string& request, char* body, size_t capacity,
                        size_t* bodyCount, std::u16string& header);
    // Response parsers. `redirect` tells whether a 3xx was followed.
    bool ParseFullResponse(const std::u16string& header, bool& redirect);
    bool ParseRangeProbeResponse(const std::u16string& header, bool& redirect);
    bool FollowRedirect(const std::u16string& header, bool storeFinalAddress);

    // The probe's validator of the file ("ETag: ..." or "Last-Modified: ..."; empty when
    // the server gave none), and the value a segment request sends as If-Range.
    const std::u16string& Validator() const { return validator_; }
    void SetIfRange(std::u16string value) { ifRange_ = std::move(value); }

  private:
    bool RequestWithRedirects(char* body, size_t capacity, size_t* bodyCount);
    // ExchangeHeader for the request; a proxy's 407 that offers the user's logon is
    // answered with its legs on one connection (the body then all comes from the
    // connection). `logon` turns false once a logon was refused, so it is not tried again.
    bool ExchangeRequest(bool rangeProbe, char* body, size_t capacity, size_t* bodyCount,
                         std::u16string& header, bool& logon);
    // The body of an answer that began at file offset `from`, after the byte asked for:
    // written where it belongs, as bytes ahead (CDownloadBase::aheadFrom_). `data` holds
    // its first `count` bytes. The try ends with it; the next one asks for the gap.
    bool ReceiveAhead(const char* data, size_t count, int64_t from);
    // The answer's next body bytes into `buffer` (decoded when chunked; a receive of
    // framing alone gives 0); false at its end or on a failure.
    bool ReceiveMore(char* buffer, size_t capacity, size_t& count);

    std::u16string validator_;
    std::atomic<bool> redirectLoop_{false};
    std::u16string ifRange_;
    // The range of the last segment request built (last -1: open).
    int64_t requestFirst_ = -1;
    int64_t requestLast_ = -1;
    // Bytes at the front of the answer that lie before the first byte asked for.
    int64_t skipBytes_ = 0;
    // File offset of the first byte of an answer that began after the one asked for
    // (-1: it did not).
    int64_t lateFrom_ = -1;
};

// "ETag: <tag>" for a strong entity tag, else "Last-Modified: <date>", else empty.
std::u16string ValidatorOf(std::u16string_view header);
// The part after "Name: " of a validator line.
std::u16string ValidatorValue(std::u16string_view validator);

// Offset of the blank line "\r\n\r\n" in `bytes`, searching from `from` (which may lie
// up to three bytes before the newest chunk so a split blank line is found); npos when
// absent.
size_t FindHeaderEnd(std::string_view bytes, size_t from);

}  // namespace qyx
