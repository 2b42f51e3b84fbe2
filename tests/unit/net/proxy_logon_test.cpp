// A proxy that asks for the user's logon: the legs of Negotiate or NTLM on one
// connection against a scripted proxy, for a CONNECT tunnel and for plain requests (a GET
// and a POST, the request again on each leg), the scheme preferred, Basic where no logon
// context is to be had, and the bounds on a proxy that closes, refuses or never says yes.
// Also the base64 and challenge reading the legs rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/address_table.h"
#include "net/customize_socket.h"
#include "net/http_client.h"
#include "net/proxy_route.h"
#include "support/proxy/scripted_proxy.h"

namespace qyx {
namespace {

using test::ScriptedProxy;

// Both arguments are pasted in as whole header lines, so each must end in CRLF. The Content-Length
// is exact (15 here) so that the client can tell where this reply ends and read the next one on
// the same connection.
std::string Refusal(const std::string& challenges, const std::string& extra = "") {
    const std::string body = "<html>no</html>";
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + challenges + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Basic comes first and Negotiate last, so a client that took the first scheme listed would fail
// the tests that expect Negotiate.
const std::string kOffer =
    "Proxy-Authenticate: Basic realm=\"corp\"\r\nProxy-Authenticate: NTLM\r\n"
    "Proxy-Authenticate: Negotiate\r\n";
// There is no Content-Length because a successful CONNECT has no body: after the blank line the
// connection is the tunnel.
const std::string kOk = "HTTP/1.1 200 Connection established\r\n\r\n";

// The Proxy-Authorization value of a request, "" when it has none.
std::string AuthorizationOf(const std::string& request) {
    const size_t at = request.find("Proxy-Authorization: ");
    if (at == std::string::npos) return "";
    // 21 is the length of "Proxy-Authorization: ". The search for CRLF starts at the field itself,
    // so it finds the end of that line and not of an earlier one.
    return request.substr(at + 21, request.find("\r\n", at) - at - 21);
}

// The proxy routes are global and outlive the fixture, so they are cleared before and after a
// test; otherwise what one test left there could steer the next.
class ProxyLogonTest : public ::testing::Test {
  protected:
    ProxyLogonTest() : table(&proxy, u"cdn_missing.xml") {
        GlobalProxyRoutes().Clear();
        proxy.settings.config.proxy = u"proxy.corp:3128";
    }
    ~ProxyLogonTest() override { GlobalProxyRoutes().Clear(); }
    // The socket lives for this one call, so a later Connect cannot reuse its connection.
    bool Connect() {
        CCustomizeSocket socket(proxy, table);
        return socket.Connect(u"dl.example", 443, true);
    }
    // Each request as "<connection>: <authorization>".
    std::vector<std::string> Legs() const {
        // One vector comparison then checks the number of requests, their order, their connections
        // and their tokens. "1: " followed by "2: Negotiate ..." means that the client reconnected
        // before it sent its first token.
        std::vector<std::string> legs;
        for (const auto& r : proxy.Requests())
            legs.push_back(std::to_string(r.connection) + ": " + AuthorizationOf(r.text));
        return legs;
    }

    // Must stay declared before table, whose constructor takes its address: members are built in
    // this order and destroyed in reverse.
    ScriptedProxy proxy;
    AddressTable table;
};

TEST_F(ProxyLogonTest, LegsOfTheLogonOnOneConnection) {
    struct Case {
        const char* what;
        std::string offer;
        // The replies after the opening refusal, which is built from offer.
        std::vector<std::string> answers;
        bool connected;
        std::vector<std::string> legs;
        // These are the decoded bytes. The first entry is empty because the context makes its
        // first token before the proxy has sent a challenge.
        std::vector<std::string> challenges;  // what the context was given
    } cases[] = {
        {"Negotiate preferred, with a challenge between the legs",
         kOffer,
         {Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("chal") + "\r\n"), kOk},
         true,
         {"1: ", "1: Negotiate " + Base64Encode("tok1"), "1: Negotiate " + Base64Encode("tok2")},
         {"", "chal"}},
        {"NTLM where it is the only logon offered",
         "Proxy-Authenticate: NTLM\r\n",
         {Refusal("Proxy-Authenticate: NTLM " + Base64Encode("type2") + "\r\n"), kOk},
         true,
         {"1: ", "1: NTLM " + Base64Encode("ntlm1"), "1: NTLM " + Base64Encode("ntlm2")},
         {"", "type2"}},
        {"a proxy that closes after its first refusal: the first leg on a new connection",
         "Proxy-Authenticate: Negotiate\r\nConnection: close\r\n",
         {Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("chal") + "\r\n"), kOk},
         true,
         {"1: ", "2: Negotiate " + Base64Encode("tok1"), "2: Negotiate " + Base64Encode("tok2")},
         {"", "chal"}},
        {"the token refused: no challenge, no more legs",
         kOffer,
         {Refusal("Proxy-Authenticate: Negotiate\r\n")},
         false,
         {"1: ", "1: Negotiate " + Base64Encode("tok1")},
         {""}},
        {"a proxy that never says yes: the legs are bounded",
         "Proxy-Authenticate: Negotiate\r\n",
         {Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("c1") + "\r\n"),
          Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("c2") + "\r\n"),
          Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("c3") + "\r\n"),
          Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("c4") + "\r\n"),
          Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("c5") + "\r\n")},
         false,
         {"1: ", "1: Negotiate " + Base64Encode("tok1"), "1: Negotiate " + Base64Encode("tok2"),
          "1: Negotiate " + Base64Encode("tok3"), "1: Negotiate " + Base64Encode("tok4")},
         {"", "c1", "c2", "c3"}},
    };
    for (const auto& c : cases) {
        GlobalProxyRoutes().Clear();
        proxy.Reset();
        proxy.settings.logonChallenges.clear();
        // Six tokens are ready so that the bounded row stops at the client's own limit and not for
        // want of tokens. There tok4 is the last one sent: its reply carries c4, which never
        // reaches the context, and c5 is never asked for.
        proxy.settings.logonTokens = {
            {u"Negotiate", {"tok1", "tok2", "tok3", "tok4", "tok5", "tok6"}},
            {u"NTLM", {"ntlm1", "ntlm2"}}};
        proxy.answers = {Refusal(c.offer)};
        proxy.answers.insert(proxy.answers.end(), c.answers.begin(), c.answers.end());
        EXPECT_EQ(Connect(), c.connected) << c.what;
        EXPECT_EQ(Legs(), c.legs) << c.what;
        EXPECT_EQ(proxy.settings.logonChallenges, c.challenges) << c.what;
        for (const auto& r : proxy.Requests())
            EXPECT_TRUE(r.text.starts_with("CONNECT dl.example:443 HTTP/1.1\r\n")) << c.what;
    }
    // A logon is recorded as scheme@host without the port: proxy.corp:3128 gives proxy.corp.
    EXPECT_EQ(proxy.settings.logons.front(), u"Negotiate@proxy.corp");
}

TEST_F(ProxyLogonTest, BasicWhereNoLogonContextIsToBeHad) {
    // The system has no context for the schemes offered: the stored credentials answer.
    proxy.settings.credentials[u"proxy.corp"] = {u"qyx", u"secret"};
    // No logon tokens are set here, so Negotiate yields no context. The Basic answer then goes out
    // on connection 2, although the refusal did not ask to close.
    proxy.answers = {Refusal(kOffer), kOk};
    EXPECT_TRUE(Connect());
    EXPECT_EQ(Legs(),
              (std::vector<std::string>{"1: ", "2: " + BasicCredentials(u"qyx", u"secret")}));
    // A single entry shows that NTLM, though also offered, is not tried after Negotiate gave no
    // context.
    EXPECT_EQ(proxy.settings.logons, (std::vector<std::u16string>{u"Negotiate@proxy.corp"}));
}

TEST_F(ProxyLogonTest, PlainRequestsAnswerTheLogonOnOneConnection) {
    // The first request asked to close, so the legs go on a new connection; each leg
    // sends the request again, a POST with its body.
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::string chal = "Proxy-Authenticate: Negotiate " + Base64Encode("chal") + "\r\n";
    struct Case {
        const char* what;
        bool post;
        std::string offer;
        std::vector<std::string> answers;  // to the requests after the first
        // Puts Basic credentials in the settings under the proxy's host name, without its port.
        bool basicStored;
        // 0 when the page arrives, -1 when the logon fails. In the -1 rows that still have a page
        // queued, the client gives up before asking for it: a logon belongs to its connection, so
        // it cannot go on once that closes.
        int result;
        std::vector<std::string> legs;
    } cases[] = {
        {"a GET, Negotiate preferred",
         false,
         kOffer,
         {Refusal(chal), page},
         false,
         0,
         {"1: ", "2: Negotiate " + Base64Encode("tok1"), "2: Negotiate " + Base64Encode("tok2")}},
        {"a POST, its body on every leg",
         true,
         kOffer,
         {Refusal(chal), page},
         false,
         0,
         {"1: ", "2: Negotiate " + Base64Encode("tok1"), "2: Negotiate " + Base64Encode("tok2")}},
        {"NTLM where it is the only logon offered",
         false,
         "Proxy-Authenticate: NTLM\r\n",
         {Refusal("Proxy-Authenticate: NTLM " + Base64Encode("type2") + "\r\n"), page},
         false,
         0,
         {"1: ", "2: NTLM " + Base64Encode("ntlm1"), "2: NTLM " + Base64Encode("ntlm2")}},
        {"a proxy that closes after its challenge",
         false,
         kOffer,
         {Refusal(chal, "Connection: close\r\n"), page},
         false,
         -1,
         {"1: ", "2: Negotiate " + Base64Encode("tok1")}},
        {"the token refused",
         true,
         kOffer,
         {Refusal("Proxy-Authenticate: Negotiate\r\n"), page},
         false,
         -1,
         {"1: ", "2: Negotiate " + Base64Encode("tok1")}},
        {"a proxy that never says yes: the legs are bounded",
         false,
         "Proxy-Authenticate: Negotiate\r\n",
         {Refusal(chal), Refusal(chal), Refusal(chal), Refusal(chal), Refusal(chal)},
         false,
         -1,
         {"1: ", "2: Negotiate " + Base64Encode("tok1"), "2: Negotiate " + Base64Encode("tok2"),
          "2: Negotiate " + Base64Encode("tok3"), "2: Negotiate " + Base64Encode("tok4")}},
        {"the logon refused: Basic from the stored credentials, the logon not again",
         false,
         kOffer,
         {Refusal("Proxy-Authenticate: Negotiate\r\n"), page},
         true,
         0,
         {"1: ", "2: Negotiate " + Base64Encode("tok1"),
          "3: " + BasicCredentials(u"qyx", u"secret")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalProxyRoutes().Clear();
        proxy.Reset();
        // Credentials must not carry over between rows: with them a refused token is followed by
        // Basic and the request succeeds, as the last row shows, where other rows expect -1.
        proxy.settings.credentials.clear();
        if (c.basicStored) proxy.settings.credentials[u"proxy.corp"] = {u"qyx", u"secret"};
        proxy.settings.logonTokens = {
            {u"Negotiate", {"tok1", "tok2", "tok3", "tok4", "tok5", "tok6"}},
            {u"NTLM", {"ntlm1", "ntlm2"}}};
        proxy.answers = {Refusal(c.offer)};
        proxy.answers.insert(proxy.answers.end(), c.answers.begin(), c.answers.end());
        // A new client for each row, so no connection is carried over from the row before.
        CHttpClient client(proxy, table);
        if (c.post) {
            EXPECT_EQ(client.Post(u"http://dl.example/report", u"<report/>"), c.result);
        } else {
            char buffer[16] = {};
            // In and out: it goes in as the buffer's capacity, 16, and comes back as the number of
            // bytes received, 5 for "hello".
            size_t length = sizeof buffer;
            EXPECT_EQ(client.Get(u"http://dl.example/file.txt", buffer, length), c.result);
            if (c.result == 0) {
                EXPECT_EQ(std::string(buffer, length), "hello");
            }
        }
        EXPECT_EQ(Legs(), c.legs);
        for (const auto& r : proxy.Requests()) {
            // The request line holds the whole URL, not just the path, because a plain request
            // sent to a proxy must name its target host.
            EXPECT_TRUE(r.text.starts_with(c.post ? "POST http://dl.example/report HTTP/1.1\r\n"
                                                  : "GET http://dl.example/file.txt HTTP/1.1\r\n"));
            if (c.post) {
                // The body must come again right after the headers, since to the proxy each leg is
                // a complete new request.
                EXPECT_TRUE(r.text.ends_with("\r\n\r\n<report/>"));
            }
            // A leg's connection is kept for the next.
            const std::string authorization = AuthorizationOf(r.text);
            // The first request and a Basic one ask for Close instead, which is why tok1 goes out
            // on connection 2 and Basic, in the last row, on connection 3.
            const bool leg =
                authorization.starts_with("Negotiate") || authorization.starts_with("NTLM");
            EXPECT_NE(
                r.text.find(leg ? "\r\nConnection: Keep-Alive\r\n" : "\r\nConnection: Close\r\n"),
                std::string::npos);
        }
    }
}

TEST(ProxyChallengeText, Base64AndChallenges) {
    std::string bytes;
    // Lengths 1, 2 and 3 cover two, one and no padding characters. The last string is given its
    // length because it starts with a zero byte, where a plain literal would end.
    for (const std::string& plain :
         std::vector<std::string>{"", "a", "ab", "abc", std::string("\0\xff\x10z", 4)}) {
        ASSERT_TRUE(Base64Decode(Base64Encode(plain), bytes)) << plain;
        EXPECT_EQ(bytes, plain);
    }
    // In turn: a length that is no multiple of four, data after the padding, a character outside
    // the alphabet, and too much padding.
    for (const char* bad : {"a", "ab=c", "a!bc", "abc==="}) EXPECT_FALSE(Base64Decode(bad, bytes));

    const std::u16string header =
        u"HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM TlRMTVNTUAACAAAA\r\n"
        u"Proxy-Authenticate: Negotiate\r\n\r\n";
    // Negotiate wins although NTLM is listed first and already carries a challenge.
    EXPECT_EQ(LogonScheme(header), u"Negotiate");
    // The scheme name must match as a whole word, so NTLMv9 is not taken for NTLM.
    EXPECT_EQ(LogonScheme(u"HTTP/1.1 407 x\r\nProxy-Authenticate: NTLMv9\r\n\r\n"), u"");
    EXPECT_TRUE(LogonChallenge(header, u"NTLM", bytes));
    // The length 9 counts seven letters, the zero byte and the 2; without it the string would stop
    // at the zero.
    EXPECT_TRUE(bytes.starts_with(std::string("NTLMSSP\0\x02", 9)));
    EXPECT_FALSE(LogonChallenge(header, u"Negotiate", bytes));  // an offer, no challenge
}

}  // namespace
}  // namespace qyx
