// The SChannel adapter under Wine against nginx on loopback (started by
// with_tls_nginx.sh; the prefix trusts the test TLS root in the machine Root store):
// pages and chunked answers over TLS 1.2, each wrong certificate refused with its
// reason, the strength rule that Wine's chain policy leaves to us, TLS 1.3 alone
// refused (Wine offers 1.2 only), no plain request after any refusal, the runtime query
// over https, and the engine's eight TLS connections with a stop and a resume.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "download/download_event.h"
#include "download/download_job.h"
#include "download/md5.h"
#include "net/address_table.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "support/wait.h"
#include "tasks/product_manager.h"
#include "xml/utf.h"

namespace qyx {
namespace {

// Reads blank-separated "name=port" items: "good=8443 plain=8080" gives two entries. An item
// without "=" is skipped. An unset variable gives an empty map, which the assertion in SetUp turns
// into a readable message.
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
        // A fatal failure here makes gtest skip the test's body, so the tests can rely on rootDir
        // and on the "good" port.
        ASSERT_TRUE(root && ports.count("good")) << "run through with_tls_nginx.sh";
        rootDir = WinePath(root);
        page.assign(60000, 'p');
        // The letters run a, h, o, v, c and so on. As 7 and 26 share no factor, all 26 letters
        // pass before the pattern repeats, so a lost or doubled byte shows up in the comparison.
        for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + i * 7 % 26);
        std::ofstream(rootDir + "\\page.txt", std::ios::binary) << page;
        // One nginx serves every case: each reads only its own requests.
        std::ofstream(rootDir + "\\..\\nginx\\access.log", std::ios::trunc);
    }
    // The server picks the port and host only the name in the address, so one server can be asked
    // under a name its certificate does not cover. An unknown server name throws from at().
    std::u16string Url(const std::string& server, const std::string& path,
                       const std::string& host = "localhost") {
        return Utf8ToUtf16("https://" + host + ":" + std::to_string(ports.at(server)) + path);
    }
    // Returns the body, or "FAILED: " and the TLS result. Each call has its own client, so no
    // connection or result is carried over from an earlier request.
    std::string Get(const std::u16string& url) {
        AddressTable table(&SystemNetwork(), u"no-cdn-here.xml");
        CHttpClient client(SystemNetwork(), table);
        client.SetBodyCapacity(CHttpClient::kResponseLimit);
        std::string buffer(CHttpClient::kResponseLimit, '\0');
        // Goes in as the room in the buffer and comes back as the length of the body, to which the
        // buffer is cut below.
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
    // The cut keeps a page of 60000 letters out of the message if a server is accepted by mistake.
    // The longest expected text has 24 characters, so 40 loses nothing.
    for (const auto& c : cases)
        EXPECT_EQ(Get(Url(c.server, "/page.txt", c.host)).substr(0, 40), c.result)
            << c.server << " as " << c.host;
    // SetUp emptied the log, so a "GET " in it can only come from one of the connections above.
    const std::string log = AccessLog();
    EXPECT_EQ(log.find("GET "), std::string::npos) << log;
}

TEST_F(TlsWineTest, NoRedirectFromHttpsToHttp) {
    // "ok" is the TLS result: the handshake with the first server succeeded, and the request
    // failed because the redirect was not followed.
    EXPECT_EQ(Get(Url("good", "/to-plain")), "FAILED: ok");
    EXPECT_EQ(AccessLog().find(std::to_string(ports.at("plain")) + " "), std::string::npos);
}

TEST_F(TlsWineTest, RuntimeRecordOverHttps) {
    // The static record beside an https download address.
    CreateDirectoryA((rootDir + "\\files").c_str(), nullptr);
    // CreateDirectoryA makes one level at a time, so the parent has to come first. Folders that
    // exist already do no harm, as the results are ignored.
    CreateDirectoryA((rootDir + "\\files\\xml").c_str(), nullptr);
    std::ofstream(rootDir + "\\files\\xml\\a1_web.xml", std::ios::binary)
        << "<?xml version=\"1.0\" "
           "encoding=\"UTF-8\"?><kmzt><downloader><runtime><version>9.8.7</version>"
        << "</runtime></downloader></kmzt>";
    Platform platform;
    UsageRecord usage;
    QyxDownMgr mgr(platform, usage);
    mgr.appId = u"a1";
    mgr.channel = u"web";
    // The record is looked for in "xml" beside the setup, under a name made of appId and channel:
    // "/files/setup.exe" with "a1" and "web" leads to "/files/xml/a1_web.xml".
    mgr.downUrl = Url("good", "/files/setup.exe");
    mgr.requireHttps = true;
    EXPECT_EQ(QueryRuntimeInfo(mgr), 1);
    EXPECT_EQ(mgr.mainRuntime.version, u"9.8.7");
}

// Receives the events and owns them: Notify has to free each event and whatever its value points
// to. The result is atomic because the test polls it while the job is running.
class Finished : public ns_JUP::IObserver {
  public:
    std::atomic<int> result{-1};
    void Notify(DownloadEvent* e, intptr_t) override {
        // The type decides what value holds: an array for the file name, a single record for
        // progress and size, a plain number for the end. Each must be freed in the form it was
        // allocated.
        if (e->type == EventFileName) delete[] reinterpret_cast<char16_t*>(e->value);
        if (e->type == EventProgress) delete reinterpret_cast<ProgressRecord*>(e->value);
        if (e->type == EventFileSize) delete reinterpret_cast<SizeRecord*>(e->value);
        if (e->type == EventFinished) result.store(static_cast<int>(e->value));
        delete e;
    }
};

TEST_F(TlsWineTest, EightTlsConnectionsStopAndResume) {
    // The odd 17 bytes keep the size from being a multiple of eight, so eight segments cannot all
    // be equal.
    std::string body(4 * 1024 * 1024 + 17, '\0');
    // Multiplies first, then shifts: byte 0 is 0, byte 1 is 0xEF. Neighbouring blocks differ, so a
    // segment written to the wrong place is noticed.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 11);
    std::ofstream(rootDir + "\\big.bin", std::ios::binary) << body;
    const std::string folder = rootDir + "\\..\\dl\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // A complete file from an earlier run would leave nothing to download.
    DeleteFileA((folder + "big.bin").c_str());
    const std::u16string dest = Utf8ToUtf16(folder);
    Platform platform;
    TransferCountTable transfers;
    Finished events;
    {
        CDownloadManager job(platform, transfers);
        job.SetObserver(&events);
        job.SetVerify(true);
        job.SetExpectedDigest(MD5::Of(body));
        ASSERT_TRUE(job.Start(u"", Url("good", "/slow/big.bin"), dest, 7, false));
        // Stopping after 1 MiB of a little over 4 leaves both finished data to keep and a rest to
        // resume.
        ASSERT_TRUE(test::PollUntil([&] { return job.GetDownloadedBytes() > 1024 * 1024; }, 60000));
        job.SetActive(false);
        job.Stop();
    }
    // The stopped job must not have reported an end. Otherwise the wait for the second job, which
    // shares this observer, would be over at once.
    EXPECT_EQ(events.result.load(), -1);
    CDownloadManager job(platform, transfers);
    job.SetObserver(&events);
    job.SetVerify(true);
    job.SetExpectedDigest(MD5::Of(body));
    // The second job uses another address but the same folder and file name, so it finds the first
    // job's data. The two paths also keep their requests apart in the log.
    ASSERT_TRUE(job.Start(u"", Url("good", "/big.bin"), dest, 7, false));
    ASSERT_TRUE(test::PollUntil([&] { return events.result.load() >= 0; }, 120000));
    EXPECT_EQ(events.result.load(), ResultOk);
    std::ifstream in(folder + "big.bin", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT_EQ would print both bodies on a mismatch, over 4 MiB each.
    EXPECT_TRUE(got == body);
    // The resumed requests ask for the rest of the segments: none starts at byte 0 but
    // the two probes ("bytes=0-" and "bytes=0-1").
    const std::string log = AccessLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // "GET /big.bin " does not match the requests for "/slow/big.bin". The range text also
        // matches "bytes=0-524287", a segment fetched again from its start, and that fails the
        // check below.
        if (line.find("GET /big.bin ") == std::string::npos ||
            line.find("range=bytes=0-") == std::string::npos)
            continue;
        EXPECT_TRUE(line.ends_with("range=bytes=0-") || line.ends_with("range=bytes=0-1")) << line;
    }
    size_t requests = 0;
    for (size_t at = log.find("GET /slow/big.bin"); at != std::string::npos;
         at = log.find("GET /slow/big.bin", at + 1))
        ++requests;
    // A lower bound, since requests beyond one for each of the eight connections are allowed.
    EXPECT_GE(requests, 8u) << log;
}

}  // namespace
}  // namespace qyx
