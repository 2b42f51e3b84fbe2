// Connections through squid as the user's proxy: plain HTTP in absolute form, https
// through a CONNECT tunnel (the certificate still checked for the origin host), Basic
// answers to a 407 from stored credentials (and no endless retry with wrong ones), the
// bypass list, PAC answers with and without DIRECT, and the engine's eight TLS
// connections through the tunnel. NTLM's legs against squid's fake NTLM helper, with
// well-formed messages from a test logon: plain requests and the engine's eight plain
// connections, each logging on by itself, and a tunnel.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "config/usage_record.h"
#include "download/download_event.h"
#include "download/download_job.h"
#include "download/md5.h"
#include "net/address_table.h"
#include "net/http_client.h"
#include "net/proxy_route.h"
#include "support/download/finished.h"
#include "support/download/test_dir.h"
#include "support/fakes/fake_proxy_settings.h"
#include "support/native_platform.h"
#include "support/proxy/squid_peer.h"
#include "support/tls/tls_peer.h"
#include "support/wait.h"
#include "xml/utf.h"

namespace qyx {
namespace {

class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GlobalProxyRoutes().Clear();
        ASSERT_TRUE(peer.Start(dir.Native("peer")));
        ASSERT_TRUE(squid.Start(dir.Native("squid")));
        peer.Serve("page.txt", "a page");
    }
    void TearDown() override { GlobalProxyRoutes().Clear(); }
    void UseProxy(const std::string& listener) {
        GlobalProxyRoutes().Clear();
        settings.config.proxy = Utf8ToUtf16("127.0.0.1:" + std::to_string(squid.Port(listener)));
    }
    std::u16string Url(const std::string& scheme, const std::string& server) {
        return Utf8ToUtf16(scheme + "://localhost:" + std::to_string(peer.Port(server)) +
                           "/page.txt");
    }
    std::string Get(const std::u16string& url) {
        AddressTable table(&network, dir.Path(u"no-cdn.xml"));
        CHttpClient client(network, table);
        std::string buffer(1000, '\0');
        size_t length = buffer.size();
        if (client.Get(url, buffer.data(), length) != 0) return "FAILED";
        return buffer.substr(0, length) + (client.ViaProxy() ? " (proxy)" : " (direct)");
    }
    // Waits for squid to log `count` requests (it logs each when it ends).
    std::string SquidLog(size_t count) {
        test::PollUntil(
            [&] {
                const std::string log = squid.Requests();
                return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= count;
            },
            5000);
        return squid.Requests();
    }

    // The engine's download of `body` from `url` (served as big.bin) through the proxy.
    std::optional<int> Download(const std::string& url, const std::string& body) {
        peer.Serve("big.bin", body);
        Platform platform = NativePlatform();
        platform.network = &network;
        TransferCountTable transfers;
        test::Finished events;
        CDownloadManager job(platform, transfers);
        job.SetObserver(&events);
        job.SetVerify(true);
        job.SetExpectedDigest(MD5::Of(body));
        if (!job.Start(u"", Utf8ToUtf16(url), dir.Folder(), 7, false)) return std::nullopt;
        return events.Wait(120000);
    }

    TestDir dir{"proxy"};
    test::TlsPeer peer;
    test::SquidPeer squid;
    test::FakeProxySettings settings;
    test::ProxiedNetwork network{settings};
};

TEST_F(ProxyTest, PlainAndTunnelledThroughTheProxy) {
    UseProxy("open");
    EXPECT_EQ(Get(Url("http", "plain")), "a page (proxy)");
    EXPECT_EQ(Get(Url("https", "good")), "a page (proxy)");
    // The origin's certificate is still checked through the tunnel.
    EXPECT_EQ(Get(Url("https", "expired")), "FAILED");
    const std::string log = SquidLog(3);
    EXPECT_NE(
        log.find("- GET http://localhost:" + std::to_string(peer.Port("plain")) + "/page.txt 200"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("- CONNECT localhost:" + std::to_string(peer.Port("good")) + " 200"),
              std::string::npos)
        << log;
    EXPECT_EQ(settings.reads, 1);  // the settings are read once for the run
}

TEST_F(ProxyTest, BasicCredentialsAnswerTheChallenge) {
    UseProxy("auth");
    // Without stored credentials the 407 ends the request.
    EXPECT_EQ(Get(Url("http", "plain")), "FAILED");
    EXPECT_EQ(Get(Url("https", "good")), "FAILED");
    // Wrong ones are sent once, not again and again.
    GlobalProxyRoutes().Clear();
    settings.credentials[u"127.0.0.1"] = {u"qyx", u"wrong"};
    EXPECT_EQ(Get(Url("http", "plain")), "FAILED");
    EXPECT_EQ(Get(Url("https", "good")), "FAILED");
    GlobalProxyRoutes().Clear();
    settings.credentials[u"127.0.0.1"] = {u"qyx", Utf8ToUtf16(squid.Password())};
    EXPECT_EQ(Get(Url("http", "plain")), "a page (proxy)");
    EXPECT_EQ(Get(Url("https", "good")), "a page (proxy)");
    const std::string log = SquidLog(8);
    EXPECT_NE(log.find("qyx GET http://localhost:"), std::string::npos) << log;
    EXPECT_NE(log.find("qyx CONNECT localhost:"), std::string::npos) << log;
    // Two 407s each for the plain and the tunnelled request with wrong credentials.
    size_t refused = 0;
    for (size_t at = log.find(" 407"); at != std::string::npos; at = log.find(" 407", at + 1))
        ++refused;
    EXPECT_EQ(refused, 6u) << log;
}

TEST_F(ProxyTest, BypassListAndAutoConfig) {
    struct Case {
        const char* what;
        std::u16string bypass;
        std::u16string pac;  // answer of the auto-config script; "none": no script
        std::string plain, tls;
    } cases[] = {
        {"bypassed by name", u"example.org;localhost", u"none", "a page (direct)",
         "a page (direct)"},
        {"bypassed by wildcard", u"*host", u"none", "a page (direct)", "a page (direct)"},
        {"<local> covers a name without a dot", u"<local>", u"none", "a page (direct)",
         "a page (direct)"},
        {"script says DIRECT", u"", u"DIRECT", "a page (direct)", "a page (direct)"},
        {"script names the proxy", u"", u"PROXY 127.0.0.1:OPEN", "a page (proxy)",
         "a page (proxy)"},
        // A proxy that cannot be reached: DIRECT after it allows going around it;
        // without it the request fails.
        {"dead proxy, then DIRECT", u"", u"PROXY 127.0.0.1:1; DIRECT", "a page (direct)",
         "a page (direct)"},
        {"dead proxy alone", u"", u"PROXY 127.0.0.1:1", "FAILED", "FAILED"},
    };
    for (const auto& c : cases) {
        UseProxy("open");
        settings.config.bypass = c.bypass;
        settings.config.autoConfigUrl.clear();
        settings.autoAnswers.clear();
        if (c.pac != u"none") {
            settings.config.autoConfigUrl = u"http://wpad.example/proxy.pac";
            std::u16string answer = c.pac;
            if (size_t at = answer.find(u"OPEN"); at != std::u16string::npos)
                answer.replace(at, 4, Utf8ToUtf16(std::to_string(squid.Port("open"))));
            for (const char* server : {"plain", "good"}) {
                const std::string scheme = std::string(server) == "plain" ? "http" : "https";
                settings.autoAnswers[Utf8ToUtf16(
                    scheme + "://localhost:" + std::to_string(peer.Port(server)) + "/")] = answer;
            }
        }
        EXPECT_EQ(Get(Url("http", "plain")), c.plain) << c.what;
        EXPECT_EQ(Get(Url("https", "good")), c.tls) << c.what;
    }
}

// NTLM's first and last messages as a client sends them (OEM strings, NTLM, the target
// asked for; empty responses): enough for a helper that takes any well-formed answer.
const std::string kNtlmNegotiate =
    std::string("NTLMSSP\0\x01\0\0\0\x06\x02\0\0", 16) + std::string(16, '\0');

std::string NtlmAuthenticate(const std::string& domain, const std::string& user) {
    auto put = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    const std::string fields[] = {
        std::string(24, '\0'), std::string(24, '\0'), domain, user, "WS", ""};
    std::string message("NTLMSSP\0\x03\0\0\0", 12), payload;
    for (const std::string& field : fields) {
        put(message, static_cast<uint32_t>(field.size()), 2);
        put(message, static_cast<uint32_t>(field.size()), 2);
        put(message, static_cast<uint32_t>(64 + payload.size()), 4);
        payload += field;
    }
    put(message, 0x00000206, 4);
    return message + payload;
}

TEST_F(ProxyTest, NtlmLegsThroughSquid) {
    test::SquidPeer ntlm;
    ASSERT_TRUE(ntlm.Start(dir.Native("squid-ntlm"), true));
    GlobalProxyRoutes().Clear();
    settings.config.proxy = Utf8ToUtf16("127.0.0.1:" + std::to_string(ntlm.Port("auth")));
    settings.logonTokens = {{u"NTLM", {kNtlmNegotiate, NtlmAuthenticate("CORP", "qyx")}}};

    EXPECT_EQ(Get(Url("http", "plain")), "a page (proxy)");
    EXPECT_EQ(Get(Url("https", "good")), "a page (proxy)");
    {
        // The body goes on every leg; the static server then refuses the method.
        AddressTable table(&network, dir.Path(u"no-cdn.xml"));
        CHttpClient client(network, table);
        EXPECT_EQ(client.Post(Url("http", "plain"), u"<report/>"), -1);
    }
    // Each logon got squid's challenge between its legs.
    for (const std::string& challenge : settings.logonChallenges) {
        if (!challenge.empty()) {
            EXPECT_TRUE(challenge.starts_with(std::string("NTLMSSP\0\x02", 9)));
        }
    }

    std::string body(3 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 11);
    EXPECT_EQ(Download("http://localhost:" + std::to_string(peer.Port("plain")) + "/big.bin", body),
              ResultOk);
    EXPECT_TRUE(dir.Read("big.bin") == body);

    // squid logs a request once it is done with it: the logged-on ones carry the user.
    test::PollUntil(
        [&] {
            const std::string log = ntlm.Requests();
            return log.find(" 200\n") != std::string::npos &&
                   std::count(log.begin(), log.end(), '\n') >= 14;
        },
        5000);
    // Lines "<user> <request> <status>" with a user: squid let them through as logged on
    // (the fake helper names the user in a form of its own).
    const std::string log = ntlm.Requests();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("- ") && line.ends_with(" " + what)) ++n;
        return n;
    };
    const std::string origin = "http://localhost:" + std::to_string(peer.Port("plain"));
    EXPECT_EQ(count("GET " + origin + "/page.txt 200"), 1u) << log;
    EXPECT_EQ(count("CONNECT localhost:" + std::to_string(peer.Port("good")) + " 200"), 1u) << log;
    EXPECT_EQ(count("POST " + origin + "/page.txt 405"), 1u) << log;
    // The probe and eight segments, each on a connection that logged on by itself.
    EXPECT_GE(count("GET " + origin + "/big.bin 206"), 9u) << log;
}

TEST_F(ProxyTest, EngineDownloadsThroughTheTunnel) {
    UseProxy("auth");
    settings.credentials[u"127.0.0.1"] = {u"qyx", Utf8ToUtf16(squid.Password())};
    std::string body(3 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 13);
    EXPECT_EQ(Download("https://localhost:" + std::to_string(peer.Port("good")) + "/big.bin", body),
              ResultOk);
    EXPECT_TRUE(dir.Read("big.bin") == body);
    // The probe and eight segments, each its own tunnel.
    const std::string log = SquidLog(9);
    size_t tunnels = 0;
    for (size_t at = log.find("qyx CONNECT"); at != std::string::npos;
         at = log.find("qyx CONNECT", at + 1))
        ++tunnels;
    EXPECT_GE(tunnels, 9u) << log;
}

}  // namespace
}  // namespace qyx
