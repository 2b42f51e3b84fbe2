// The test HTTP server itself, as the engine's tests rely on it: Range answers,
// ignored ranges, wrong lengths, stalls and their release, closing mid-body,
// connection counting, request recording, and a prompt Stop.
#include "http/test_http_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/address_table.h"
#include "net/customize_socket.h"

namespace qyx {
namespace {

using test::Reply;
using test::ServedFile;

// Each test talks to an in-process TestHttpServer in raw request text, so status lines, headers
// and body bytes are compared as they came off the wire. SetUp starts the server and builds the
// 1000-byte body that the tests serve; Get forms a request, Fetch sends it and reads to the end,
// and BodyOf cuts off the headers. Tests that must act while a reply is held back use their own
// sockets, because Fetch returns only when the exchange is over.
class TestServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // The letters repeat every 23 bytes, which does not divide the offsets used below: offset
        // 10 starts with 'K', 500 with 'R' and 900 with 'D'. A slice served from the wrong offset
        // therefore shows up as a mismatch.
        for (int i = 0; i < 1000; ++i) body.push_back(static_cast<char>('A' + i % 23));
    }
    // Sends `request` raw and returns everything received until the server closes.
    std::string Fetch(const std::string& request, CCustomizeSocket* socket = nullptr) {
        CCustomizeSocket own(SystemNetwork(), table);
        CCustomizeSocket& s = socket ? *socket : own;
        // Failures come back as text because the function returns a string. Neither text starts
        // with "HTTP/1.1", so a status check fails on it, and BodyOf turns it into an empty body.
        if (!s.Connect(u"127.0.0.1", server.Port())) return "NO CONNECTION";
        if (!s.Send(request.data(), static_cast<int>(request.size()))) return "NOT SENT";
        std::string got;
        char buf[4096];
        // Zero and negative results both end the loop, so a time-out also returns whatever has
        // arrived so far.
        for (int n; (n = s.Receive(buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    }
    // `extra` must be whole header lines, each with its own CRLF, since the last CRLF added here
    // forms the blank line that ends the headers.
    static std::string Get(const std::string& path, const std::string& extra = {}) {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    }
    static std::string BodyOf(const std::string& response) {
        size_t at = response.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : response.substr(at + 4);
    }

    test::TestHttpServer server;
    AddressTable table{nullptr, u"cdn_missing.xml"};
    std::string body;
};

TEST_F(TestServerTest, ServesRangesOfABuffer) {
    server.Serve("/f.bin", ServedFile{.body = body});
    // An empty range sends no Range header. An end past the file is clamped, so 900-5000 yields
    // 900-999, while a start equal to the size, 1000, is already unsatisfiable and gets a 416 with
    // no body.
    struct Case {
        std::string range;
        std::string status;
        std::string contentRange;
        std::string body;
    } cases[] = {
        {"", "HTTP/1.1 200 OK", "", body},
        {"bytes=10-19", "HTTP/1.1 206", "Content-Range: bytes 10-19/1000", body.substr(10, 10)},
        {"bytes=990-", "HTTP/1.1 206", "Content-Range: bytes 990-999/1000", body.substr(990)},
        {"bytes=900-5000", "HTTP/1.1 206", "Content-Range: bytes 900-999/1000", body.substr(900)},
        {"bytes=0-1", "HTTP/1.1 206", "Content-Range: bytes 0-1/1000", body.substr(0, 2)},
        {"bytes=1000-", "HTTP/1.1 416", "Content-Range: bytes */1000", ""},
    };
    for (const auto& c : cases) {
        std::string r = Fetch(Get("/f.bin", c.range.empty() ? "" : "Range: " + c.range + "\r\n"));
        EXPECT_EQ(r.rfind(c.status, 0), 0u) << c.range << "\n" << r;
        // For the case without a range the expected text is empty, which find locates at 0, so
        // this check then passes whatever the headers are.
        EXPECT_NE(r.find(c.contentRange), std::string::npos) << c.range;
        // The closing CRLF is part of the match; without it an expected length of 10 would also
        // accept 1000.
        EXPECT_NE(r.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos)
            << c.range;
        EXPECT_EQ(BodyOf(r), c.body) << c.range;
    }
}

TEST_F(TestServerTest, FileFaults) {
    server.Serve("/ignore", ServedFile{.body = body, .ignoreRange = true});
    std::string r = Fetch(Get("/ignore", "Range: bytes=10-19\r\n"));
    EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(BodyOf(r), body);

    // closeAfter counts body bytes sent, not file offsets: the range starts at 500 and 100 bytes
    // follow, 500 to 599.
    server.Serve("/short", ServedFile{.body = body, .closeAfter = 100});
    EXPECT_EQ(BodyOf(Fetch(Get("/short", "Range: bytes=500-\r\n"))), body.substr(500, 100));

    // The header promises 5000 bytes but only the 1000 real ones are sent, so the read ends with
    // the connection and not with the declared length.
    server.Serve("/liar", ServedFile{.body = body, .lengthOverride = 5000, .statusOverride = 500});
    r = Fetch(Get("/liar"));
    EXPECT_EQ(r.rfind("HTTP/1.1 500", 0), 0u);
    EXPECT_NE(r.find("Content-Length: 5000\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(r), body);
}

TEST_F(TestServerTest, StallHoldsTheReplyUntilReleased) {
    server.Serve("/stall", ServedFile{.body = body, .stallAfter = 300});
    CCustomizeSocket s(SystemNetwork(), table);
    ASSERT_TRUE(s.Connect(u"127.0.0.1", server.Port()));
    std::string request = Get("/stall");
    ASSERT_TRUE(s.Send(request.data(), static_cast<int>(request.size())));
    ASSERT_TRUE(server.WaitForStall(10000));
    // Everything before the stall point arrives; then nothing until the release.
    std::string got;
    char buf[4096];
    CCustomizeSocket::Waits waits;
    // The short wait makes the Receive that is meant to time out cost only 100 ms.
    waits.receiveMs = 100;
    s.SetWaits(waits);
    while (BodyOf(got).size() < 300) {
        int n = s.Receive(buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    // A time-out leaves the connection usable: the same socket reads the remaining 700 bytes after
    // the release.
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);  // time-out: stalled
    server.ReleaseStalls();
    waits.receiveMs = 10000;
    s.SetWaits(waits);
    for (int n; (n = s.Receive(buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(BodyOf(got), body);
}

TEST_F(TestServerTest, ScriptsRecordsAndCounts) {
    // A route wins over the queue and ignores the query string, so /seq?x=1 takes the second
    // scripted reply. /other has no route and uses up the one queued reply, then gets 404.
    server.Route("/seq", std::vector<Reply>{Reply::Status(500), Reply::Status(200, "second")});
    server.Enqueue(Reply::Status(201, "queued"));
    EXPECT_EQ(Fetch(Get("/seq")).rfind("HTTP/1.1 500", 0), 0u);
    EXPECT_EQ(BodyOf(Fetch(Get("/seq?x=1"))), "second");
    EXPECT_EQ(BodyOf(Fetch(Get("/seq"))), "second");  // the last reply repeats
    EXPECT_EQ(BodyOf(Fetch(Get("/other"))), "queued");
    EXPECT_EQ(Fetch(Get("/other")).rfind("HTTP/1.1 404", 0), 0u);
    std::string post = "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    Fetch(post);

    ASSERT_TRUE(server.WaitForRequests(6, 10000));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[1].target, "/seq?x=1");
    EXPECT_EQ(requests[0].raw, Get("/seq"));
    EXPECT_EQ(requests[5].raw, post);
    EXPECT_EQ(requests[5].method, "POST");
    EXPECT_EQ(requests[5].body, "hello");
    // Every Fetch opens its own connection and numbering starts at 1, so the sixth request carries
    // connection 6.
    EXPECT_EQ(server.ConnectionCount(), 6u);
    EXPECT_EQ(requests[5].connection, 6u);
}

TEST_F(TestServerTest, StopEndsStallsAndDelaysPromptly) {
    server.Serve("/stall", ServedFile{.body = body, .stallAfter = 10});
    Reply slow = Reply::Status(200, "x");
    slow.delayMs = 60000;
    server.Route("/slow", slow);
    CCustomizeSocket a(SystemNetwork(), table), b(SystemNetwork(), table);
    ASSERT_TRUE(a.Connect(u"127.0.0.1", server.Port()));
    ASSERT_TRUE(b.Connect(u"127.0.0.1", server.Port()));
    std::string ra = Get("/stall"), rb = Get("/slow");
    ASSERT_TRUE(a.Send(ra.data(), static_cast<int>(ra.size())));
    ASSERT_TRUE(b.Send(rb.data(), static_cast<int>(rb.size())));
    // Both replies must be under way before Stop, or there would be nothing to interrupt: the
    // first wait covers the stalled body, the second shows that the /slow request was also
    // received.
    ASSERT_TRUE(server.WaitForStall(10000));
    ASSERT_TRUE(server.WaitForRequests(2, 10000));
    auto start = std::chrono::steady_clock::now();
    server.Stop();
    // Bounded, not timed: far below the 60 s delay and the unreleased stall.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace qyx
