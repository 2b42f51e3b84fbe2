// The simple client over TLS against nginx: pages and chunked answers over https, each
// wrong certificate refused with its reason and without a byte of plain HTTP, the name
// (never the address) checked when cdn.xml hands out an address, and no redirect from
// https back to http.
#include <gtest/gtest.h>

#include <fstream>

#include "net/address_table.h"
#include "net/http_client.h"
#include "support/download/test_dir.h"
#include "support/tls/tls_peer.h"
#include "xml/utf.h"

namespace qyx {
namespace {

class TlsClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Start(dir.Native("peer"))) << "nginx with TLS did not start";
        page.assign(50000, 'p');
        for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + i * 7 % 26);
        peer.Serve("page.txt", page);
    }
    std::u16string Url(const std::string& server, const std::string& path,
                       const std::string& host = "localhost") {
        return Utf8ToUtf16("https://" + host + ":" + std::to_string(peer.Port(server)) + path);
    }
    // GET with a fresh client; the body, or "FAILED: <reason>".
    std::string Get(const std::u16string& url, AddressTable* table = nullptr) {
        AddressTable own(&SystemNetwork(), dir.Path(u"no-cdn.xml"));
        CHttpClient client(SystemNetwork(), table ? *table : own);
        client.SetBodyCapacity(CHttpClient::kResponseLimit);
        std::string buffer(CHttpClient::kResponseLimit, '\0');
        size_t length = buffer.size();
        if (client.Get(url, buffer.data(), length) != 0)
            return std::string("FAILED: ") + TlsResultName(client.LastTlsResult());
        return buffer.substr(0, length);
    }

    TestDir dir{"tls-client"};
    test::TlsPeer peer;
    std::string page;
};

TEST_F(TlsClientTest, PagesOverTls) {
    EXPECT_EQ(Get(Url("good", "/page.txt")), page);
    EXPECT_EQ(Get(Url("good", "/chunked/page.txt")), page);
    EXPECT_EQ(Get(Url("tls13", "/page.txt")), page);
    const std::string chunked = "\"GET /chunked/page.txt HTTP/1.1\"";
    EXPECT_NE(peer.AccessLogWith(chunked).find(chunked), std::string::npos);
}

TEST_F(TlsClientTest, WrongCertificatesAreRefusedWithoutPlainRequests) {
    struct Case {
        const char* server;
        const char* host;
        const char* reason;
    } cases[] = {
        {"expired", "localhost", "expired"},
        {"wronghost", "localhost", "wrong host"},
        {"untrusted", "localhost", "untrusted"},
        {"weak", "localhost", "weak certificate"},
        {"sha1", "localhost", "weak certificate"},
        // The certificate names the host, never its address.
        {"good", "127.0.0.1", "wrong host"},
        // A plain server cannot answer a handshake.
        {"plain", "localhost", "handshake failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(Url(c.server, "/page.txt", c.host)), std::string("FAILED: ") + c.reason)
            << c.server << " as " << c.host;
    // No request went out after a refusal, in plain text or not (nginx logs a plain
    // request on a TLS port as one with a 400; the plain server logs the handshake's
    // bytes as a bad request, which is no HTTP request).
    const std::string log = peer.AccessLog();
    EXPECT_EQ(log.find("GET "), std::string::npos) << log;
}

TEST_F(TlsClientTest, AddressFromCdnListKeepsTheHostName) {
    // The table hands out an address for the host; the handshake still names the host.
    dir.Write("cdn.xml", "<iplist><localhost><item>127.0.0.1</item></localhost></iplist>");
    AddressTable table(&SystemNetwork(), dir.Path(u"cdn.xml"));
    EXPECT_EQ(Get(Url("good", "/page.txt"), &table), page);
}

TEST_F(TlsClientTest, NoRedirectFromHttpsToHttp) {
    EXPECT_EQ(Get(Url("good", "/to-plain")), "FAILED: ok");
    const std::string redirect = std::to_string(peer.Port("good")) + " 302 \"GET /to-plain";
    const std::string log = peer.AccessLogWith(redirect);
    EXPECT_NE(log.find(redirect), std::string::npos) << log;
    EXPECT_EQ(log.find(std::to_string(peer.Port("plain")) + " "), std::string::npos) << log;
}

}  // namespace
}  // namespace qyx
