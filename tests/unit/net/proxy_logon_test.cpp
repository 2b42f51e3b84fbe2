// A CONNECT tunnel through a proxy that asks for the user's logon: the legs of
// Negotiate or NTLM on one connection against a scripted proxy, the scheme preferred,
// Basic where no logon context is to be had, and the bounds on a proxy that never says
// yes. Also the base64 and challenge reading the legs rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/address_table.h"
#include "net/customize_socket.h"
#include "net/proxy_route.h"
#include "support/fakes/fake_proxy_settings.h"
#include "support/fakes/latin1_network.h"

namespace qyx {
namespace {

// The proxy: answers each request it reads, in order, from a script shared by all
// connections; the requests are kept with the number of the connection that sent them.
class ScriptedProxy : public test::Latin1Network {
  public:
    struct Request {
        int connection;
        std::string text;
    };
    std::vector<std::string> answers;
    std::vector<Request> requests;
    test::FakeProxySettings settings;
    int connections = 0;

    std::unique_ptr<Socket> CreateTcpSocket() override {
        return std::make_unique<ProxySocket>(*this, ++connections);
    }
    std::vector<uint32_t> ResolveName(std::u16string_view) override { return {0x0100007f}; }
    ProxySettings* Proxies() override { return &settings; }
    SecureTransport& Secure() override { return tls_; }

  private:
    class ProxySocket : public Socket {
      public:
        ProxySocket(ScriptedProxy& proxy, int number) : proxy_(proxy), number_(number) {}
        ConnectStart BeginConnect(uint32_t, uint16_t) override { return ConnectStart::Connected; }
        int WaitWritable(uint32_t) override { return 1; }
        int WaitReadable(uint32_t) override { return pending_.empty() ? -1 : 1; }
        bool SetBlocking(bool) override { return true; }
        int Send(const char* data, int length) override {
            request_.append(data, static_cast<size_t>(length));
            if (request_.ends_with("\r\n\r\n")) {
                proxy_.requests.push_back({number_, request_});
                request_.clear();
                const size_t next = proxy_.requests.size() - 1;
                if (next < proxy_.answers.size()) pending_ += proxy_.answers[next];
            }
            return length;
        }
        int Recv(char* data, int size) override {
            const size_t n = std::min(pending_.size(), static_cast<size_t>(size));
            pending_.copy(data, n);
            pending_.erase(0, n);
            return static_cast<int>(n);
        }
        void Shutdown() override {}

      private:
        ScriptedProxy& proxy_;
        int number_;
        std::string request_, pending_;
    };
    // TLS to the origin is not what is tested here: every handshake succeeds.
    class OpenChannel : public SecureChannel {
      public:
        TlsResult Handshake(Socket&, std::u16string_view, uint32_t) override {
            return TlsResult::Ok;
        }
        bool Send(const char*, int, uint32_t) override { return true; }
        int Receive(char*, int, uint32_t) override { return 0; }
    };
    class OpenTransport : public SecureTransport {
      public:
        std::unique_ptr<SecureChannel> CreateChannel() override {
            return std::make_unique<OpenChannel>();
        }
    };
    OpenTransport tls_;
};

std::string Refusal(const std::string& challenges, const std::string& extra = "") {
    const std::string body = "<html>no</html>";
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + challenges + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kOffer =
    "Proxy-Authenticate: Basic realm=\"corp\"\r\nProxy-Authenticate: NTLM\r\n"
    "Proxy-Authenticate: Negotiate\r\n";
const std::string kOk = "HTTP/1.1 200 Connection established\r\n\r\n";

// The Proxy-Authorization value of a request, "" when it has none.
std::string AuthorizationOf(const std::string& request) {
    const size_t at = request.find("Proxy-Authorization: ");
    if (at == std::string::npos) return "";
    return request.substr(at + 21, request.find("\r\n", at) - at - 21);
}

class ProxyLogonTest : public ::testing::Test {
  protected:
    ProxyLogonTest() : table(&proxy, u"cdn_missing.xml") {
        GlobalProxyRoutes().Clear();
        proxy.settings.config.proxy = u"proxy.corp:3128";
    }
    ~ProxyLogonTest() override { GlobalProxyRoutes().Clear(); }
    bool Connect() {
        CCustomizeSocket socket(proxy, table);
        return socket.Connect(u"dl.example", 443, true);
    }
    // Each request as "<connection>: <authorization>".
    std::vector<std::string> Legs() const {
        std::vector<std::string> legs;
        for (const auto& r : proxy.requests)
            legs.push_back(std::to_string(r.connection) + ": " + AuthorizationOf(r.text));
        return legs;
    }

    ScriptedProxy proxy;
    AddressTable table;
};

TEST_F(ProxyLogonTest, LegsOfTheLogonOnOneConnection) {
    struct Case {
        const char* what;
        std::string offer;
        std::vector<std::string> answers;
        bool connected;
        std::vector<std::string> legs;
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
        proxy.requests.clear();
        proxy.connections = 0;
        proxy.settings.logonChallenges.clear();
        proxy.settings.logonTokens = {
            {u"Negotiate", {"tok1", "tok2", "tok3", "tok4", "tok5", "tok6"}},
            {u"NTLM", {"ntlm1", "ntlm2"}}};
        proxy.answers = {Refusal(c.offer)};
        proxy.answers.insert(proxy.answers.end(), c.answers.begin(), c.answers.end());
        EXPECT_EQ(Connect(), c.connected) << c.what;
        EXPECT_EQ(Legs(), c.legs) << c.what;
        EXPECT_EQ(proxy.settings.logonChallenges, c.challenges) << c.what;
        for (const auto& r : proxy.requests)
            EXPECT_TRUE(r.text.starts_with("CONNECT dl.example:443 HTTP/1.1\r\n")) << c.what;
    }
    EXPECT_EQ(proxy.settings.logons.front(), u"Negotiate@proxy.corp");
}

TEST_F(ProxyLogonTest, BasicWhereNoLogonContextIsToBeHad) {
    // The system has no context for the schemes offered: the stored credentials answer.
    proxy.settings.credentials[u"proxy.corp"] = {u"qyx", u"secret"};
    proxy.answers = {Refusal(kOffer), kOk};
    EXPECT_TRUE(Connect());
    EXPECT_EQ(Legs(),
              (std::vector<std::string>{"1: ", "2: " + BasicCredentials(u"qyx", u"secret")}));
    EXPECT_EQ(proxy.settings.logons, (std::vector<std::u16string>{u"Negotiate@proxy.corp"}));
}

TEST(ProxyChallengeText, Base64AndChallenges) {
    std::string bytes;
    for (const std::string& plain :
         std::vector<std::string>{"", "a", "ab", "abc", std::string("\0\xff\x10z", 4)}) {
        ASSERT_TRUE(Base64Decode(Base64Encode(plain), bytes)) << plain;
        EXPECT_EQ(bytes, plain);
    }
    for (const char* bad : {"a", "ab=c", "a!bc", "abc==="}) EXPECT_FALSE(Base64Decode(bad, bytes));

    const std::u16string header =
        u"HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM TlRMTVNTUAACAAAA\r\n"
        u"Proxy-Authenticate: Negotiate\r\n\r\n";
    EXPECT_EQ(LogonScheme(header), u"Negotiate");
    EXPECT_EQ(LogonScheme(u"HTTP/1.1 407 x\r\nProxy-Authenticate: NTLMv9\r\n\r\n"), u"");
    EXPECT_TRUE(LogonChallenge(header, u"NTLM", bytes));
    EXPECT_TRUE(bytes.starts_with(std::string("NTLMSSP\0\x02", 9)));
    EXPECT_FALSE(LogonChallenge(header, u"Negotiate", bytes));  // an offer, no challenge
}

}  // namespace
}  // namespace qyx
