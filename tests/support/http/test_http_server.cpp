// The test HTTP server: accept thread, one thread per connection, scripted replies,
// Range serving, fault injection and request recording.
#include "http/test_http_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <list>

#include "http/server_socket.h"

namespace qyx::test {

namespace {

using Clock = std::chrono::steady_clock;
// Longest single socket wait. Loops come back this often to look at `stopping`, which keeps the
// joins in Stop short.
constexpr uint32_t kSliceMs = 20;
// A client that sends nothing for this long has its connection dropped.
constexpr auto kRequestWait = std::chrono::seconds(30);

const char* Reason(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 503:
            return "Service Unavailable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Changes ASCII letters only and keeps the length, so an offset found in the lowered text also
// fits the original.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The value of a header line (name without colon), or nothing.
bool HeaderValue(const std::string& header, const std::string& name, std::string& value) {
    // The search runs on the lowered copy, but the value is cut from the original. The key starts
    // with CR LF, so a name matches only at the start of a line, and `header` must have a CR LF
    // before its first field.
    std::string lower = Lower(header);
    std::string key = "\r\n" + Lower(name) + ":";
    size_t at = lower.find(key);
    if (at == std::string::npos) return false;
    size_t start = at + key.size();
    size_t end = header.find("\r\n", start);
    value = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t b = value.find_first_not_of(" \t");
    size_t e = value.find_last_not_of(" \t");
    value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    return true;
}

}  // namespace

// A `contentLength` of -1 leaves the header out, any other negative value counts the body, and
// zero or more is sent as given, even when it disagrees with the body. `extraHeaders` must end
// each of its lines with CR LF.
Reply Reply::Status(int code, std::string body, std::string extraHeaders, int64_t contentLength) {
    Reply r;
    r.bytes = "HTTP/1.1 " + std::to_string(code) + " " + Reason(code) + "\r\n" + extraHeaders;
    if (contentLength != -1)
        r.bytes +=
            "Content-Length: " +
            std::to_string(contentLength >= 0 ? contentLength : static_cast<int64_t>(body.size())) +
            "\r\n";
    r.bytes += "Connection: close\r\n\r\n" + body;
    return r;
}

Reply Reply::Redirect(int code, std::string location, std::string body) {
    return Status(code, std::move(body), "Location: " + location + "\r\n");
}

Reply Reply::Raw(std::string bytes) {
    Reply r;
    r.bytes = std::move(bytes);
    return r;
}

// Holds the server's state and threads. The accept thread gives each socket a Connection with a
// thread of its own, which runs Serve: read one request, choose a reply, record the request, send.
// Threads meet at `mutex` and `changed`; new requests, reached stalls, releases and stopping all
// notify that one condition, so each wait tests its own predicate.
struct TestHttpServer::Impl {
    // Kept in a std::list because its thread holds a reference to it, and list nodes stay put.
    // `done` marks that the thread is finished but for the join.
    struct Connection {
        std::thread thread;
        sock::Handle handle = sock::kInvalid;
        std::atomic<bool> done{false};
    };
    struct Route {
        std::vector<Reply> replies;
        size_t next = 0;
        bool once = false;
    };

    sock::Handle listener = sock::kInvalid;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;  // everything below
    mutable std::condition_variable changed;
    std::list<Connection> connections;
    std::map<std::string, Route> routes;
    std::map<std::string, ServedFile> files;
    std::deque<Reply> queue;
    std::vector<RecordedRequest> requests;
    size_t connectionCount = 0;
    size_t stallsReached = 0;
    std::map<std::string, size_t> answered;     // served-file answers per path
    std::map<std::string, size_t> rangeStalls;  // answers to stallRangeAt per path
    bool released = false;

    void AcceptLoop() {
        while (!stopping.load()) {
            ReapFinished();
            if (sock::WaitReadable(listener, kSliceMs) <= 0) continue;
            sock::Handle h = sock::Accept(listener);
            if (h == sock::kInvalid) continue;
            // The entry gets its handle and thread under one hold of the lock, so Stop never sees
            // it half made.
            std::lock_guard lock(mutex);
            size_t number = ++connectionCount;
            Connection& c = connections.emplace_back();
            c.handle = h;
            c.thread = std::thread([this, &c, number] {
                Serve(c.handle, number);
                // Ends the connection for the peer now, but leaves closing to whoever joins: Stop
                // may still shut this handle down, and a closed one could already belong to
                // another socket.
                sock::ShutdownBoth(c.handle);
                c.done.store(true);
            });
        }
    }

    void ReapFinished() {
        std::list<Connection> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                auto next = std::next(it);
                if (it->done.load()) finished.splice(finished.end(), connections, it);
                it = next;
            }
        }
        for (auto& c : finished) {
            c.thread.join();
            sock::Close(c.handle);
        }
    }

    // Waits up to `ms` or until stopping; false when stopping.
    bool Pause(uint32_t ms) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return stopping.load(); });
    }

    bool Stall() {
        std::unique_lock lock(mutex);
        // Counted before the wait, so WaitForStall can return while this reply is still held.
        ++stallsReached;
        changed.notify_all();
        changed.wait(lock, [this] { return released || stopping.load(); });
        return !stopping.load();
    }

    // Collects bytes until the header's blank line and the body that Content-Length announces are
    // in. Fails on stopping, timeout, an error or a peer that closes early. `header` comes back
    // without the request line.
    bool ReadRequest(sock::Handle h, RecordedRequest& req, std::string& header) {
        std::string data;
        // Set once, so it limits the whole request and not each read.
        auto deadline = Clock::now() + kRequestWait;
        size_t headerEnd = std::string::npos;
        size_t need = 0;
        char buf[8192];
        for (;;) {
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    header = data.substr(0, headerEnd);
                    std::string length;
                    // 100 header bytes with Content-Length 5 need 100 + 4 + 5 = 109 bytes.
                    need = headerEnd + 4;
                    if (HeaderValue(header, "content-length", length))
                        need += static_cast<size_t>(std::strtoull(length.c_str(), nullptr, 10));
                }
            }
            if (headerEnd != std::string::npos && data.size() >= need) break;
            if (stopping.load() || Clock::now() > deadline) return false;
            int ready = sock::WaitReadable(h, kSliceMs);
            if (ready < 0) return false;
            if (ready == 0) continue;
            int n = sock::Recv(h, buf, sizeof buf);
            if (n == -2) continue;
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
        }
        req.raw = data.substr(0, need);
        req.body = data.substr(headerEnd + 4, need - headerEnd - 4);
        // For "GET /a?x HTTP/1.1" the spaces are at 3 and 8, so the target is the 4 characters
        // from 4. With no second space on the line, the target ends at the line's end.
        size_t sp1 = header.find(' ');
        size_t sp2 = sp1 == std::string::npos ? std::string::npos : header.find(' ', sp1 + 1);
        size_t eol = header.find("\r\n");
        req.method = header.substr(0, sp1);
        if (sp1 != std::string::npos)
            req.target = header.substr(sp1 + 1, std::min(sp2, eol) - sp1 - 1);
        // The CR LF put in front lets HeaderValue find the first field too.
        header = "\r\n" + header.substr(eol == std::string::npos ? header.size() : eol + 2);
        return true;
    }

    // `answer` counts this path's earlier answers (for stallConnections), `rangeStalls`
    // those to a range that begins at stallRangeAt.
    static Reply FileReply(const ServedFile& f, const std::string& header, size_t answer,
                           size_t& rangeStalls) {
        // `first` and `last` are inclusive. The requested range is settled first, then the faults
        // bend it in a fixed order: shift, run to the end, late start, early start, cap.
        // Content-Range and body are both built from the result, so they agree with each other
        // even when they differ from the request.
        const int64_t size = static_cast<int64_t>(f.body.size());
        int64_t first = 0, last = size - 1;
        bool partial = false, closed = false;
        std::string range;
        if (HeaderValue(header, "range", range) && f.acceptRanges && !f.ignoreRange &&
            range.rfind("bytes=", 0) == 0) {
            std::string bounds = range.substr(6);
            size_t dash = bounds.find('-');
            // A suffix range such as "bytes=-500" has its dash at 0 and is answered as if no range
            // had been asked for.
            if (dash != std::string::npos && dash > 0) {
                first = std::strtoll(bounds.substr(0, dash).c_str(), nullptr, 10);
                std::string end = bounds.substr(dash + 1);
                closed = !end.empty();
                if (closed) last = std::min<int64_t>(last, std::strtoll(end.c_str(), nullptr, 10));
                // Tested before the 416 case, so a start past both limits gets 503.
                if (f.refuseFrom >= 0 && first >= f.refuseFrom) {
                    Reply r = Reply::Status(503, "busy");
                    r.delayMs = f.delayMs;
                    return r;
                }
                if (first >= size || first > last) {
                    Reply r = Reply::Status(
                        416, {}, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
                    r.delayMs = f.delayMs;
                    return r;
                }
                partial = true;
            }
        }
        // The count goes up only when the tests before it hold, so just the first answer to a
        // range at stallRangeAt stalls.
        const bool stallHere =
            partial && f.stallRangeAt >= 0 && first == f.stallRangeAt && rangeStalls++ == 0;
        if (!partial) {
            first = 0;
            last = size - 1;
        }
        if (partial && closed && f.rangeShift != 0) {
            // In 100 bytes, 10-19 shifted by 5 gives 15-24; shifted by 85 it gives 95-99.
            first = std::clamp<int64_t>(first + f.rangeShift, 0, size - 1);
            last = std::clamp<int64_t>(last + f.rangeShift, first, size - 1);
        }
        // Judged by the range asked for, before it is run on to the end.
        const bool late = partial && closed && f.startLate > 0 &&
                          last - first + 1 > static_cast<int64_t>(f.startLate);
        if (partial && closed && f.rangeToEnd) last = size - 1;
        // 10-19 with startLate 3 becomes 13-19; `late` needs a range longer than startLate, so
        // `first` can't pass `last` here.
        if (late) first += static_cast<int64_t>(f.startLate);
        if (partial && closed)
            first = std::max<int64_t>(0, first - static_cast<int64_t>(f.startEarly));

        if (partial && f.capBytes != kNoLimit)
            last = std::min<int64_t>(last, first + static_cast<int64_t>(f.capBytes) - 1);
        // An override changes the code alone; the range headers still follow `partial`.
        int code = f.statusOverride ? f.statusOverride : (partial ? 206 : 200);
        std::string extra = f.extraHeaders + "Content-Type: " + f.contentType + "\r\n";
        if (f.acceptRanges) extra += "Accept-Ranges: bytes\r\n";
        if (partial)
            extra += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                     "/" + std::to_string(size) + "\r\n";
        std::string body = size > 0 ? f.body.substr(static_cast<size_t>(first),
                                                    static_cast<size_t>(last - first + 1))
                                    : std::string();
        size_t bodyLength = body.size();
        Reply r = Reply::Status(
            code, std::move(body), extra,
            f.lengthOverride >= 0 ? f.lengthOverride : static_cast<int64_t>(bodyLength));
        // Added after Content-Length was worked out, so these bytes aren't counted in it.
        r.bytes += f.surplus;
        // Offset of the body's first byte. The file's stall and close limits count from there, the
        // Reply's from the start: 200 header bytes and a stallAfter of 1000 give 1200.
        size_t headerBytes = r.bytes.size() - bodyLength - f.surplus.size();
        if (f.stallAfter != kNoLimit && answer < f.stallConnections)
            r.stallAfter = headerBytes + f.stallAfter;
        // Overrides a stallAfter set above; 0 holds back even the status line.
        if (stallHere) r.stallAfter = f.stallBeforeHeaders ? 0 : headerBytes;
        if (f.closeAfter != kNoLimit) r.closeAfter = headerBytes + f.closeAfter;
        r.delayMs = f.delayMs;
        r.bytesPerSecond = f.bytesPerSecond;
        return r;
    }

    // Looks for a route, then a served file, then the queue, else answers 404. A once-only route
    // whose replies are used up is passed over, as is one with no replies; other routes repeat
    // their last reply. The lock covers the counters that move with each answer.
    Reply Choose(const RecordedRequest& req, const std::string& header) {
        std::string path = req.target.substr(0, req.target.find('?'));
        std::lock_guard lock(mutex);
        auto route = routes.find(path);
        if (route != routes.end() && !route->second.replies.empty() &&
            !(route->second.once && route->second.next >= route->second.replies.size())) {
            Route& r = route->second;
            Reply reply = r.replies[std::min(r.next, r.replies.size() - 1)];
            ++r.next;
            return reply;
        }
        auto file = files.find(path);
        if (file != files.end())
            return FileReply(file->second, header, answered[path]++, rangeStalls[path]);
        if (!queue.empty()) {
            Reply reply = queue.front();
            queue.pop_front();
            return reply;
        }
        return Reply::Status(404, "not found");
    }

    // Sends everything in pieces, or returns false on stopping or an error. A rate of 0 means
    // unpaced.
    bool SendAll(sock::Handle h, const char* data, size_t size, uint32_t bytesPerSecond = 0) {
        const auto start = Clock::now();
        uint64_t sent = 0;
        while (size > 0) {
            if (stopping.load()) return false;
            size_t chunk = std::min<size_t>(size, 65536);
            if (bytesPerSecond > 0) {
                // Small sends, each when the rate allows it.
                chunk = std::min<size_t>(chunk, 16384);
                // At 32768 bytes per second, once 16384 bytes are sent the next piece is due 500
                // ms after the start.
                const auto due = start + std::chrono::milliseconds(sent * 1000 / bytesPerSecond);
                const auto now = Clock::now();
                if (due > now &&
                    !Pause(static_cast<uint32_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() +
                        1)))
                    return false;
            }
            int ready = sock::WaitWritable(h, kSliceMs);
            if (ready < 0) return false;
            if (ready == 0) continue;
            int n = sock::Send(h, data, static_cast<int>(chunk));
            if (n == -2) continue;
            if (n < 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
            sent += static_cast<uint64_t>(n);
        }
        return true;
    }

    void Serve(sock::Handle h, size_t number) {
        RecordedRequest req;
        std::string header;
        // A request that did not arrive whole is neither answered nor recorded, though its
        // connection was counted.
        if (!ReadRequest(h, req, header)) return;
        req.connection = number;
        req.at = Clock::now();
        Reply reply = Choose(req, header);
        {
            std::lock_guard lock(mutex);
            // Recorded before any delay or sending, so a test can wait for the request while its
            // reply is held.
            requests.push_back(req);
            changed.notify_all();
        }
        if (reply.delayMs && !Pause(reply.delayMs)) return;
        // closeAfter cuts the reply short. A stall at or past that cut is ignored: 500 bytes,
        // closeAfter 300 and stallAfter 400 send 300 with no stall.
        size_t total = std::min(reply.bytes.size(), reply.closeAfter);
        size_t stallAt = reply.stallAfter < total ? reply.stallAfter : kNoLimit;
        const uint32_t rate = reply.bytesPerSecond;
        if (stallAt != kNoLimit) {
            if (!SendAll(h, reply.bytes.data(), stallAt, rate) || !Stall()) return;
            // A new call starts a new clock, so the time spent stalled isn't made up with a burst.
            SendAll(h, reply.bytes.data() + stallAt, total - stallAt, rate);
        } else {
            SendAll(h, reply.bytes.data(), total, rate);
        }
    }
};

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {}

TestHttpServer::~TestHttpServer() {
    Stop();
}

bool TestHttpServer::Start() {
    return Start(0);
}

bool TestHttpServer::Start(uint16_t port) {
    if (impl_->listener != sock::kInvalid) return port == 0 || port == port_;
    port_ = port;
    impl_->listener = sock::ListenLoopback(port_);
    if (impl_->listener == sock::kInvalid) return false;
    // Cleared before the thread starts, or a restart after Stop would end its loop at once.
    impl_->stopping.store(false);
    impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
    return true;
}

void TestHttpServer::Stop() {
    if (impl_->listener == sock::kInvalid) return;
    {
        // Set under the lock, so a thread about to sleep on `changed` can't miss the wake-up.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping.store(true);
        impl_->changed.notify_all();
        for (auto& c : impl_->connections) sock::ShutdownBoth(c.handle);
    }
    // Joined first: after this no connection can be added, so the list is walked without the lock,
    // which handlers may need to finish.
    impl_->acceptThread.join();
    // Every handler's waits are sliced and watch `stopping`, so these joins are bounded.
    for (auto& c : impl_->connections) {
        c.thread.join();
        sock::Close(c.handle);
    }
    impl_->connections.clear();
    sock::Close(impl_->listener);
    impl_->listener = sock::kInvalid;
}

std::string TestHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void TestHttpServer::Route(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = Impl::Route{std::move(replies), 0};
}

void TestHttpServer::RouteOnce(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = Impl::Route{std::move(replies), 0, true};
}

// Replacing a file leaves the path's answer counts as they are, so stallConnections goes on
// counting from earlier answers.
void TestHttpServer::Serve(const std::string& path, ServedFile file) {
    std::lock_guard lock(impl_->mutex);
    impl_->files[path] = std::move(file);
}

void TestHttpServer::Enqueue(Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(reply));
}

// Lasts for good: stalls reached later pass straight through.
void TestHttpServer::ReleaseStalls() {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
    impl_->changed.notify_all();
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t TestHttpServer::RequestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

size_t TestHttpServer::ConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connectionCount;
}

// `count` is the total since construction, not requests still to come.
bool TestHttpServer::WaitForRequests(size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->requests.size() >= count; });
}

// True at once if a stall was ever reached, even one released since.
bool TestHttpServer::WaitForStall(uint32_t timeoutMs) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->stallsReached > 0; });
}

}  // namespace qyx::test
