// The SChannel adapter under Wine against nginx on loopback (started by
// with_tls_nginx.sh; the prefix trusts the test TLS root in the machine Root store):
// pages and chunked answers over TLS 1.2, each wrong certificate refused with its
// reason, the strength rule that Wine's chain policy leaves to us, TLS 1.3 alone
// refused (Wine offers 1.2 only), and no plain request after any refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "net/address_table.h"
#include "net/http_client.h"
#include "xml/utf.h"

namespace qyx {
namespace {

std::map<std::string, int> Ports() {
    std::map<std::string, int> ports;
    const char* text = std::getenv("QYX_TLS_PORTS");
    std::istringstream in(text ? text : "");
    std::string item;
    while (in >> item) {
        size_t eq = item.find('=');
        if (eq != std::string::npos) ports[item.substr(0, eq)] = std::stoi(item.substr(eq + 1));
    }
    return ports;
}

// A Unix path of the wrapper as Wine's Z: drive sees it.
std::string WinePath(std::string unix) {
    for (char& c : unix)
        if (c == '/') c = '\\';
    return "Z:" + unix;
}

class TlsWineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ports = Ports();
        const char* root = std::getenv("QYX_TLS_ROOT");
        ASSERT_TRUE(root && ports.count("good")) << "run through with_tls_nginx.sh";
        rootDir = WinePath(root);
        page.assign(60000, 'p');
        for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + i * 7 % 26);
        std::ofstream(rootDir + "\\page.txt", std::ios::binary) << page;
        // One nginx serves every case: each reads only its own requests.
        std::ofstream(rootDir + "\\..\\nginx\\access.log", std::ios::trunc);
    }
    std::u16string Url(const std::string& server, const std::string& path,
                       const std::string& host = "localhost") {
        return Utf8ToUtf16("https://" + host + ":" + std::to_string(ports.at(server)) + path);
    }
    std::string Get(const std::u16string& url) {
        AddressTable table(&SystemNetwork(), u"no-cdn-here.xml");
        CHttpClient client(SystemNetwork(), table);
        client.SetBodyCapacity(CHttpClient::kResponseLimit);
        std::string buffer(CHttpClient::kResponseLimit, '\0');
        size_t length = buffer.size();
        if (client.Get(url, buffer.data(), length) != 0)
            return std::string("FAILED: ") + TlsResultName(client.LastTlsResult());
        return buffer.substr(0, length);
    }
    std::string AccessLog() {
        std::ifstream in(rootDir + "\\..\\nginx\\access.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::map<std::string, int> ports;
    std::string rootDir;
    std::string page;
};

TEST_F(TlsWineTest, PagesOverTls) {
    EXPECT_EQ(Get(Url("good", "/page.txt")), page);
    EXPECT_EQ(Get(Url("good", "/chunked/page.txt")), page);
}

TEST_F(TlsWineTest, RefusalsHaveReasonsAndSendNothing) {
    struct Case {
        const char* server;
        const char* host;
        const char* result;
    } cases[] = {
        {"expired", "localhost", "FAILED: expired"},
        {"wronghost", "localhost", "FAILED: wrong host"},
        {"untrusted", "localhost", "FAILED: untrusted"},
        {"weak", "localhost", "FAILED: weak certificate"},
        {"sha1", "localhost", "FAILED: weak certificate"},
        {"good", "127.0.0.1", "FAILED: wrong host"},
        {"plain", "localhost", "FAILED: handshake failed"},
        {"tls13", "localhost", "FAILED: handshake failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(Url(c.server, "/page.txt", c.host)).substr(0, 40), c.result)
            << c.server << " as " << c.host;
    const std::string log = AccessLog();
    EXPECT_EQ(log.find("GET "), std::string::npos) << log;
}

TEST_F(TlsWineTest, NoRedirectFromHttpsToHttp) {
    EXPECT_EQ(Get(Url("good", "/to-plain")), "FAILED: ok");
    EXPECT_EQ(AccessLog().find(std::to_string(ports.at("plain")) + " "), std::string::npos);
}

}  // namespace
}  // namespace qyx
