// The segment worker's request text and response parsing, without a network.
#include <gtest/gtest.h>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_http.h"
#include "download/download_job.h"
#include "support/native_platform.h"

namespace qyx {
namespace {

// Exposes the fields a segment record sets, without starting a thread.
class Worker : public CDownloadHttp {
  public:
    using CDownloadHttp::CDownloadHttp;
    void Place(int64_t start, int64_t length, int64_t written) {
        start_ = start;
        SetLength(length);
        std::lock_guard<std::mutex> lock(countMutex_);
        written_ = written;
    }
    void SetTotalForTest(int64_t total) { contentLength_ = total; }
};

TEST(DownloadHttp, RequestCarriesTheRemainingRange) {
    struct Case {
        int64_t start, length, written;
        const char16_t* range;
    } cases[] = {
        {1000, 100, 0, u"Range: bytes=1000-1099\r\n"},
        {1000, 100, 40, u"Range: bytes=1040-1099\r\n"},
        {0, 0, 0, u"Range: bytes=0-\r\n"},
        {5000000000, -1, 7, u"Range: bytes=5000000007-\r\n"},
    };
    for (const auto& c : cases) {
        Worker w(NativePlatform(), 0);
        ASSERT_TRUE(w.SetUrl(u"http://Example.COM:8080/dir/My File+1.exe?x=1"));
        w.Place(c.start, c.length, c.written);
        std::u16string expected =
            u"GET /dir/My%20File%2B1.exe?x=1 HTTP/1.1\r\n"
            u"Accept: */*\r\n"
            u"Referer: http://Example.COM:8080/dir\r\n"
            u"User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)\r\n"
            u"Host: example.com:8080\r\n"
            u"Connection: Close\r\n" +
            std::u16string(c.range) + u"\r\n";
        EXPECT_EQ(w.BuildRequest(false), expected);
    }
    Worker probe(NativePlatform(), -1);
    ASSERT_TRUE(probe.SetUrl(u"http://h/f.exe"));
    std::u16string text = probe.BuildRequest(true);
    EXPECT_NE(text.find(u"Host: h\r\nConnection: Close\r\nRange: bytes=0-1\r\n\r\n"),
              std::u16string::npos);
}

TEST(DownloadHttp, ProbeResponseGivesSizeAndRangeFlag) {
    struct Case {
        const char16_t* header;
        bool ok;
        bool range;
        int64_t length;
    } cases[] = {
        {u"HTTP/1.1 206 Partial Content\r\nContent-Length: 5000", true, true, 5000},
        {u"HTTP/1.1 206 Partial Content", true, true, 0},  // status line alone
        {u"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 12\r\nX: y", true, false, 12},
        {u"HTTP/1.1 200 OK\r\nContent-Length: nope", true, false, 0},
        {u"HTTP/1.1 200 OK\r\nContent-Type: text/error\r\nContent-Length: 3", false, false, -1},
        {u"HTTP/1.1 404 Not Found\r\nContent-Length: 3", false, false, -1},
        {u"garbage", false, false, -1},
    };
    for (const auto& c : cases) {
        Worker w(NativePlatform(), -1);
        ASSERT_TRUE(w.SetUrl(u"http://h/f.exe"));
        bool redirect = true;
        EXPECT_EQ(w.ParseFullResponse(c.header, redirect), c.ok) << std::u16string(c.header).size();
        EXPECT_FALSE(redirect);
        EXPECT_EQ(w.RangeFlag(), c.range);
        EXPECT_EQ(w.ContentLength(), c.length);
    }
}

TEST(DownloadHttp, RedirectsMoveTheAddress) {
    struct Case {
        const char16_t* location;
        const char16_t* host;
        const char16_t* path;
        const char16_t* finalAddress;
    } cases[] = {
        {u"../b/file.exe", u"h", u"/a/b/file.exe", u""},
        {u"/x.exe", u"h", u"/x.exe", u""},
        {u"./y.exe", u"h", u"/a/c/y.exe", u""},
        {u"http%3A%2F%2Fother:81/z.exe", u"other", u"/z.exe", u"http://other:81/z.exe"},
        {u"http://mirror/dl/z.exe", u"mirror", u"/dl/z.exe", u"http://mirror/dl/z.exe"},
    };
    for (const auto& c : cases) {
        Worker w(NativePlatform(), -1);
        ASSERT_TRUE(w.SetUrl(u"http://h/a/c/d.exe"));
        bool redirect = false;
        std::u16string header = u"HTTP/1.1 302 Found\r\nLocation: " + std::u16string(c.location);
        EXPECT_TRUE(w.ParseFullResponse(header, redirect));
        EXPECT_TRUE(redirect);
        EXPECT_EQ(w.Host(), c.host);
        EXPECT_EQ(w.Path(), c.path);
        EXPECT_EQ(w.FinalAddress(), c.finalAddress);
    }
    // The range probe follows too, but never records a final address.
    Worker w(NativePlatform(), -1);
    ASSERT_TRUE(w.SetUrl(u"http://h/a.exe"));
    bool redirect = false;
    EXPECT_TRUE(w.ParseRangeProbeResponse(u"HTTP/1.1 301 X\r\nLocation: http://m/b.exe", redirect));
    EXPECT_TRUE(redirect);
    EXPECT_EQ(w.Host(), u"m");
    EXPECT_EQ(w.FinalAddress(), u"");
}

TEST(DownloadHttp, SegmentAnswerMustBeOfTheFileAndMeetWhatWasAsked) {
    // A segment of 1000 bytes at `start`, `written` of them on disk, in a file of 5000.
    // The answer must be of that file and hold bytes of what was asked for.
    struct Case {
        int64_t start, written;
        const char16_t* header;
        bool ok;
        bool rangeIgnored;
    } cases[] = {
        {0, 0, u"HTTP/1.1 200 OK\r\nContent-Length: 5000", true, false},
        {100, 0, u"HTTP/1.1 200 OK\r\nContent-Length: 5000", false, true},
        {0, 40, u"HTTP/1.1 200 OK\r\nContent-Length: 5000", false, true},
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1000-1999/5000", true, false},
        {1000, 40, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1040-1999/5000", true, false},
        // A capped answer is fine: the try ends at its last byte.
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1000-1499/5000", true, false},
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Length: 1000", false, false},
        // A true range other than the one asked for is placed by what it says, as long
        // as it holds the first byte asked for: earlier bytes are skipped, later ones
        // past the segment are not taken.
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 999-1998/5000", true, false},
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1000-2000/5000", true, false},
        {1000, 40, u"HTTP/1.1 206 X\r\nContent-Range: bytes 0-4999/5000", true, false},
        {1000, 40, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1040-1040/5000", true, false},
        // A later start inside what was asked is written ahead; the gap stays owed.
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1001-2000/5000", true, false},
        // Nothing of use in it, or a start past what was asked.
        {1000, 40, u"HTTP/1.1 206 X\r\nContent-Range: bytes 900-1039/5000", false, false},
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 2000-2999/5000", false, false},
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1000-1999/6000", false, false},
        {1000, 0, u"HTTP/1.1 206 X\r\nContent-Range: bytes 1000-1999/*", false, false},
        {1000, 0, u"HTTP/1.1 206 X\r\nX-Content-Range: bytes 1000-1999/5000", false, false},
    };
    for (const auto& c : cases) {
        TransferCountTable transfers;
        CDownloadManager job{NativePlatform(), transfers};
        Worker w(NativePlatform(), 1);
        w.Attach(&job, 1, nullptr, nullptr, nullptr);
        w.SetTotalForTest(5000);
        ASSERT_TRUE(w.SetUrl(u"http://h/f.exe"));
        w.Place(c.start, 1000, c.written);
        (void)w.BuildRequest(false);
        bool redirect = false;
        EXPECT_EQ(w.ParseFullResponse(c.header, redirect), c.ok) << ToAscii(c.header);
        EXPECT_EQ(job.RangeIgnored(), c.rangeIgnored) << ToAscii(c.header);
    }
}

TEST(DownloadHttp, HeaderEndFoundAcrossChunks) {
    std::string raw = "HTTP/1.1 200 OK\r\nA: b\r\n\r";
    EXPECT_EQ(FindHeaderEnd(raw, 0), std::string::npos);
    size_t from = raw.size() - 3;
    raw += "\nbody";
    EXPECT_EQ(FindHeaderEnd(raw, from), 21u);
}

}  // namespace
}  // namespace qyx
