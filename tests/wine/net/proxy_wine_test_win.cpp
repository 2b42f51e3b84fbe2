// The proxy settings adapter under Wine: the user's settings as the system keeps them
// (the connection settings blob of the current user), read through WinHTTP, and requests
// through squid (started by with_tls_nginx.sh) with Basic credentials from the credential
// store: plain HTTP in absolute form, and https through CONNECT over SChannel.
#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/address_table.h"
#include "net/http_client.h"
#include "net/proxy_route.h"
#include "platform/proxy_settings.h"
#include "xml/utf.h"

namespace qyx {
namespace {

std::map<std::string, int> PortsOf(const char* variable) {
    std::map<std::string, int> ports;
    const char* text = std::getenv(variable);
    std::istringstream in(text ? text : "");
    std::string item;
    while (in >> item) {
        size_t eq = item.find('=');
        if (eq != std::string::npos) ports[item.substr(0, eq)] = std::stoi(item.substr(eq + 1));
    }
    return ports;
}

constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The current user's settings in the form the system keeps them: a header (version,
// counter, flags), then the proxy, the bypass list and the script address, each as a
// length and its bytes.
void WriteSettings(const std::string& proxy, const std::string& bypass) {
    std::vector<BYTE> blob;
    auto put32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto putText = [&](const std::string& t) {
        put32(static_cast<DWORD>(t.size()));
        blob.insert(blob.end(), t.begin(), t.end());
    };
    put32(0x46);
    put32(1);
    put32(proxy.empty() ? 1 : 3);  // direct, plus manual proxy
    putText(proxy);
    putText(bypass);
    putText("");
    for (int i = 0; i < 8; ++i) put32(0);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                   static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
}

void StoreCredential(const std::wstring& host, const std::wstring& user,
                     const std::wstring& password) {
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = const_cast<wchar_t*>(host.c_str());
    c.UserName = const_cast<wchar_t*>(user.c_str());
    c.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.c_str()));
    c.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0));
}

class ProxyWineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tls = PortsOf("QYX_TLS_PORTS");
        squid = PortsOf("QYX_SQUID_PORTS");
        ASSERT_TRUE(tls.count("good") && squid.count("auth")) << "run with QYX_WITH_SQUID=1";
        GlobalProxyRoutes().Clear();
        std::string root = std::getenv("QYX_TLS_ROOT") ? std::getenv("QYX_TLS_ROOT") : "";
        for (char& c : root)
            if (c == '/') c = '\\';
        std::ofstream("Z:" + root + "\\page.txt", std::ios::binary) << "a page";
    }
    void TearDown() override {
        WriteSettings("", "");
        CredDeleteW(L"127.0.0.1", CRED_TYPE_GENERIC, 0);
        GlobalProxyRoutes().Clear();
    }
    std::string Get(const std::string& url) {
        AddressTable table(&SystemNetwork(), u"no-cdn-here.xml");
        CHttpClient client(SystemNetwork(), table);
        std::string buffer(100000, '\0');
        size_t length = buffer.size();
        if (client.Get(Utf8ToUtf16(url), buffer.data(), length) != 0) return "FAILED";
        return client.ViaProxy() ? "via proxy" : "direct";
    }
    std::map<std::string, int> tls, squid;
};

TEST_F(ProxyWineTest, UserSettingsAreReadAndFollowed) {
    const std::string proxy = "127.0.0.1:" + std::to_string(squid.at("auth"));
    WriteSettings(proxy, "elsewhere.example;<local>");
    const ProxyConfig config = SystemProxySettings().Read();
    EXPECT_EQ(Utf16ToUtf8(config.proxy), proxy);
    EXPECT_EQ(Utf16ToUtf8(config.bypass), "elsewhere.example;<local>");

    // "localhost" has no dot: <local> sends it around the proxy.
    const std::string page = "/page.txt";
    EXPECT_EQ(Get("https://localhost:" + std::to_string(tls.at("good")) + page), "direct");

    WriteSettings(proxy, "elsewhere.example");
    GlobalProxyRoutes().Clear();
    // The proxy asks for credentials; none are stored yet.
    EXPECT_EQ(Get("http://localhost:" + std::to_string(tls.at("plain")) + page), "FAILED");
    const char* password = std::getenv("QYX_SQUID_PASSWORD");
    ASSERT_TRUE(password);
    StoreCredential(L"127.0.0.1", L"qyx", std::wstring(password, password + strlen(password)));
    GlobalProxyRoutes().Clear();
    EXPECT_EQ(Get("http://localhost:" + std::to_string(tls.at("plain")) + page), "via proxy");
    EXPECT_EQ(Get("https://localhost:" + std::to_string(tls.at("good")) + page), "via proxy");
}

}  // namespace
}  // namespace qyx
