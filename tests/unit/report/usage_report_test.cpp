// The usage report: its exact body for a fixed record, the state codes and the POST.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "config/product_settings.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "http/test_http_server.h"
#include "platform/platform.h"
#include "report/usage_report.h"
#include "support/fakes/fake_platform.h"
#include "xml/xml_document.h"

using namespace qyx;

namespace {

// The tests fill a UsageRecord, have BuildUsageReport turn it into XML or SendUsageReport post it,
// and check the text that comes out. The fixture supplies a fake machine with fixed values, and
// each test sets just the record fields it cares about. The clock is passed in as a callable, so a
// body can be repeated exactly. ReadFile loads the expected bytes in binary mode, which keeps line
// endings as they are stored.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReportTest : public ::testing::Test, protected FakePlatform {
  protected:
    // The report takes machine values from the platform as well as the record, so they are pinned
    // here; otherwise the golden bytes would depend on the computer that runs the test.
    ReportTest() {
        system.version = OsVersion{6, 1, 7601};
        system.bias = -480;
        system.lcid = 0x0804;
        system.screen = {1920, 1080};
        registry.PutString(Hive::LocalMachine, true, u"Software\\Microsoft\\Internet Explorer",
                           u"Version", u"9.11.19041.0");
    }
    UsageRecord usage;
};

}  // namespace

TEST_F(ReportTest, FixedRecordMatchesGoldenFile) {
    usage.qyxstart = 1700000000;
    usage.product_id = 1234;
    usage.client_sign = u"{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}";
    usage.channel = u"";
    usage.prodcutver = u"3.2.1";
    usage.packagesize = 1048576;
    usage.downstart = 1700000010;
    usage.downend = 1700000040;
    usage.installstart = 1700000041;
    usage.installend = 1700000100;
    // By the table in StateCodes, downstate 4 stands for code 1000, and installstate 2 with
    // installcode 5 for code 2002.
    usage.downstate = 4;
    usage.installstate = 2;
    usage.installcode = 5;
    // This agrees with the fields above: 1048576 bytes over the 30 seconds from downstart to
    // downend is 34952.5, cut to 34952. The test sets it by hand, so changing the size or the
    // times does not update it.
    usage.downspeed = 34952;
    // The higher address goes in first, so the golden bytes also pin the order in which the report
    // lists the counts.
    usage.transferCounts.Add(u"127.0.0.2", 3);
    usage.transferCounts.Add(u"127.0.0.1", 5);
    usage.seconduiaction = 0x0004;
    // The ampersand is deliberate test data: it cannot stand bare in XML text, so the golden file
    // pins its escaped form.
    usage.installpath = u"C:\\Program Files (x86)\\Sample & Tool\\";
    usage.hasMainProduct = 1;
    usage.mainprodid = 55;
    usage.maininstallstate = 7;  // no code: written as an empty element
    usage.selectlang = u"Deutsch";
    usage.isselectlang = true;
    // Each reading of the clock is one second later than the last: 1700000200, then 1700000201. A
    // report that read it more often or in another order could produce different bytes.
    int64_t t = 1700000200;
    std::u16string body = BuildUsageReport(platform, usage, [&] { return t++; });
    std::string bytes = Utf16ToUtf8(body);

    auto golden =
        std::filesystem::path(QYX_SOURCE_DIR) / "tests/unit/report/golden/usage_report.xml";
    // With the variable set, the golden file is overwritten first and the comparison below then
    // reads back the same bytes, so only a diff of the file shows what changed. The temporary
    // stream closes at the end of this statement, before ReadFile opens the file.
    if (std::getenv("QYX_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << bytes;
    EXPECT_EQ(bytes, ReadFile(golden));
    // The report writes the empty channel as "-"; the record itself is only read.
    EXPECT_EQ(usage.channel, u"");
}

TEST_F(ReportTest, StateCodes) {
    // For downstate 3 the code is 1000 plus downcode, so 5 gives 1005 and 11 gives 1011. For
    // downstate 1 the other fields decide: the 0x0010 bit gives 1015 even with a crash, a crash
    // alone gives 1016, and neither gives 1099. An unlisted state such as 9 falls back to 1099 for
    // the download and 2005 for the installation.
    struct Case {
        int32_t downstate, downcode, installstate, installcode;
        uint16_t second;
        bool crash;
        const char16_t* down;
        const char16_t* install;
    } cases[] = {
        {0, 0, 0, 0, 0, false, u"1017", u"2005"},
        {1, 0, 1, 0, 0x0008, false, u"1015", u"2004"},
        {1, 0, 0, 0, 0x0010, true, u"1015", u"2005"},
        {1, 0, 0, 0, 0, true, u"1016", u"2005"},
        {1, 0, 0, 0, 0x0001, false, u"1099", u"2005"},
        {3, 5, 2, 1, 0, false, u"1005", u"2001"},
        {3, 11, 2, 5, 0, false, u"1011", u"2002"},
        {4, 0, 2, 3, 0, false, u"1000", u"2003"},
        {4, 0, 3, 0, 0, false, u"1000", u"2000"},
        {9, 0, 9, 0, 0, false, u"1099", u"2005"},
    };
    // The rows share one record, so all six inputs are assigned every time; a field left out would
    // keep the value of the row before.
    for (const auto& c : cases) {
        usage.downstate = c.downstate;
        usage.downcode = c.downcode;
        usage.installstate = c.installstate;
        usage.installcode = c.installcode;
        usage.seconduiaction = c.second;
        usage.crash.crash = c.crash;
        EXPECT_EQ(DownloadStateCode(usage), c.down) << c.downstate << "/" << c.downcode;
        EXPECT_EQ(InstallStateCode(usage), c.install) << c.installstate << "/" << c.installcode;
    }
}

TEST_F(ReportTest, RunEndingBeforeAnyDownload) {
    usage.product_id = 1;
    usage.client_sign = u"x";
    std::u16string body = BuildUsageReport(platform, usage, [] { return int64_t{1700000000}; });
    // Empty values are not all written alike: the address list becomes a dash, while the install
    // path further down becomes an empty element. 4294967295 is the unsigned 32-bit reading of -1.
    for (const char16_t* part :
         {u"<downstate>1017</downstate>", u"<installstate>2005</installstate>",
          u"<downtime>0</downtime>", u"<cdniplist>-</cdniplist>",
          u"<installpageopencode>4294967295</installpageopencode>"})
        EXPECT_NE(body.find(part), std::u16string::npos) << ToAscii(part);
    // Without a main product the element is left out altogether, not written empty, so the search
    // is for the bare name.
    EXPECT_EQ(body.find(u"mainprodid"), std::u16string::npos);
    EXPECT_NE(body.find(u"<installpath/>"), std::u16string::npos);
}

TEST_F(ReportTest, InstalledMainProductCountsAsDownloadedAndInstalled) {
    usage.hasMainProduct = 1;
    usage.mainprodinstalled = 1;
    std::u16string body = BuildUsageReport(platform, usage, [] { return int64_t{0}; });
    EXPECT_NE(body.find(u"<maindownstate>1000</maindownstate>"), std::u16string::npos);
    EXPECT_NE(body.find(u"<maininstallstate>2000</maininstallstate>"), std::u16string::npos);
    // The codes 1000 and 2000 exist only in the body. The record's own states stay 0, so building
    // a report does not alter what a later reader of the record sees.
    EXPECT_EQ(usage.maindownstate, 0);
    EXPECT_EQ(usage.maininstallstate, 0);
}

TEST_F(ReportTest, PostsToTheTrackingServiceOnlyWithIdAndSign) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Enqueue(test::Reply::Status(200, "ok"));
    // The service base outlives this test, so the last line puts the product's own address back
    // for the tests that follow.
    SetRuntimeServiceBase(FromAscii(server.BaseUrl()));

    usage.client_sign = u"sign";
    SendUsageReport(platform, usage);  // no product id: nothing is sent
    usage.product_id = 1234;
    usage.client_sign = u"";
    SendUsageReport(platform, usage);  // no client sign: nothing is sent
    // Both calls were stopped before the network, so the one queued reply is still there for the
    // third call.
    EXPECT_EQ(server.RequestCount(), 0u);

    usage.client_sign = u"sign";
    SendUsageReport(platform, usage);
    // The request must have arrived before the list is read, since at(0) throws on an empty one.
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    auto req = server.Requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/rest/v2/downloader/track?client_sign=sign");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The XML declaration ends in a bare line feed, the rows after it in carriage
    // return and line feed.
    EXPECT_EQ(
        req.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qyx_tracker "
                       "client_sign=\"sign\" product_id=\"1234\">\r\n<qyxver>130</qyxver>\r\n",
                       0),
        0u);
    // 16 is the length of the closing tag, 14 characters, plus the two of the line end, so nothing
    // may follow it.
    EXPECT_EQ(req.body.substr(req.body.size() - 16), "</qyx_tracker>\r\n");
    SetRuntimeServiceBase(FromAscii(kProductServiceBase));
}

// The time zone is the bias in whole hours, truncated toward zero; the crash address is
// eight upper-case hexadecimal digits.
TEST_F(ReportTest, TimeZoneAndCrashAddressFormats) {
    // The half-hour rows show the rounding: -330 minutes is 5.5 hours and gives 5, while 210 is
    // -3.5 and gives -3, where rounding down would give -4.
    struct Case {
        int32_t bias;  // minutes, UTC = local time + bias
        const char16_t* row;
    } cases[] = {
        {-480, u"<timezone>8</timezone>"}, {300, u"<timezone>-5</timezone>"},
        {-330, u"<timezone>5</timezone>"}, {210, u"<timezone>-3</timezone>"},
        {0, u"<timezone>0</timezone>"},
    };
    for (const auto& c : cases) {
        system.bias = c.bias;
        std::u16string body = BuildUsageReport(platform, usage, [] { return int64_t{0}; });
        EXPECT_NE(body.find(c.row), std::u16string::npos) << c.bias;
    }
    usage.crash.crashattr = 0xABCu;
    std::u16string body = BuildUsageReport(platform, usage, [] { return int64_t{0}; });
    EXPECT_NE(body.find(u"<crashattr>0x00000ABC</crashattr>"), std::u16string::npos);
}
