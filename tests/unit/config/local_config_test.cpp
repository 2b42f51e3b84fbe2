// The settings file: its exact written bytes, and what loading takes from a file.
#include "config/local_config.h"

#include "config_fixture.h"
#include "tasks/product_manager.h"

namespace qyx {
namespace {

// Gives each test a manager whose settings path lies in the test's own scratch folder. The file
// does not exist until a test writes or saves it.
class LocalConfigTest : public ConfigTest {
  protected:
    void SetUp() override {
        // Must run first: it creates `scratch` and fills in `platform`, which the lines below use.
        ConfigTest::SetUp();
        mgr = std::make_unique<QyxDownMgr>(platform, usage);
        path = scratch / "DownTask_1234.xml";
        mgr->configPath = Utf8ToUtf16(path.string());
    }

    void WriteSettings(const std::string& bytes) { WriteFile("DownTask_1234.xml", bytes); }

    std::unique_ptr<QyxDownMgr> mgr;
    std::filesystem::path path;
};

TEST_F(LocalConfigTest, SavedFileMatchesTheGoldenBytes) {
    mgr->status = 2;
    mgr->installPath = u"C:\\Program Files\\Sample Tool\\";
    EXPECT_TRUE(SaveLocalConfig(*mgr));
    // The expected bytes are read from the source tree, so a change in layout, element order or
    // line ends fails the comparison.
    const auto golden =
        std::filesystem::path(QYX_SOURCE_DIR) / "tests/unit/config/golden" / "settings_status2.xml";
    EXPECT_EQ(ReadFile(path), ReadFile(golden));
}

TEST_F(LocalConfigTest, SaveThenLoadRestoresEveryField) {
    mgr->status = 1;
    mgr->joinUserExperience = 1;
    // The ampersand and angle brackets have to be escaped on saving and restored on loading; the
    // Chinese language name below checks the text encoding in the same way.
    mgr->installPath = u"D:\\Tools & <Things>\\";
    mgr->selectLang = u"中文简体";
    ASSERT_TRUE(SaveLocalConfig(*mgr));

    // A second manager on the same path, so the values compared below were read from the file and
    // not simply left in memory.
    QyxDownMgr loaded(platform, usage);
    loaded.configPath = mgr->configPath;
    LoadLocalConfig(loaded);
    EXPECT_EQ(loaded.status, 1);
    EXPECT_EQ(loaded.joinUserExperience, 1);
    EXPECT_EQ(loaded.installPath, mgr->installPath);
    EXPECT_EQ(loaded.selectLang, mgr->selectLang);
    EXPECT_EQ(usage.installpath, mgr->installPath);
    EXPECT_EQ(usage.selectlang, mgr->selectLang);
}

TEST_F(LocalConfigTest, SaveReplacesALongerFileAndWritesEmptyChildren) {
    // 4096 bytes are meant to outlast the saved text, so a leftover Q would show that the old file
    // was overwritten without being cut.
    WriteSettings(std::string(4096, 'Q'));
    ASSERT_TRUE(SaveLocalConfig(*mgr));
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find('Q'), std::string::npos);
    EXPECT_NE(text.find("<selectlang/>"), std::string::npos);
    EXPECT_NE(text.find("<installpath/>"), std::string::npos);
}

TEST_F(LocalConfigTest, LoadTakesWhatTheFileHolds) {
    struct Case {
        const char* what;
        std::string file;
        int32_t status, join;
        std::u16string installPath, selectLang;
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // 9 and `keep` are the values set before loading, so expecting them means the field was left
    // alone. A config root without JoinUserExperience sets that field to 0, while a wrong root or
    // malformed text changes nothing.
    const Case cases[] = {
        {"status only", decl + "<config status=\"2\"/>", 2, 0, u"keep", u"keep"},
        {"children in either order",
         decl + "<config status=\"1\" JoinUserExperience=\"1\"><installpath>C:\\A</installpath>"
                "<selectlang>Deutsch</selectlang></config>",
         1, 1, u"C:\\A", u"Deutsch"},
        {"empty children leave the fields",
         decl + "<config status=\"3\"><selectlang></selectlang><installpath/></config>", 3, 0,
         u"keep", u"keep"},
        {"leading-integer numbers", "<config status=\" 4x\" JoinUserExperience=\"z\"/>", 4, 0,
         u"keep", u"keep"},
        {"byte-order mark", "\xEF\xBB\xBF" + decl + "<config status=\"2\"/>", 2, 0, u"keep",
         u"keep"},
        {"no config root", decl + "<settings status=\"2\"/>", 9, 9, u"keep", u"keep"},
        {"malformed", decl + "<config status=\"2\">", 9, 9, u"keep", u"keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings(c.file);
        UsageRecord fresh;
        QyxDownMgr m(platform, fresh);
        m.configPath = mgr->configPath;
        // Presets that differ from 0 and from empty text tell a field that was reset from one that
        // was not touched.
        m.status = 9;
        m.joinUserExperience = 9;
        m.installPath = u"keep";
        m.selectLang = u"keep";
        LoadLocalConfig(m);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.joinUserExperience, c.join);
        EXPECT_EQ(m.installPath, c.installPath);
        EXPECT_EQ(m.selectLang, c.selectLang);
        // The usage record follows only values actually read.
        EXPECT_EQ(fresh.installpath, c.installPath == u"keep" ? u"" : c.installPath);
        EXPECT_EQ(fresh.selectlang, c.selectLang == u"keep" ? u"" : c.selectLang);
    }
}

// The file stays on disk with status 2, so a load that ignored the empty path would show up as 2,
// and a save would change its bytes.
TEST_F(LocalConfigTest, WithoutPathNothingIsReadOrWritten) {
    WriteSettings("<config status=\"2\"/>");
    mgr->configPath.clear();
    LoadLocalConfig(*mgr);
    EXPECT_EQ(mgr->status, 0);
    EXPECT_FALSE(SaveLocalConfig(*mgr));
    EXPECT_EQ(ReadFile(path), "<config status=\"2\"/>");

    // A missing file leaves the defaults.
    std::filesystem::remove(path);
    mgr->configPath = Utf8ToUtf16(path.string());
    LoadLocalConfig(*mgr);
    EXPECT_EQ(mgr->status, 0);
}

}  // namespace
}  // namespace qyx
