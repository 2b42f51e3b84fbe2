// The engine over TLS against nginx: eight ranged TLS connections into a verified file,
// a stop in mid-transfer and a restart that resumes every segment, and a chunked answer
// without a length; under ASan and TSan as well.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_event.h"
#include "download/download_job.h"
#include "download/md5.h"
#include "support/download/finished.h"
#include "support/download/test_dir.h"
#include "support/native_platform.h"
#include "support/tls/tls_peer.h"
#include "support/wait.h"

namespace qyx {
namespace {

constexpr uint32_t kJobMs = 120000;

using test::Finished;

std::string Body(size_t size) {
    std::string body(size, '\0');
    uint32_t x = 12345;
    for (char& c : body) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return body;
}

std::u16string Md5Of(const std::string& bytes) {
    return MD5::Of(bytes);
}

class TlsDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(peer.Start(dir.Native("peer"))); }
    std::u16string Url(const std::string& path) {
        return FromAscii("https://localhost:" + std::to_string(peer.Port("good")) + path);
    }
    // The Range values nginx logged for `path`, in order.
    std::vector<std::string> Ranges(const std::string& path) {
        std::vector<std::string> out;
        const std::string log = peer.AccessLog();
        const std::regex line("\"GET " + path + " HTTP/1.1\" range=(\\S*)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line);
             it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str());
        return out;
    }

    TestDir dir{"tls-download"};
    test::TlsPeer peer;
    Platform platform = NativePlatform();
    TransferCountTable transfers;
    Finished events;
};

TEST_F(TlsDownloadTest, EightTlsConnectionsStopAndResume) {
    const std::string body = Body(4 * 1024 * 1024 + 17);
    peer.Serve("big.bin", body);
    {
        CDownloadManager job(platform, transfers);
        job.SetObserver(&events);
        job.SetVerify(true);
        job.SetExpectedDigest(Md5Of(body));
        ASSERT_TRUE(job.Start(u"", Url("/slow/big.bin"), dir.Folder(), 7, false));
        // Every segment has some bytes: then stop.
        ASSERT_TRUE(test::PollUntil([&] { return job.GetDownloadedBytes() > 1024 * 1024; }, 60000));
        job.SetActive(false);
        job.Stop();
    }
    // nginx logs a request when its connection has closed, a moment after the stop.
    test::PollUntil([&] { return Ranges("/slow/big.bin").size() >= 9; }, 10000);
    const std::vector<std::string> first = Ranges("/slow/big.bin");
    // The probe, the range probe or not, and eight segment requests.
    ASSERT_GE(first.size(), 9u);
    CDownloadManager job(platform, transfers);
    job.SetObserver(&events);
    job.SetVerify(true);
    job.SetExpectedDigest(Md5Of(body));
    ASSERT_TRUE(job.Start(u"", Url("/big.bin"), dir.Folder(), 7, false));
    EXPECT_EQ(events.Wait(kJobMs), ResultOk);
    EXPECT_TRUE(dir.Read("big.bin") == body);
    // The restart asked for the rest of every segment, none from its start.
    std::set<std::string> starts;
    for (const auto& r : first)
        if (r.starts_with("bytes=") && r != "bytes=0-" && r != "bytes=0-1") starts.insert(r);
    EXPECT_GE(starts.size(), 7u);
    const std::vector<std::string> resumed = Ranges("/big.bin");
    ASSERT_GE(resumed.size(), 8u);
    for (const auto& r : resumed) EXPECT_EQ(starts.count(r), 0u) << r << " asked for again";
}

TEST_F(TlsDownloadTest, ChunkedAnswerOverTls) {
    const std::string body = Body(700001);
    peer.Serve("c.bin", body);
    CDownloadManager job(platform, transfers);
    job.SetObserver(&events);
    job.SetVerify(true);
    job.SetExpectedDigest(Md5Of(body));
    ASSERT_TRUE(job.Start(u"", Url("/chunked/c.bin"), dir.Folder(), 7, false));
    EXPECT_EQ(events.Wait(kJobMs), ResultOk);
    EXPECT_TRUE(dir.Read("c.bin") == body);
}

}  // namespace
}  // namespace qyx
