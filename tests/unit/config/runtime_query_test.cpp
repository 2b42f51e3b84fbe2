// The runtime record: where it is asked for, how the answer lands in the manager, the
// bound-product decisions and the address/digest each download task gets.
#include <gtest/gtest.h>

#include "base/text.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "http/test_http_server.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "support/fakes/fake_platform.h"
#include "tasks/product_manager.h"
#include "xml/xml_document.h"

using namespace qyx;
using qyx::test::Reply;
using qyx::test::TestHttpServer;

namespace {

// Follows the runtime record from request to download task: building the address it is asked for
// at, reading the XML answer into the manager, deciding whether the bound products need
// installing, and choosing the address, digest and version of each task. Each test gets a fresh
// QyxDownMgr built over the fake platform the fixture inherits, so the registry entries, files and
// system flags a test sets are what the decisions read. The manager also writes into the fixture's
// usage record, which tests read back. Tests of the query itself use a local HTTP server; the
// others call the parsing and deciding functions directly.
class RuntimeTest : public ::testing::Test, protected FakePlatform {
  protected:
    RuntimeTest() {
        mgr = std::make_unique<QyxDownMgr>(platform, usage);
        mgr->productBrand = u"Brandname";
        mgr->productId = 1234;
    }
    // Must stay declared before mgr: the manager is given this record and writes to it during
    // queries, and members are destroyed in reverse order, so the record outlives the manager.
    UsageRecord usage;
    std::unique_ptr<QyxDownMgr> mgr;
};

// The layout is deliberate test input. Pid 7 stands first in the hard list, so taking the first
// item instead of the matching one shows up as version 9.9.9. Both lists precede the plain fields,
// and md5 and languages have blanks around their text. The soft item has only a with-framework
// address.
const char kFullAnswer[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<kmzt><downloader><runtime>
  <hard_bound>
    <item><pid>7</pid><version>9.9.9</version><md5>ffff</md5></item>
    <item><pid>55</pid><name>Main</name><version>2.1.5</version><download_url>http://h/main.exe</download_url><md5>aaaa</md5></item>
  </hard_bound>
  <soft_bound>
    <item><pid>66</pid><name>Comp</name><version>1.0.0</version><download_url_with_framework>http://h/comp_fw.exe</download_url_with_framework><md5>bbbb</md5></item>
  </soft_bound>
  <name>Sample Tool</name>
  <version>3.2.1</version>
  <install_url>http://h/welcome</install_url>
  <download_url>http://h/setup.exe</download_url>
  <download_url_with_framework>http://h/setup_fw.exe</download_url_with_framework>
  <framework_version><major>2</major><minor>0</minor></framework_version>
  <banner_url>http://h/banner</banner_url>
  <oiap_url>http://h/licence</oiap_url>
  <md5> 0123456789abcdef0123456789abcdef </md5>
  <filesize>1000</filesize>
  <languages>  English,Deutsch,Dutch  </languages>
</runtime></downloader></kmzt>)";

}  // namespace

TEST_F(RuntimeTest, StaticFileBesideTheDownloadAddress) {
    mgr->appId = u"a1";
    mgr->channel = u"web";
    mgr->downUrl = u"http://dl.example/files/setup.exe";
    // The part of downUrl after its last slash is replaced by xml/, then app id, underscore and
    // channel: files/setup.exe becomes files/xml/a1_web.xml.
    EXPECT_EQ(RuntimeRequestUrl(*mgr), u"http://dl.example/files/xml/a1_web.xml");
    mgr->downUrl = u"setup.exe";  // no slash: all of it is dropped
    EXPECT_EQ(RuntimeRequestUrl(*mgr), u"/xml/a1_web.xml");
}

TEST_F(RuntimeTest, ServiceAddressCarriesClientSignAndProductId) {
    mgr->channel = u"web";  // without an app id the service is asked
    std::u16string url = RuntimeRequestUrl(*mgr);
    std::u16string prefix = RuntimeServiceBase() + u"/rest/v2/downloader/runtime/?client_sign=";
    // rfind with position 0 can only match at the start, so this is a prefix test. The sign's
    // value is not compared, only that its parameter comes first.
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    // 1234 is the product id the fixture constructor set.
    EXPECT_NE(url.find(u"&product_id=1234"), std::u16string::npos);
}

TEST_F(RuntimeTest, QueryAgainstServerFetchesTheStaticFileAndReadsBothLists) {
    TestHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Route("/files/xml/a1_web.xml", Reply::Status(200, kFullAnswer));
    mgr->appId = u"a1";
    mgr->channel = u"web";
    // The static file's address is derived from this one, so pointing the download at the server
    // sends the query to the route registered above.
    mgr->downUrl = FromAscii(server.BaseUrl()) + u"/files/setup.exe";
    // The two ids choose which item of each list is read: 55 is the second hard item, 66 the only
    // soft one. They have to be set before the query.
    mgr->mainProduct.id = 55;
    mgr->softBound.id = 66;
    mgr->languages = u"English";

    // 1 means the request was answered; the values read from the body are checked one by one
    // below.
    EXPECT_EQ(QueryRuntimeInfo(*mgr), 1);
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/files/xml/a1_web.xml");

    EXPECT_EQ(mgr->mainRuntime.name, u"Sample Tool");
    EXPECT_EQ(mgr->mainRuntime.version, u"3.2.1");
    // The version goes to two places, the manager's main record and the usage record, and both
    // must agree.
    EXPECT_EQ(usage.prodcutver, u"3.2.1");
    EXPECT_EQ(mgr->installUrl, u"http://h/welcome");
    EXPECT_EQ(mgr->mainRuntime.frameworkMajor, u"2");
    EXPECT_EQ(mgr->mainRuntime.licenseUrl, u"http://h/licence");
    EXPECT_EQ(mgr->hardRuntime.name, u"Main");
    // A matching hard item fills hardRuntime and is also copied over the descriptor's mainProduct,
    // whose version and md5 were empty until now.
    EXPECT_EQ(mgr->mainProduct.version, u"2.1.5");
    EXPECT_EQ(mgr->mainProduct.md5, u"aaaa");
    EXPECT_EQ(usage.mainprodinstalledver, u"2.1.5");
    EXPECT_EQ(mgr->softRuntime.name, u"Comp");
    EXPECT_EQ(mgr->softBound.md5, u"bbbb");
    // The lists came first, yet languages is still seen.
    EXPECT_EQ(mgr->languages, u"English,Deutsch,Dutch");
}

TEST_F(RuntimeTest, FailedRequestReturnsZeroAndNonXmlBodyChangesNothing) {
    TestHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Route(
        "/files/xml/a1_web.xml",
        std::vector<Reply>{Reply::Status(200, "not xml at all <<<"), Reply::Raw("garbage")});
    mgr->appId = u"a1";
    mgr->channel = u"web";
    mgr->downUrl = FromAscii(server.BaseUrl()) + u"/files/setup.exe";
    mgr->mainRuntime.md5 = u"keep";
    // The result reports the transfer, not the parse: a 200 answer with an unreadable body still
    // gives 1, so callers cannot take 1 as proof that the record was filled.
    EXPECT_EQ(QueryRuntimeInfo(*mgr), 1);
    EXPECT_EQ(mgr->mainRuntime.md5, u"keep");
    EXPECT_TRUE(mgr->mainRuntime.downloadUrl.empty());

    server.Stop();
    // With the server stopped the connection itself fails, which is the case that gives 0.
    EXPECT_EQ(QueryRuntimeInfo(*mgr), 0);
}

TEST_F(RuntimeTest, RequiredHttpsRefusesPlainAddresses) {
    // The record is not asked for over http, and an http download address gives no task
    // address; https ones pass.
    TestHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Route("/files/xml/a1_web.xml", Reply::Status(200, kFullAnswer));
    mgr->appId = u"a1";
    mgr->channel = u"web";
    mgr->downUrl = FromAscii(server.BaseUrl()) + u"/files/setup.exe";
    mgr->requireHttps = true;
    EXPECT_EQ(QueryRuntimeInfo(*mgr), 0);
    // A count of zero shows the refusal happens before anything is sent; the route would have
    // answered 200.
    EXPECT_EQ(server.RequestCount(), 0u);
    // Local-only makes the task use the descriptor's downUrl, so the https rule is now tested on
    // that address rather than on a runtime one.
    mgr->downUrlLocalOnly = 1;
    EXPECT_EQ(ResolveTaskSource(*mgr, TaskKind::Product).url, u"");
    // The leading blank and upper-case scheme check that the https test tolerates both, while the
    // address is handed on exactly as written.
    mgr->downUrl = u" HTTPS://cdn.example/setup.exe";
    EXPECT_EQ(ResolveTaskSource(*mgr, TaskKind::Product).url, u" HTTPS://cdn.example/setup.exe");
    mgr->requireHttps = false;
    mgr->downUrl = u"http://cdn.example/setup.exe";
    EXPECT_EQ(ResolveTaskSource(*mgr, TaskKind::Product).url, u"http://cdn.example/setup.exe");
}

TEST_F(RuntimeTest, LocalOnlySwitchesKeepTheDescriptorValues) {
    mgr->installUrl = u"http://local/install";
    mgr->installUrlLocalOnly = 1;
    mgr->mainProduct.id = 55;
    mgr->mainProductLocalOnly = 1;
    mgr->mainProduct.version = u"1.0.0";
    // Feeds the answer straight to the parser, so no server or request address is needed.
    ApplyRuntimeResponse(*mgr, kFullAnswer);
    EXPECT_EQ(mgr->installUrl, u"http://local/install");
    // Local-only does not stop the item from being read: hardRuntime gets 2.1.5, and only the copy
    // into mainProduct is held back, leaving 1.0.0.
    EXPECT_EQ(mgr->hardRuntime.version, u"2.1.5");
    EXPECT_EQ(mgr->mainProduct.version, u"1.0.0");
}

TEST_F(RuntimeTest, ListWithoutMatchingPidLeavesRecordEmpty) {
    // 99 appears in neither list, so no item may be taken as a substitute.
    mgr->mainProduct.id = 99;
    mgr->mainProduct.downUrl = u"http://desc/main.exe";
    ApplyRuntimeResponse(*mgr, kFullAnswer);
    EXPECT_TRUE(mgr->hardRuntime.version.empty());
    auto src = ResolveTaskSource(*mgr, TaskKind::MainProduct);
    // A missing runtime item does not cancel the task; it falls back to the descriptor's address.
    EXPECT_TRUE(src.wanted);
    EXPECT_EQ(src.url, u"http://desc/main.exe");
}

TEST_F(RuntimeTest, ProductAddressTable) {
    // The net flag picks the package kind, and a machine without the framework gets the variant
    // that brings it. The digest belongs to those four runtime files only, so any row that ends at
    // another address expects it empty.
    struct Case {
        bool net, framework, localOnly, force, wow64, x64;
        const char16_t* url;
        const char16_t* md5;
    } cases[] = {
        {true, true, false, false, false, false, u"rt/net", u"md5"},
        {true, false, false, false, false, false, u"rt/net_fw", u"md5"},
        {false, true, false, false, false, false, u"rt/plain", u"md5"},
        {false, false, false, false, false, false, u"rt/plain_fw", u"md5"},
        // Descriptor address: the runtime digest is cleared, no check.
        {false, true, true, false, false, false, u"desc/setup.exe", u""},
        {false, true, false, true, false, false, u"desc/setup.exe", u""},
        // The 64-bit address wins on 64-bit Windows, again unverified.
        {false, true, false, false, true, true, u"rt/x64", u""},
        {false, true, false, false, true, false, u"rt/plain", u"md5"},
        {false, true, false, false, false, true, u"rt/plain", u"md5"},
    };
    // The manager is shared by the rows, so every input is written again each round and nothing
    // carries over from the row before.
    for (const auto& c : cases) {
        mgr->netPackage = c.net;
        mgr->frameworkPresent = c.framework;
        mgr->downUrlLocalOnly = c.localOnly ? 1 : 0;
        mgr->downUrl = u"desc/setup.exe";
        system.wow64 = c.wow64;
        RuntimeInfo& rt = mgr->mainRuntime;
        rt.downloadUrlNet = u"rt/net";
        rt.downloadUrlNetWithFramework = u"rt/net_fw";
        rt.downloadUrl = u"rt/plain";
        rt.downloadUrlWithFramework = u"rt/plain_fw";
        rt.downloadUrlX64 = c.x64 ? u"rt/x64" : u"";
        // The blanks must be trimmed before the digest reaches the task: " md5 " is expected back
        // as "md5".
        rt.md5 = u" md5 ";
        rt.version = u"3.2.1";
        auto s = ResolveTaskSource(*mgr, TaskKind::Product, c.force);
        EXPECT_TRUE(s.wanted);
        EXPECT_EQ(s.url, c.url) << c.net << c.framework << c.localOnly << c.force << c.wow64
                                << c.x64;
        EXPECT_EQ(s.md5, c.md5);
        // The version stays the runtime one even in rows where the address comes from the
        // descriptor.
        EXPECT_EQ(s.version, u"3.2.1");
    }
    // An empty runtime variant falls back to the descriptor.
    mgr->mainRuntime = RuntimeInfo{};
    // A digest without any runtime address must not be applied to the descriptor's file, hence the
    // empty md5 expected below.
    mgr->mainRuntime.md5 = u"x";
    system.wow64 = false;
    auto s = ResolveTaskSource(*mgr, TaskKind::Product);
    EXPECT_EQ(s.url, u"desc/setup.exe");
    EXPECT_TRUE(s.md5.empty());
}

TEST_F(RuntimeTest, BoundProductAddresses) {
    // Absent or not needed: no task.
    EXPECT_FALSE(ResolveTaskSource(*mgr, TaskKind::MainProduct).wanted);
    EXPECT_FALSE(ResolveTaskSource(*mgr, TaskKind::SoftBound).wanted);
    mgr->softBound.id = 66;
    mgr->softBound.needInstall = false;
    EXPECT_FALSE(ResolveTaskSource(*mgr, TaskKind::SoftBound).wanted);

    mgr->mainProduct.id = 55;
    mgr->mainProduct.version = u"2.1.5";
    mgr->mainProduct.downUrl = u"desc/main.exe";
    // hardRuntime.version is left empty here, so the 2.1.5 expected below can only come from
    // mainProduct.
    mgr->hardRuntime.downloadUrlWithFramework = u"rt/main_fw.exe";
    mgr->hardRuntime.md5 = u"aaaa";
    auto m = ResolveTaskSource(*mgr, TaskKind::MainProduct);
    EXPECT_EQ(m.url, u"rt/main_fw.exe");
    EXPECT_EQ(m.md5, u"aaaa");
    EXPECT_EQ(m.version, u"2.1.5");
    mgr->mainProductLocalOnly = 1;
    m = ResolveTaskSource(*mgr, TaskKind::MainProduct);
    EXPECT_EQ(m.url, u"desc/main.exe");
    EXPECT_TRUE(m.md5.empty());

    mgr->softBound.needInstall = true;
    mgr->softBound.downUrl = u"desc/comp.exe";
    mgr->softRuntime.md5 = u"bbbb";
    auto s = ResolveTaskSource(*mgr, TaskKind::SoftBound);
    EXPECT_EQ(s.url, u"desc/comp.exe");
    EXPECT_TRUE(s.md5.empty());
}

TEST_F(RuntimeTest, MainProductVersionDecision) {
    struct Case {
        const char16_t* installed;
        const char16_t* wanted;
        bool need;
    } cases[] = {
        {u"2.1.5.0", u"2.1.5", false}, {u"2.1.4.9", u"2.1.5", true}, {u"2.1", u"2.1.0", true},
        {u"3.0.0", u"2.9.9", false},   {u"2.2.0", u"2.10.0", true},  {u"", u"2.1.5", true},
    };
    mgr->mainProduct.id = 55;
    mgr->mainProduct.name = u"Main";
    for (const auto& c : cases) {
        // Without this the row with nothing installed would find the entry of an earlier row.
        registry.keys.clear();
        if (*c.installed) {
            registry.PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Main",
                               u"InstallName", u"main.exe");
            registry.PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Main", u"Version",
                               c.installed);
        }
        mgr->mainProduct.version = c.wanted;
        DecideMainProduct(*mgr);
        EXPECT_EQ(mgr->mainProduct.needInstall, c.need)
            << ToAscii(c.installed) << " vs " << ToAscii(c.wanted);
    }
    // The last row left needInstall true, so the check below shows that id 0, meaning no main
    // product, actively resets it.
    mgr->mainProduct.id = 0;
    DecideMainProduct(*mgr);
    EXPECT_FALSE(mgr->mainProduct.needInstall);
}

TEST_F(RuntimeTest, InstalledFactComesFromTheFirstDecisionOnly) {
    // Whichever decision was the process's first, a main product that appears between
    // two decisions (installed by this run) is not reported as installed beforehand.
    mgr->mainProduct.id = 55;
    mgr->mainProduct.name = u"Main";
    mgr->mainProduct.version = u"2.1.5";
    DecideMainProduct(*mgr);
    EXPECT_TRUE(mgr->mainProduct.needInstall);
    registry.PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Main", u"InstallName",
                       u"main.exe");
    registry.PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Main", u"Version", u"2.1.5");
    DecideMainProduct(*mgr);
    EXPECT_FALSE(mgr->mainProduct.needInstall);
    EXPECT_EQ(mgr->mainProduct.installName, u"main.exe");
    // The second decision did find the product and filled installName, yet the usage field keeps
    // its initial 0.
    EXPECT_EQ(usage.mainprodinstalled, 0);
}

TEST_F(RuntimeTest, SoftBoundIsOfferedOnlyWithoutTheOutsideCompanion) {
    struct Case {
        int32_t id;
        const char16_t* present;  // the one file that exists, or empty
        bool offered;
    } cases[] = {
        {66, u"", true},
        {66, u"C:\\Program Files\\Elex-tech\\YAC\\iSafeSvc.exe", false},
        {66, u"C:\\Program Files (x86)\\Elex-tech\\YAC\\iSafeSvc.exe", false},
        {66, u"C:\\Program Files\\Elex-tech\\YAC\\iSafeKrnl.sys", false},
        {66, u"C:\\Program Files (x86)\\Elex-tech\\YAC\\iSafeKrnl.sys", false},
        {66, u"C:\\Program Files\\Elex-tech\\YAC\\other.exe", true},
        {0, u"", false},
    };
    // Needed before the loop so that file checks look in the files map the rows fill, not on the
    // real disk.
    UseFakeFiles();
    mgr->softBound.name = u"Comp";
    // This entry stays for all rows: an InstallName in the registry does not by itself stop the
    // offer.
    registry.PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Comp", u"InstallName",
                       u"comp.exe");
    for (const auto& c : cases) {
        files.files.clear();
        if (*c.present) files.files[c.present] = 0;
        mgr->softBound.id = c.id;
        // Cleared each round so that the name checked below was read by this decision and is not
        // left from an earlier row.
        mgr->softBound.installName.clear();
        DecideSoftBound(*mgr);
        EXPECT_EQ(mgr->softBound.needInstall, c.offered) << c.id << " " << ToAscii(c.present);
        if (c.offered) {
            EXPECT_EQ(mgr->softBound.installName, u"comp.exe");
        }
    }
}
