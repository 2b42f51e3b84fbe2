// Reading the product descriptor into QyxDownMgr, with resources served from files.
#include "tasks/product_manager.h"

#include "base/text.h"
#include "config/build_settings.h"
#include "config/product_settings.h"
#include "config/machine_facts.h"
#include "config_fixture.h"

namespace qyx {
namespace {

const char kCheckerBytes[] = "MZ\x90\0checker bytes";
// The explicit length drops the literal's terminator but keeps the zero byte after the third
// character. Building the string from a plain pointer would stop there, and the tests could not
// notice a checker cut off at a zero byte.
const std::string kChecker(kCheckerBytes, sizeof(kCheckerBytes) - 1);

// Serves the two resources that loading needs from scratch files: the checker is EXE 105, put in
// place for each test, and the descriptor is XML 106, supplied by the load helpers or by the test
// itself.
class QyxDownMgrTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // Needed even by tests that are not about the checker, because loading returns 0 when this
        // resource is missing.
        resources.Add(u"EXE", 105, WriteFile("checker.exe", kChecker));
    }

    // Serves `bytes` as the descriptor and loads it into a fresh manager.
    int Load(const std::string& bytes) {
        resources.Add(u"XML", 106, WriteFile("descriptor.xml", bytes));
        // Only the manager is new. The registry, the fake system and `usage` keep what an earlier
        // load in the same test left in them, so tests that need a clean record build their own.
        mgr = std::make_unique<QyxDownMgr>(platform, usage);
        return mgr->loadProductXml();
    }
    // Wraps `body` in a valid declaration and Product root, so a test writes only the elements it
    // is about.
    int LoadBody(const std::string& body) {
        return Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product>" + body + "</Product>");
    }

    std::u16string Sep() const { return std::u16string(1, kPathSeparator); }

    std::unique_ptr<QyxDownMgr> mgr;
};

TEST_F(QyxDownMgrTest, SampleProductDescriptor) {
    // This descriptor comes from the build tree, not from the test, so the expectations below have
    // to follow any change to the sample product.
    resources.Add(u"XML", 106, QYX_BINARY_DIR "/product/descriptor.xml");
    system.guids.push_back(Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
    system.env = {{u"ProgramFiles", u"C:\\Program Files"}};
    QyxDownMgr m(platform, usage);
    ASSERT_EQ(m.loadProductXml(), 1);

    EXPECT_EQ(m.productSkin, u"blue");
    EXPECT_EQ(m.productBrand, u"Brandname");
    EXPECT_EQ(m.productName, u"Sample Tool");
    EXPECT_EQ(m.productExe, u"SampleTool.exe");
    EXPECT_EQ(m.productId, 1234);
    EXPECT_EQ(m.channel, u"web");
    EXPECT_EQ(m.downUrlLocalOnly, 0);
    EXPECT_EQ(m.installUrlLocalOnly, 0);
    EXPECT_EQ(m.downUrl, FromAscii(kProductServiceBase) + u"/download/SampleToolSetup.exe");
    EXPECT_EQ(m.installUrl, m.installUrlLocal);
    EXPECT_EQ(m.languages, u"English,Deutsch");
    EXPECT_EQ(m.installTime, 60u);
    EXPECT_EQ(m.mainProduct.id, 0);  // commented out
    EXPECT_EQ(m.softBound.id, 0);
    EXPECT_EQ(m.mainRuntime.licenseUrl, MakerLicensePage());
    EXPECT_EQ(m.dataFolder, docs + Sep() + u"Brandname" + Sep());
    EXPECT_EQ(m.configPath, m.dataFolder + u"DownTask_1234.xml");
    EXPECT_EQ(m.programFiles32, u"C:\\Program Files\\");
    // The environment above has ProgramFiles but no WOW64 marker, so only the 32-bit folder is
    // filled in.
    EXPECT_EQ(m.programFiles64, u"");
    EXPECT_EQ(m.displayProductName(), u"Sample Tool");

    EXPECT_EQ(usage.product_id, 1234);
    EXPECT_EQ(usage.channel, u"web");
    // Made from the GUID queued above: bytes 4 and 5 form the fourth group and 6 to 11 the last,
    // each as two hex digits, so 10 and 11 become 0A and 0B.
    EXPECT_EQ(usage.client_sign, u"{00000001-0002-0003-0405-060708090A0B}");
    EXPECT_EQ(usage.defchannel, u"web");
    // The channel is stored under the product ID. Being the first one recorded, it is also the
    // default channel expected above.
    EXPECT_EQ(registry.GetString(Hive::LocalMachine, true, u"Software\\ZovCX", u"1234"), u"web");

    EXPECT_TRUE(m.checkerExtracted);
    EXPECT_EQ(m.checkerPath, m.dataFolder + u"Veskan.exe");
    EXPECT_EQ(ReadFile(std::filesystem::path(m.checkerPath)), kChecker);
}

TEST_F(QyxDownMgrTest, LoadFailsOnlyForMissingOrBrokenResources) {
    struct Case {
        const char* what;
        std::optional<std::string> descriptor;  // nothing = resource missing
        bool checker;
        int result;
    };
    // The smallest descriptor that loads. The other cases take away or damage one thing, and each
    // of them has to give 0.
    const std::string good = "<?xml version=\"1.0\"?>\n<Product><ProductID>1</ProductID></Product>";
    const Case cases[] = {
        {"good", good, true, 1},
        {"no descriptor", std::nullopt, true, 0},
        {"empty descriptor", std::string(), true, 0},
        {"unparsable", "<Product><ProductID>1</Product>", true, 0},
        {"other root", "<Products><ProductID>1</ProductID></Products>", true, 0},
        {"no checker", good, false, 0},
        {"only a declaration", "<?xml version=\"1.0\"?>", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets or removes both resources, so that nothing served for the case before it
        // is left over.
        if (c.descriptor)
            resources.Add(u"XML", 106, WriteFile("d.xml", *c.descriptor));
        else
            resources.Remove(u"XML", 106);
        if (c.checker)
            resources.Add(u"EXE", 105, WriteFile("checker.exe", kChecker));
        else
            resources.Remove(u"EXE", 105);
        QyxDownMgr m(platform, usage);
        EXPECT_EQ(m.loadProductXml(), c.result);
    }
}

TEST_F(QyxDownMgrTest, InstallTimeIsClamped) {
    struct Case {
        std::string text;
        uint32_t expected;
    };
    // 5 to 300 are kept. Smaller numbers become 30, and `abc` joins them because it reads as 0.
    // Larger ones become 120, and so does -5, which as an unsigned 32-bit number would be
    // 4294967291. An empty element gives 120 like an absent one, and `60s` keeps its leading
    // number.
    for (const Case& c : {Case{"4", 30}, Case{"5", 5}, Case{"300", 300}, Case{"301", 120},
                          Case{"-5", 120}, Case{"", 120}, Case{"abc", 30}, Case{"60s", 60}}) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(LoadBody("<InstallTime>" + c.text + "</InstallTime>"), 1);
        EXPECT_EQ(mgr->installTime, c.expected);
    }
    ASSERT_EQ(LoadBody(""), 1);
    EXPECT_EQ(mgr->installTime, 120u);
}

TEST_F(QyxDownMgrTest, DefaultsForAbsentElements) {
    ASSERT_EQ(LoadBody(""), 1);
    EXPECT_EQ(mgr->productSkin, u"blue");
    EXPECT_EQ(mgr->productId, 0);
    EXPECT_EQ(mgr->configPath, u"");  // no settings file without a ProductID
    EXPECT_EQ(mgr->languages, kDefaultLanguages);
    EXPECT_EQ(mgr->languagesLocal, kDefaultLanguages);
    EXPECT_EQ(mgr->mainRuntime.licenseUrl, MakerLicensePage());
    EXPECT_EQ(mgr->licenseUrlLocal, u"");
    // Without a ProductBrand the data folder takes the name Pelmarch.
    EXPECT_EQ(mgr->dataFolder, docs + Sep() + u"Pelmarch" + Sep());
    EXPECT_EQ(usage.channel, u"");
    // No channel: no channel record (the key itself is created by the default's lookup).
    EXPECT_FALSE(registry.Get(Hive::LocalMachine, true, u"Software\\ZovCX", u""));
    EXPECT_EQ(usage.defchannel, u"");
    // `/license.html` is 13 characters long, so this compares the end of the address without
    // repeating its beginning.
    EXPECT_EQ(MakerLicensePage().substr(MakerLicensePage().size() - 13), u"/license.html");
}

// White space around the product name is kept and `&amp;` is decoded. The channel is the exception
// to the rule in the name: `WeB-X` is turned into lower case.
TEST_F(QyxDownMgrTest, TextsAreTakenAsWritten) {
    ASSERT_EQ(LoadBody("<ProductName>\n  Tool &amp; Co\n</ProductName><Channel>WeB-X</Channel>"
                       "<ProductID>0042</ProductID><AppID>app</AppID>"
                       "<Url_License>http://l/</Url_License><ChannelFlag>cf</ChannelFlag>"),
              1);
    EXPECT_EQ(mgr->productName, u"\n  Tool & Co\n");
    EXPECT_EQ(mgr->channel, u"web-x");
    EXPECT_EQ(mgr->productId, 42);
    // The file name uses the ID as written, `0042`, while `productId` holds the number 42.
    // Building the name from the number would look for a different settings file.
    EXPECT_EQ(mgr->configPath, mgr->dataFolder + u"DownTask_0042.xml");
    EXPECT_EQ(mgr->mainRuntime.licenseUrl, u"http://l/");
    EXPECT_EQ(usage.channelflag, u"cf");
    // With an AppID in the descriptor, the channel record is named after it instead of the product
    // ID.
    EXPECT_EQ(registry.GetString(Hive::LocalMachine, true, u"Software\\ZovCX", u"app"), u"web-x");
}

TEST_F(QyxDownMgrTest, DownloadBlocks) {
    const std::string blocks =
        "<Downurl><OnlyUseLocalUrl>1</OnlyUseLocalUrl><Url_Down>http://h/a.net/s.exe</Url_Down>"
        "</Downurl>"
        "<Downurl_x64><OnlyUseLocalUrl>1</OnlyUseLocalUrl><Url_Down>http://h/x64.exe</Url_Down>"
        "</Downurl_x64>"
        "<Installurl><OnlyUseLocalUrl>1</OnlyUseLocalUrl><Url_Install>http://h/i</Url_Install>"
        "</Installurl>";
    for (bool wow64 : {false, true}) {
        SCOPED_TRACE(wow64);
        system.wow64 = wow64;
        ASSERT_EQ(LoadBody(blocks), 1);
        EXPECT_EQ(mgr->downUrl, u"http://h/a.net/s.exe");
        // Set by the `.net` in the host part `a.net`. The address with `dotnet` at the end of this
        // test has no dot before `net` and must not count.
        EXPECT_TRUE(mgr->netPackage);
        EXPECT_EQ(mgr->downUrlLocalOnly, 1);
        EXPECT_EQ(mgr->installUrlLocal, u"http://h/i");
        EXPECT_EQ(mgr->installUrl, u"http://h/i");
        EXPECT_EQ(mgr->installUrlLocalOnly, 1);
        // Only 64-bit Windows reads the x64 block.
        EXPECT_EQ(mgr->x64UrlLocalOnly, wow64 ? 1 : 0);
        EXPECT_EQ(mgr->mainRuntime.downloadUrlX64, wow64 ? u"http://h/x64.exe" : u"");
    }
    ASSERT_EQ(LoadBody("<Downurl><Url_Down>http://h/dotnet/s.exe</Url_Down></Downurl>"), 1);
    EXPECT_FALSE(mgr->netPackage);
}

TEST_F(QyxDownMgrTest, BoundProducts) {
    const std::string mainBlock =
        "<MainProduct><OnlyUseLocalUrl>1</OnlyUseLocalUrl><ProductID>77</ProductID>"
        "<ProductName>Main</ProductName><ProductExe>main.exe</ProductExe>"
        "<ProductDownUrl>http://h/main.exe</ProductDownUrl></MainProduct>";
    const std::string mainZero =
        "<MainProduct><OnlyUseLocalUrl>1</OnlyUseLocalUrl><ProductID>0</ProductID>"
        "<ProductName>Main</ProductName></MainProduct>";
    const std::string softBlock =
        "<SoftBoundProduct><ProductID>88</ProductID><ProductName>Soft</ProductName>"
        "<ProductExe>soft.exe</ProductExe><ProductDownUrl>http://h/soft.exe</ProductDownUrl>"
        "</SoftBoundProduct>";
    struct Case {
        const char* what;
        std::string body;
        int32_t mainId, softId, localOnly;
        std::u16string display;
    };
    // Once a main block is found, the soft block is looked for after it, so the reverse order
    // loses the soft product. Without a main block the soft one is still found. A main block with
    // ID 0 gives no main product, yet its OnlyUseLocalUrl is still taken. The display name is the
    // main product's when there is one, otherwise the product's own.
    const Case cases[] = {
        {"main then soft", mainBlock + softBlock, 77, 88, 1, u"Main"},
        {"soft before main is not found", softBlock + mainBlock, 77, 0, 1, u"Main"},
        {"soft alone", softBlock, 0, 88, 0, u"Product"},
        {"main with id 0 is ignored, its flag counts", mainZero + softBlock, 0, 88, 1, u"Product"},
        {"commented out", "<!--" + mainBlock + softBlock + "-->", 0, 0, 0, u"Product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A record of its own for each case, since a main product ID left from an earlier case
        // would hide a missing write.
        UsageRecord fresh;
        resources.Add(u"XML", 106,
                      WriteFile("d.xml", "<Product><ProductName>Product</ProductName>" + c.body +
                                             "</Product>"));
        QyxDownMgr m(platform, fresh);
        ASSERT_EQ(m.loadProductXml(), 1);
        EXPECT_EQ(m.mainProduct.id, c.mainId);
        EXPECT_EQ(m.softBound.id, c.softId);
        EXPECT_EQ(m.mainProductLocalOnly, c.localOnly);
        EXPECT_EQ(m.displayProductName(), c.display);
        EXPECT_EQ(fresh.mainprodid, c.mainId);
        // The flag follows the ID and not the block: a main block with ID 0 leaves it at 0.
        EXPECT_EQ(fresh.hasMainProduct, c.mainId > 0 ? 1 : 0);
        if (c.mainId) {
            EXPECT_EQ(m.mainProduct.name, u"Main");
            EXPECT_EQ(m.mainProduct.exe, u"main.exe");
            EXPECT_EQ(m.mainProduct.downUrl, u"http://h/main.exe");
            EXPECT_TRUE(m.mainProduct.needInstall);
        }
        if (c.softId) {
            EXPECT_EQ(m.softBound.name, u"Soft");
            EXPECT_EQ(m.softBound.exe, u"soft.exe");
            EXPECT_EQ(m.softBound.downUrl, u"http://h/soft.exe");
        }
    }
    // A main product without a name shows the product's own name.
    QyxDownMgr m(platform, usage);
    m.productName = u"Own";
    // Set directly, without loading a descriptor: the ID marks a main product as present while its
    // name stays empty.
    m.mainProduct.id = 5;
    EXPECT_EQ(m.displayProductName(), u"Own");
}

// Being preinstalled takes both values under the maker's key: a PID equal to the descriptor's
// ProductID and an InstallInfo that is not empty.
TEST_F(QyxDownMgrTest, PreinstalledWhenTheMakerRegistryKnowsTheProduct) {
    registry.PutDword(Hive::LocalMachine, true, u"Software\\Pelmarch\\Sample", u"PID", 1234);
    registry.PutString(Hive::LocalMachine, true, u"Software\\Pelmarch\\Sample", u"InstallInfo",
                       u"1");
    ASSERT_EQ(LoadBody("<ProductID>1234</ProductID>"), 1);
    EXPECT_EQ(usage.preinstalled, 1);
    // `usage` already holds 1 from the first load, so the product with the unknown ID 99 gets a
    // new record.
    UsageRecord fresh;
    QyxDownMgr other(platform, fresh);
    resources.Add(u"XML", 106, WriteFile("d.xml", "<Product><ProductID>99</ProductID></Product>"));
    ASSERT_EQ(other.loadProductXml(), 1);
    EXPECT_EQ(fresh.preinstalled, 0);
}

TEST_F(QyxDownMgrTest, CheckerIsWrittenWholeOverALongerFile) {
    const auto folder = scratch / "Brandname";
    // `WriteFile` does not create folders, so the brand folder has to exist before the old checker
    // can be placed in it.
    std::filesystem::create_directories(folder);
    // 10000 bytes are far longer than the checker. If the old file were not cut, its tail would
    // make the comparison below fail.
    WriteFile("Brandname/Veskan.exe", std::string(10000, 'F'));
    ASSERT_EQ(LoadBody("<ProductBrand>Brandname</ProductBrand>"), 1);
    EXPECT_TRUE(mgr->checkerExtracted);
    EXPECT_EQ(ReadFile(folder / "Veskan.exe"), kChecker);
}

TEST_F(QyxDownMgrTest, FailedCheckerWriteIsReportedButDoesNotFailTheLoad) {
    // A directory in the file's place cannot be written.
    std::filesystem::create_directories(scratch / "Brandname" / "Veskan.exe");
    // The load still returns 1, unlike with a missing checker resource, which gives 0. A caller
    // has to look at `checkerExtracted` to learn whether the file was written.
    ASSERT_EQ(LoadBody("<ProductBrand>Brandname</ProductBrand>"), 1);
    EXPECT_FALSE(mgr->checkerExtracted);

    // No data folder: nowhere to put it.
    shell.folders.clear();
    // With no public documents folder the load still succeeds, and the checker's path stays empty
    // instead of holding a bare file name.
    ASSERT_EQ(LoadBody("<ProductBrand>Brandname</ProductBrand>"), 1);
    EXPECT_FALSE(mgr->checkerExtracted);
    EXPECT_EQ(mgr->checkerPath, u"");
    EXPECT_EQ(mgr->configPath, u"");
}

}  // namespace
}  // namespace qyx
