// An in-process HTTP server on 127.0.0.1 for tests: it answers from a script (replies
// by path or in sequence), serves byte buffers with Range support, records the exact
// bytes of every request, and injects faults (delays, stalls, closing mid-reply, wrong
// statuses and lengths, redirect chains). One thread accepts; each connection gets its
// own thread; Stop ends and joins them all within bounded waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qyx::test {

inline constexpr size_t kNoLimit = static_cast<size_t>(-1);

// One scripted answer: the exact bytes to send, and what goes wrong while sending.
struct Reply {
    std::string bytes;             // status line, headers, blank line, body: as sent
    uint32_t delayMs = 0;          // wait before the first byte (Stop cuts it short)
    size_t stallAfter = kNoLimit;  // after this many bytes, wait until ReleaseStalls/Stop
    size_t closeAfter = kNoLimit;  // after this many bytes, close the connection
    uint32_t bytesPerSecond = 0;   // > 0: sent no faster than this

    // A complete response. Content-Length is the body's size by default, the given
    // value when `contentLength` >= 0, and left out when it is -1.
    static Reply Status(int code, std::string body = {}, std::string extraHeaders = {},
                        int64_t contentLength = -2);
    // A 3xx with a Location header and an optional small body.
    static Reply Redirect(int code, std::string location, std::string body = {});
    // Raw bytes as given (e.g. a response without the blank line).
    static Reply Raw(std::string bytes);
};

// A byte buffer served at a path, honouring "Range: bytes=a-b" and "bytes=a-".
struct ServedFile {
    std::string body;
    bool ignoreRange = false;  // answer 200 with the whole body even to a range
    bool acceptRanges = true;  // otherwise ranges are refused with a 200 as well
    std::string contentType = "application/octet-stream";
    size_t stallAfter = kNoLimit;  // body bytes sent per connection before stalling
    size_t closeAfter = kNoLimit;  // body bytes sent per connection before closing
    int64_t lengthOverride = -1;   // >= 0: Content-Length written instead of the true one
    int statusOverride = 0;        // non-zero: this status instead of 200/206
    uint32_t delayMs = 0;
    size_t stallConnections = kNoLimit;  // only the first this many answers stall
    size_t capBytes = kNoLimit;          // a 206 carries at most this many bytes
    int64_t rangeShift = 0;              // closed ranges are answered this many bytes off
    bool rangeToEnd = false;             // closed ranges are answered up to the file's end
    size_t startEarly = 0;               // closed ranges start this many bytes early
    size_t startLate = 0;      // closed ranges longer than this start this many bytes late
    std::string surplus;       // sent after the body, beyond Content-Length
    std::string extraHeaders;  // header lines sent before the real ones
    int64_t refuseFrom = -1;   // >= 0: ranges from this byte get a 503
    // >= 0: the first answer to a range that begins at this byte stalls (after its
    // headers, or before its first byte with stallBeforeHeaders); later ones do not.
    int64_t stallRangeAt = -1;
    bool stallBeforeHeaders = false;
    uint32_t bytesPerSecond = 0;  // > 0: each answer is sent no faster than this
};

// What the server saw of one request.
struct RecordedRequest {
    std::string raw;  // exact bytes: header, blank line and body (by Content-Length)
    std::string method;
    std::string target;  // request target as sent
    std::string body;
    size_t connection = 0;                     // 1-based number of the connection it came on
    std::chrono::steady_clock::time_point at;  // when it was read
};

class TestHttpServer {
  public:
    TestHttpServer();
    ~TestHttpServer();  // Stop
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Listens on 127.0.0.1 at an ephemeral port. False when that fails.
    bool Start();
    // Listens at a fixed port (a program whose service address is built in).
    bool Start(uint16_t port);
    // Ends stalls and delays, closes every connection and joins every thread.
    void Stop();
    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;

    // Replies for one path (the target without its query), used in order; the last
    // one repeats.
    void Route(const std::string& path, std::vector<Reply> replies);
    void Route(const std::string& path, Reply reply) { Route(path, std::vector<Reply>{reply}); }
    // Replies for one path, each used once; afterwards the path is served as if it had
    // no route (a served file, the queue, or 404).
    void RouteOnce(const std::string& path, std::vector<Reply> replies);
    void Serve(const std::string& path, ServedFile file);
    // Replies for requests that no route matches, in order; afterwards 404.
    void Enqueue(Reply reply);

    // Lets every stalled reply go on (and lets future stalls pass).
    void ReleaseStalls();

    std::vector<RecordedRequest> Requests() const;
    size_t RequestCount() const;
    size_t ConnectionCount() const;
    // Polls until `count` requests were recorded or `timeoutMs` passed.
    bool WaitForRequests(size_t count, uint32_t timeoutMs) const;
    // Polls until a reply has reached a stall or `timeoutMs` passed.
    bool WaitForStall(uint32_t timeoutMs) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace qyx::test
