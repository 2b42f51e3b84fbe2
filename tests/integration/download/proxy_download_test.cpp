// A download of plain HTTP through a proxy that asks every connection for the user's
// logon: the probe and each of the eight workers run the legs on a connection of their
// own, the file arrives whole; a proxy that refuses the token ends the job with a
// failure, never a hang.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_job.h"
#include "download/md5.h"
#include "net/proxy_route.h"
#include "platform/platform.h"
#include "support/download/finished.h"
#include "support/download/test_dir.h"
#include "support/proxy/scripted_proxy.h"

namespace qyx {
namespace {

using test::Finished;

std::string Body(size_t size, uint32_t seed = 1) {
    return test::RandomBody(size, seed);
}

std::string Refusal(const std::string& lines) {
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + lines + "Content-Length: 0\r\n\r\n";
}

std::string HeaderValue(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 4;
    return request.substr(from, request.find("\r\n", from) - from);
}

// The proxy's side: no token, a refusal that offers the logon and closes; the first
// token, a challenge; the second on the connection that got the challenge, the file
// (a range of it where one is asked for).
class LogonProxy {
  public:
    LogonProxy(std::string body, bool accept) : body_(std::move(body)), accept_(accept) {}

    std::string Respond(int connection, const std::string& request) {
        std::lock_guard lock(mutex_);
        if (!request.starts_with("GET http://dl.example/setup.exe HTTP/1.1\r\n"))
            return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
        const std::string token = HeaderValue(request, "Proxy-Authorization");
        if (token.empty()) return Refusal("Proxy-Authenticate: Negotiate\r\nConnection: close\r\n");
        if (token == "Negotiate " + Base64Encode("tok1")) {
            challenged_.insert(connection);
            return Refusal("Proxy-Authenticate: Negotiate " + Base64Encode("chal") + "\r\n");
        }
        if (token != "Negotiate " + Base64Encode("tok2") || !accept_ ||
            !challenged_.count(connection))
            return Refusal("Proxy-Authenticate: Negotiate\r\nConnection: close\r\n");
        ++served_[connection];
        const std::string range = HeaderValue(request, "Range");
        size_t first = 0, last = body_.size() - 1;
        if (range.starts_with("bytes=")) {
            first = std::stoul(range.substr(6));
            const size_t dash = range.find('-');
            if (dash + 1 < range.size())
                last = std::min<size_t>(last, std::stoul(range.substr(dash + 1)));
        }
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
               "-" + std::to_string(last) + "/" + std::to_string(body_.size()) +
               "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n\r\n" +
               body_.substr(first, last - first + 1);
    }
    std::map<int, int> Served() {
        std::lock_guard lock(mutex_);
        return served_;
    }

  private:
    std::mutex mutex_;
    std::string body_;
    bool accept_;
    std::set<int> challenged_;
    std::map<int, int> served_;
};

uint32_t ShortPause(int) {
    return 10;
}

TEST(ProxyDownload, EachConnectionLogsOnByItself) {
    const std::string body = Body(2 * 1024 * 1024 + 3);
    struct Case {
        const char* what;
        bool accept;
        int result;
    } cases[] = {
        {"the proxy takes each connection's second token", true, ResultOk},
        {"the proxy refuses the token", false, ResultProbeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalProxyRoutes().Clear();
        test::ScriptedProxy network;
        network.settings.config.proxy = u"proxy.corp:3128";
        network.settings.logonTokens = {{u"Negotiate", {"tok1", "tok2"}}};
        LogonProxy proxy(body, c.accept);
        network.respond = [&](int connection, const std::string& request) {
            return proxy.Respond(connection, request);
        };
        Platform platform;
        platform.network = &network;
        TestDir dir("proxy");
        Finished finished;
        TransferCountTable transfers;
        {
            CDownloadManager job(platform, transfers);
            job.SetObserver(&finished);
            job.SetVerify(true);
            job.SetExpectedDigest(MD5::Of(body));
            job.SetPauseLength(&ShortPause);
            ASSERT_TRUE(job.Start(u"", u"http://dl.example/setup.exe", dir.Folder(), 7, false));
            EXPECT_EQ(finished.Wait(60000), c.result);
            job.Stop();
        }
        if (c.result == ResultOk) {
            EXPECT_EQ(dir.Read("setup.exe"), body);
            // The probe and eight workers at least, each answered on a connection that
            // logged on by itself (the proxy serves no other), one answer per connection.
            const std::map<int, int> served = proxy.Served();
            EXPECT_GE(served.size(), 9u);
            for (const auto& [connection, answers] : served) EXPECT_EQ(answers, 1) << connection;
        } else {
            EXPECT_TRUE(proxy.Served().empty());
        }
    }
    GlobalProxyRoutes().Clear();
}

}  // namespace
}  // namespace qyx
