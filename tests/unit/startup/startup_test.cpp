// The start-up order: which step runs, which error box appears and the exit code, with
// the real descriptor and texts of the sample product and an in-memory machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/text.h"
#include "platform/platform.h"
#include "product/product_resources.h"
#include "support/fakes/fake_registry.h"
#include "support/fakes/fake_shell.h"
#include "support/fakes/fake_system_info.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"
#include "xml/xml_document.h"

using namespace qyx;

namespace {

// The tests run RunInstaller against a host that notes each step it is asked for and answers with
// preset values. A test changes a preset or a resource first, then runs the installer and compares
// the exit code, the noted steps and the error texts. The fixture points the platform at in-memory
// fakes and loads the sample product's resources before each test, so a run succeeds unless a test
// spoils something.
class FakeHost : public StartupHost {
  public:
    // The presets describe a run in which everything works; a test changes just the one that
    // should fail.
    bool admin = true;
    int singleInstance = 1;
    bool com = true;
    int windowResult = 0;
    std::vector<std::string> steps;
    std::vector<std::u16string> errors;
    std::u16string semaphore, title;

    void InstallCrashFilter() override { steps.push_back("crash"); }
    bool IsRunningAsAdministrator() override {
        steps.push_back("admin");
        return admin;
    }
    // Errors go into their own list and not into the steps. A run that ends with an error box
    // after the administrator check therefore still has "admin" as its last step.
    void ShowStartupError(std::u16string_view text) override { errors.emplace_back(text); }
    int CheckSingleInstance(const std::u16string& name, const std::u16string& t) override {
        steps.push_back("single");
        semaphore = name;
        title = t;
        return singleInstance;
    }
    void SetKitInstance() override { steps.push_back("kit"); }
    bool InitializeCom() override {
        steps.push_back("com");
        return com;
    }
    void UninitializeCom() override { steps.push_back("uncom"); }
    // The manager and the texts are handed over by reference for this call, so the values the
    // tests need are copied out here instead of being looked up afterwards.
    int RunWindow(QyxDownMgr& mgr, CLang& lang, const std::u16string& t) override {
        steps.push_back("window");
        windowTitle = t;
        brandText = lang.GetText(u"tipmsg_licenseaccept");
        productId = mgr.productId;
        return windowResult;
    }
    std::u16string windowTitle, brandText;
    int32_t productId = 0;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a folder of its own, emptied first, so files left by an earlier run
        // cannot influence the result.
        auto dir = std::filesystem::path(QYX_BINARY_DIR) / "test-scratch" / "startup" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        scratch = dir;
        shell.folders[KnownFolder::CommonDocuments] = Utf8ToUtf16(dir.string());
        test::AddProductResources(resources);
        // The platform keeps plain pointers to the fixture's members. A test may assign a new
        // value to such a member, as the failure test does with resources, because the address
        // stays the same.
        platform.registry = &registry;
        platform.shell = &shell;
        platform.system = &system;
        platform.resources = &resources;
    }
    std::filesystem::path scratch;
    FakeRegistry registry;
    FakeShell shell;
    FakeSystemInfo system;
    FileResources resources;
    Platform platform;
    FakeHost host;
};

}  // namespace

TEST_F(StartupTest, NormalRunOpensTheWindowWithTheProductTitle) {
    EXPECT_EQ(RunInstaller(platform, host), 0);
    EXPECT_TRUE(host.errors.empty());
    // The whole sequence is compared, so a step that is added, dropped or moved fails the test.
    // COM is opened before the window and closed after it.
    EXPECT_EQ(
        (std::vector<std::string>{"crash", "admin", "single", "kit", "com", "window", "uncom"}),
        host.steps);
    EXPECT_EQ(host.title, u"Brandname Sample Tool");
    // The single-instance check gets the same text twice, as the name of its semaphore and as the
    // window title, so changing the title also changes which runs count as the same program.
    EXPECT_EQ(host.semaphore, host.title);
    EXPECT_EQ(host.windowTitle, host.title);
    EXPECT_EQ(host.productId, 1234);
    // Texts were loaded with the descriptor's brand.
    EXPECT_NE(host.brandText.find(u"Brandname License Agreement"), std::u16string::npos);
}

TEST_F(StartupTest, FailuresShowTheirBoxAndExitMinusOne) {
    // Resources are registered by path, so broken XML has to be put in a real file first. Cases
    // that use the same name overwrite it, which works because they run one after another.
    auto write = [&](const std::string& name, const std::string& text) {
        auto p = scratch / name;
        FILE* f = fopen(p.string().c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return p.string();
    };
    struct Case {
        const char* name;
        // Runs after the reset in the loop below, so it alters fresh objects; run before it, the
        // change would be lost.
        std::function<void()> arrange;
        const char16_t* box;  // null: no box
        // The step after which nothing more ran. Every descriptor or text problem stops at
        // "admin", before the single-instance check, and a window result of -1 ends the run at
        // "window".
        const char* lastStep;
    } cases[] = {
        {"not admin", [&] { host.admin = false; }, kNotAdminText, "admin"},
        {"no descriptor", [&] { resources.Remove(u"XML", 106); }, kDescriptorErrorText, "admin"},
        {"no Product root",
         [&] { resources.Add(u"XML", 106, write("d.xml", "<?xml version=\"1.0\"?><Other/>")); },
         kDescriptorErrorText, "admin"},
        {"unparsable descriptor",
         [&] { resources.Add(u"XML", 106, write("d.xml", "<Product><a></b>")); },
         kDescriptorErrorText, "admin"},
        {"no checker", [&] { resources.Remove(u"EXE", 105); }, kDescriptorErrorText, "admin"},
        {"no texts", [&] { resources.Remove(u"XML", 103); }, kLangErrorText, "admin"},
        {"texts without Lang root",
         [&] { resources.Add(u"XML", 103, write("l.xml", "<?xml version=\"1.0\"?><Texts/>")); },
         kLangErrorText, "admin"},
        {"second instance", [&] { host.singleInstance = 0; }, nullptr, "single"},
        {"COM fails", [&] { host.com = false; }, nullptr, "com"},
        {"no window", [&] { host.windowResult = -1; }, nullptr, "window"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps and errors pile up in the host, and a removed resource stays removed, so both
        // objects are replaced for each case. Without this, one case's failure would leak into the
        // next.
        host = FakeHost{};
        resources = FileResources{};
        test::AddProductResources(resources);
        c.arrange();
        EXPECT_EQ(RunInstaller(platform, host), -1);
        if (c.box) {
            ASSERT_EQ(host.errors.size(), 1u);
            EXPECT_EQ(host.errors[0], c.box);
        } else {
            EXPECT_TRUE(host.errors.empty());
        }
        // Calling back() on an empty vector is undefined, so the test stops here if no step was
        // noted.
        ASSERT_FALSE(host.steps.empty());
        EXPECT_EQ(host.steps.back(), c.lastStep);
    }
}

TEST_F(StartupTest, NonAdministratorNeverReadsTheDescriptor) {
    host.admin = false;
    // Two problems are set up at once. Reading the descriptor first would bring up the descriptor
    // error, so the administrator text proves that the rights are checked earlier.
    resources.Remove(u"XML", 106);
    EXPECT_EQ(RunInstaller(platform, host), -1);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], kNotAdminText);
    // Nothing of the product touched the machine.
    EXPECT_TRUE(registry.calls.empty());
}

// Brand, blank and product name are joined without looking at whether the brand is empty.
TEST_F(StartupTest, EmptyBrandGivesATitleWithALeadingBlank) {
    QyxDownMgr mgr(platform);
    mgr.productName = u"Sample Tool";
    EXPECT_EQ(WindowTitle(mgr), u" Sample Tool");
}
