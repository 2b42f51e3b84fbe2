// CHttpClient against the loopback test server: the exact request bytes, status and
// redirect handling, the body and response limits, and the failures.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "http/test_http_server.h"
#include "loopback_network.h"
#include "net/address_table.h"

namespace qyx {
namespace {

using test::Reply;

// It ends in its own CRLF, so the expected requests below can splice it between two header lines
// as it stands.
const std::string kAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)\r\n";
// One URL covers several rewrites: in the request target the space becomes %20 and the plus %2B
// while the query stays as written, the Host line is lowercased, and the Referer keeps the
// original case and the raw space but stops before the last slash.
constexpr char16_t kUrl[] = u"http://MiXeD.Example:8080/a dir/b+c.xml?x=1";
// Routes are registered by path alone. The request target also carries ?x=1 and still finds this
// route.
constexpr char kPath[] = "/a%20dir/b%2Bc.xml";

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server has to run first, because LoopbackNetwork copies the port number in its
        // constructor and sends every connect there.
        ASSERT_TRUE(server.Start());
        net = std::make_unique<test::LoopbackNetwork>(server.Port());
        table = std::make_unique<AddressTable>(net.get(), u"cdn_missing.xml");
    }
    // Each call builds a fresh client over the shared network and table, so no client state passes
    // from one request to the next.
    std::unique_ptr<CHttpClient> Client() { return std::make_unique<CHttpClient>(*net, *table); }
    // GET of `url`; the body on success, "FAILED" otherwise.
    std::string Get(std::u16string_view url, size_t capacity = 65536) {
        std::string buffer(capacity, '\0');
        // The length goes in as the buffer's capacity and comes back as the number of bytes
        // delivered. An empty body therefore gives "", which stays distinct from "FAILED".
        size_t length = capacity;
        if (Client()->Get(url, buffer.data(), length) != 0) return "FAILED";
        return buffer.substr(0, length);
    }
    std::vector<std::string> Targets() {
        std::vector<std::string> out;
        for (auto& r : server.Requests()) out.push_back(r.target);
        return out;
    }

    // The order of these members matters: the table holds a raw pointer to the network, and
    // reverse destruction removes the table first.
    test::TestHttpServer server;
    std::unique_ptr<test::LoopbackNetwork> net;
    std::unique_ptr<AddressTable> table;
};

TEST_F(HttpClientTest, GetSendsTheExactRequest) {
    server.Route(kPath, Reply::Status(200, "hello"));
    EXPECT_EQ(Get(kUrl), "hello");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].raw,
              "GET /a%20dir/b%2Bc.xml?x=1 HTTP/1.1\r\n"
              "Accept: */*\r\n"
              "Referer: http://MiXeD.Example:8080/a dir\r\n" +
                  kAgent +
                  "Host: mixed.example:8080\r\n"
                  "Connection: Close\r\n"
                  "\r\n");
    // The port is recorded before the network swaps in the test server's own, so this shows what
    // the client asked for, and that it connected just once.
    EXPECT_EQ(net->RequestedPorts(), std::vector<uint16_t>{8080});
}

TEST_F(HttpClientTest, PostSendsTheExactRequestWithItsBody) {
    server.Route(kPath, Reply::Status(200, "ignored"));
    // Post has no output buffer, so success is the return value 0 and the reply's text is not
    // handed back.
    EXPECT_EQ(Client()->Post(kUrl, u"<a>x</a>"), 0);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].raw,
              "POST /a%20dir/b%2Bc.xml?x=1 HTTP/1.1\r\n"
              "Accept: */*\r\n"
              "Referer: http://MiXeD.Example:8080/a dir\r\n" +
                  kAgent +
                  "Host: mixed.example:8080\r\n"
                  "Content-Type: text/xml\r\n"
                  "Content-Length: 8\r\n"
                  "Connection: Close\r\n"
                  "\r\n"
                  "<a>x</a>");
}

TEST_F(HttpClientTest, PostSendsTheBodyAsUtf8AndCountsItsBytes) {
    // The report declares UTF-8: "é" must arrive as C3 A9 on every code page.
    const std::u16string body = u"<r>Gr\u00fc\u00dfe \u00e9 \u65e5\u672c</r>";
    server.Route("/track", Reply::Status(200));
    EXPECT_EQ(Client()->Post(u"http://127.0.0.1/track", body), 0);
    ASSERT_EQ(server.RequestCount(), 1u);
    const auto requests = server.Requests();
    const auto& request = requests[0];
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the next letter, e, is one. The text is 17 UTF-16 units but 24 bytes in UTF-8, so a
    // Content-Length counted in units would fail below.
    const std::string utf8 =
        "<r>Gr\xc3\xbc\xc3\x9f"
        "e \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac</r>";
    EXPECT_EQ(request.body, utf8);
    // The leading CRLF ties the match to the start of a header line, and the trailing one to its
    // end, so 24 cannot match as the front of a longer number.
    EXPECT_NE(request.raw.find("\r\nContent-Length: " + std::to_string(utf8.size()) + "\r\n"),
              std::string::npos);
    // Host without a port: the port (80) is left out of the Host line.
    EXPECT_NE(request.raw.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithTheRefererOfThePreviousUrl) {
    struct Case {
        const char* what;
        std::u16string url;
        std::string first;  // path of the first request
        Reply redirect;
        std::string second;   // target of the second request
        std::string referer;  // of the second request
    } cases[] = {
        {"302 to /x", u"http://Host.Example:8080/d/f.xml", "/d/f.xml", Reply::Redirect(302, "/x"),
         "/x", "http://Host.Example:8080/d"},
        {"301 to ../name from dir/sub/file", u"http://h/dir/sub/file.exe", "/dir/sub/file.exe",
         Reply::Redirect(301, "../name"), "/dir/name", "http://h/dir/sub"},
        {"./ form", u"http://h/dir/a.xml", "/dir/a.xml", Reply::Redirect(302, "./b c.xml"),
         "/dir/b%20c.xml", "http://h/dir"},
        {"absolute with escaped separator", u"http://h/p", "/p",
         Reply::Redirect(302, "http%3A%2F%2Fother.example%3A81/abs"), "/abs", "http://h"},
        {"Location by its exact name", u"http://h/dir/p", "/dir/p",
         Reply::Raw("HTTP/1.1 302 Found\r\nContent-Location: /elsewhere\r\nX-Location: /no\r\n"
                    "Location: /there\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
                    "Location: /body"),
         "/there", "http://h/dir"},
    };
    for (auto& c : cases) {
        // A server of its own for each case keeps routes and recorded requests apart, which the
        // count of exactly two requests relies on.
        test::TestHttpServer s;
        ASSERT_TRUE(s.Start());
        test::LoopbackNetwork n(s.Port());
        AddressTable t(&n, u"cdn_missing.xml");
        s.Route(c.first, c.redirect);
        s.Route(c.second.substr(0, c.second.find('?')), Reply::Status(200, "final"));
        CHttpClient client(n, t);
        char buffer[64];
        size_t length = sizeof buffer;
        EXPECT_EQ(client.Get(c.url, buffer, length), 0) << c.what;
        EXPECT_EQ(std::string(buffer, length), "final") << c.what;
        auto requests = s.Requests();
        // This must be an ASSERT, since the checks after it index the second request.
        ASSERT_EQ(requests.size(), 2u) << c.what;
        EXPECT_EQ(requests[1].target, c.second) << c.what;
        EXPECT_NE(requests[1].raw.find("\r\nReferer: " + c.referer + "\r\n"), std::string::npos)
            << c.what << "\n"
            << requests[1].raw;
    }
}

TEST_F(HttpClientTest, RedirectBodyDoesNotShortenTheFinalBody) {
    // If the 4-byte length of this body were carried over to the next response, the result would
    // be cut to "the ".
    server.Route("/a", Reply::Redirect(302, "/b", "tiny"));
    server.Route("/b", Reply::Status(200, "the final body, longer than the first"));
    EXPECT_EQ(Get(u"http://127.0.0.1/a"), "the final body, longer than the first");
}

TEST_F(HttpClientTest, PostRedirectKeepsMethodAndBody) {
    // 307 is the status that obliges a client to repeat the same method and body at the new
    // location.
    server.Route("/old", Reply::Redirect(307, "/new"));
    server.Route("/new", Reply::Status(204));
    EXPECT_EQ(Client()->Post(u"http://127.0.0.1/old", u"<x/>"), 0);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "<x/>");
}

TEST_F(HttpClientTest, StatusRule) {
    // A 200 whose headers never finish counts as success with an empty body, yet a body that ends
    // short of its announced length or its last chunk fails. In the chunked case the sizes are
    // hex, so E covers 14 bytes including the inner line breaks; the extension and the trailer do
    // not reach the caller.
    struct Case {
        const char* what;
        Reply reply;
        std::string body;  // "FAILED" when Get fails
    } cases[] = {
        {"404", Reply::Status(404, "missing"), "FAILED"},
        {"500", Reply::Status(500), "FAILED"},
        {"no blank line", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"), ""},
        {"status line alone", Reply::Raw("HTTP/1.1 200 OK"), ""},
        {"no status", Reply::Raw("garbage\r\n\r\nbody"), "FAILED"},
        {"empty", Reply::Raw(""), "FAILED"},
        {"a length ends the body", Reply::Status(200, "0123456789", {}, 3), "012"},
        {"no length: read to the close", Reply::Status(200, "0123456789", {}, -1), "0123456789"},
        {"close before the length is in",
         [] {
             Reply r = Reply::Status(200, "0123456789");
             // The server closes after 6 of the 10 body bytes, with the headers complete.
             r.closeAfter = r.bytes.size() - 4;
             return r;
         }(),
         "FAILED"},
        {"204 has no body", Reply::Raw("HTTP/1.1 204 No Content\r\n\r\nstray"), ""},
        {"chunked",
         Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "4\r\nWiki\r\n6;ext=1\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\n"
                    "Trailer: x\r\n\r\n"),
         "Wikipedia in \r\n\r\nchunks."},
        {"chunked, the server keeps the connection open",
         [] {
             Reply r = Reply::Raw(
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
             // All bytes are sent and the connection then stays open, so the client has to finish
             // at the zero chunk and not wait for a close.
             r.stallAfter = r.bytes.size();
             return r;
         }(),
         "abc"},
        {"chunked, cut before the last chunk",
         Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"), "FAILED"},
        {"chunked, bad size line",
         Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"),
         "FAILED"},
    };
    for (auto& c : cases) {
        // Routing the same path again replaces the reply of the previous case.
        server.Route("/s", c.reply);
        EXPECT_EQ(Get(u"http://127.0.0.1/s"), c.body) << c.what;
    }
}

TEST_F(HttpClientTest, BodyCapacityAndResponseLimit) {
    std::string big(300000, 'b');
    // The repeating alphabet makes a shifted or dropped piece visible, which a single repeated
    // letter would hide.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    // The response is longer than kResponseLimit: the client stops reading there,
    // closes, and still succeeds.
    server.Route("/big", Reply::Status(200, big));
    // At most 8096 body bytes are kept, and at most the caller's capacity is delivered.
    EXPECT_EQ(Get(u"http://127.0.0.1/big"), big.substr(0, kBodyCapacity));
    // Here the caller's 100 bytes are the smaller limit; in the call above, the default 65536
    // leaves the client's own limit to decide.
    EXPECT_EQ(Get(u"http://127.0.0.1/big", 100), big.substr(0, 100));
}

TEST_F(HttpClientTest, RefusedWithoutConnecting) {
    struct Case {
        const char* what;
        std::u16string url;
    } cases[] = {
        {"ftp", u"ftp://127.0.0.1/x"},
        {"no path", u"http://127.0.0.1"},
        {"empty", u""},
        {"empty host", u"http:///x"},
        {"too long", u"http://127.0.0.1/" + std::u16string(CHttpClient::kMaxUrlUnits, u'a')},
        {"escaped zero", u"http://127.0.0.1/a%00b"},
    };
    for (auto& c : cases) EXPECT_EQ(Get(c.url), "FAILED") << c.what;
    // Connections are counted, not requests, so a connect that sent nothing would show too. The
    // check has to come before the successful request below.
    EXPECT_EQ(server.ConnectionCount(), 0u);
    // The limit applies after decoding: an escaped URL of the longest length passes.
    std::u16string longest =
        u"http://127.0.0.1/" + std::u16string(CHttpClient::kMaxUrlUnits - 17, u'a');
    server.Enqueue(Reply::Status(200, "ok"));
    // The prefix is 17 units, so the decoded URL is exactly the maximum length. Each "aaa" grows
    // from 3 to 5 units as "%61aa", which puts the raw text over the limit.
    EXPECT_EQ(Get(ReplaceAll(longest, u"aaa", u"%61aa")), "ok");
}

TEST_F(HttpClientTest, NoSchemeMeansHttpOnPort80) {
    server.Route("/p", Reply::Status(200, "ok"));
    EXPECT_EQ(Get(u"LocalHost.Example/p"), "ok");
    ASSERT_EQ(server.RequestCount(), 1u);
    // The network maps any port to the test server, so reaching it proves nothing about the port.
    // The Host line without one is what shows port 80.
    EXPECT_NE(server.Requests()[0].raw.find("\r\nHost: localhost.example\r\n"), std::string::npos);
}

TEST_F(HttpClientTest, RedirectLoopEnds) {
    server.Route("/loop", Reply::Redirect(302, "/loop"));
    server.Route("/dir", Reply::Raw("HTTP/1.1 302 Found\r\n\r\n"));  // no location
    EXPECT_EQ(Get(u"http://127.0.0.1/loop"), "FAILED");
    // The original request plus each redirect followed. Read the count before the next Get adds to
    // it.
    EXPECT_EQ(server.RequestCount(), 1u + kMaxRedirects);
    EXPECT_EQ(Get(u"http://127.0.0.1/dir"), "FAILED");
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
    Reply stalled = Reply::Status(200, "late");
    // The reply is held back before its first byte, so the client's receive wait is what ends the
    // request.
    stalled.stallAfter = 0;
    server.Route("/slow", stalled);
    // The client is kept in a variable because the waits must be set before its Get; the fixture's
    // Get would create another one with the default waits.
    auto client = Client();
    CCustomizeSocket::Waits waits;
    waits.receiveMs = 200;  // instead of 15 s
    client->SetWaits(waits);
    char buffer[16];
    size_t length = sizeof buffer;
    EXPECT_EQ(client->Get(u"http://127.0.0.1/slow", buffer, length), -1);
    // Released only after Get has returned, so the late reply cannot turn the timeout into a
    // success.
    server.ReleaseStalls();
}

}  // namespace
}  // namespace qyx
