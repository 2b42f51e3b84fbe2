// Setup launch: the command line, the target folder, the signature and publisher gate,
// the handle held during the run, and what success and failure leave behind.
#include "install/setup_launcher.h"

#include <gtest/gtest.h>

#include "config/machine_facts.h"
#include "config/usage_record.h"
#include "install_fakes.h"
#include "platform/platform.h"
#include "support/fakes/fake_registry.h"
#include "support/fakes/fake_shell.h"
#include "support/fakes/fake_system_info.h"
#include "tasks/product_manager.h"

namespace qyx {
namespace {

// Exercises the whole way from a product id to a finished setup run. The launcher gets the file
// name through a callback, joins it to the data folder, verifies the file, builds the command line
// and starts it through the process port. Fakes answer each step and log it, so a test can see how
// far a launch got and whether the file was deleted. Paths are put together with the platform's
// separator, so the expected texts hold wherever the tests are built. The later tests cover the
// calls that start the product and open the install page.
const std::u16string kSep(1, kPathSeparator);

// The member order matters: mgr is built from platform and usage, and launcher from mgr, so each
// must be declared after what it uses. The ports are plugged into platform only in the constructor
// body, after both objects exist.
class SetupLauncherTest : public ::testing::Test {
  protected:
    SetupLauncherTest() : mgr(platform, usage), launcher(mgr) {
        platform.registry = &registry;
        platform.shell = &shell;
        platform.system = &system;
        platform.processes = &processes;
        platform.trust = &trust;
        platform.links = &links;
        registry.defaultView32 = false;  // one local-machine store is enough here
        system.tempPath = u"T:" + kSep;
        mgr.dataFolder = u"D:" + kSep;
        mgr.installPath = u"P:" + kSep;
        mgr.productBrand = u"Brandname";
        mgr.productName = u"Sample Tool";
        mgr.productExe = u"SampleTool.exe";
        mgr.productId = 1234;
        mgr.joinUserExperience = 1;
        // An id without an entry gives an empty name, which the launcher takes as nothing
        // downloaded.
        launcher.SetTaskFileNameSource([this](int32_t id) {
            auto it = fileNames.find(id);
            return it == fileNames.end() ? std::u16string() : it->second;
        });
        // An empty setting accepts any trusted signer, so only tests that set a publisher exercise
        // that gate.
        launcher.SetExpectedPublisher(u"");
    }

    // A downloaded, validly signed setup for `id`.
    std::u16string Downloaded(int32_t id, std::u16string name = u"setup.exe") {
        fileNames[id] = name;
        const std::u16string path = mgr.dataFolder + name;
        // The path goes into both fakes: links must have it to be deletable, and trust must have
        // it to be opened and verified.
        links.files.insert(path);
        trust.files[path] = {TrustVerdict::kTrusted, {u"C=DE, CN=Maker", u"Maker", kKey}};
        return path;
    }

    static constexpr const char* kKey =
        "bc96b44efefd3e26274986a7b66b0e7cc970e6b43c3a6ec34a37132829ec89bb";

    FakeRegistry registry;
    FakeShell shell;
    FakeSystemInfo system;
    FakeProcesses processes;
    FakeTrust trust;
    FakeLinks links;
    Platform platform;
    UsageRecord usage;
    QyxDownMgr mgr;
    SetupLauncher launcher;
    std::map<int32_t, std::u16string> fileNames;
};

// The folder appears twice, after /installpath: and in /DIR, and the language code is passed on as
// given.
TEST(SetupCommandLine, IsTheSixPartsInOrderWithTheCodeUnchanged) {
    struct Case {
        std::u16string code;
        std::u16string expected;
    } cases[] = {
        {u"DEU",
         uR"(/VERYSILENT /LANG=DEU /NOPAGE /installpath: "C:\Program Files\Brandname\Sample Tool\" /DIR="C:\Program Files\Brandname\Sample Tool\" /LOG="C:\Temp\QYX-Sample Tool.log")"},
        {u"ENG",
         uR"(/VERYSILENT /LANG=ENG /NOPAGE /installpath: "C:\Program Files\Brandname\Sample Tool\" /DIR="C:\Program Files\Brandname\Sample Tool\" /LOG="C:\Temp\QYX-Sample Tool.log")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildSetupCommandLine(c.code, uR"(C:\Program Files\Brandname\Sample Tool\)",
                                        uR"(C:\Temp\QYX-Sample Tool.log)"),
                  c.expected);
    }
}

TEST(SetupCommandLine, ThatWouldNotFitIsRefusedNotTruncated) {
    // The fixed part is 70 units with empty texts; the buffer holds 8191 plus the NUL.
    const size_t fixed = BuildSetupCommandLine(u"", u"", u"")->size();
    // With 70 fixed units and a limit of 8191, the log path may have 8121 units. One more must
    // give no command line at all, since a cut one could lose its closing quote or part of a path.
    const std::u16string fits(kCommandLineChars - 1 - fixed, u'x');
    EXPECT_EQ(BuildSetupCommandLine(u"", u"", fits)->size(), kCommandLineChars - 1);
    EXPECT_FALSE(BuildSetupCommandLine(u"", u"", fits + u"x"));
}

TEST(SetupCommandLine, AQuoteInAPathIsRefused) {
    // A folder from the settings file must not end its quoted text and add switches.
    struct Case {
        // The first row has the quote in the folder and the second in the log path, so both texts
        // must be checked.
        std::u16string folder, log;
    } cases[] = {
        {uR"(C:\x" /LOG="C:\Windows\evil)", uR"(C:\Temp\QYX-Sample Tool.log)"},
        {uR"(C:\Program Files\Brandname\Sample Tool\)", uR"(C:\Temp" /SP- ".log)"},
    };
    for (const auto& c : cases) EXPECT_FALSE(BuildSetupCommandLine(u"ENG", c.folder, c.log));
}

// A main product counts only if it has both an id and a name. Then another product's setup goes to
// the main product's registered folder, while the main product's own setup goes under the install
// path with its own name. If the main product is not registered, the folder is empty and only the
// closing separator remains.
TEST_F(SetupLauncherTest, TargetFolderFollowsTheMainProductRules) {
    struct Case {
        const char* what;
        int32_t mainId;
        std::u16string mainName;
        std::u16string mark;  // the main product's registered folder, empty for none
        int32_t launched;
        std::u16string expected;
    } cases[] = {
        {"own product", 0, u"", u"", 1234,
         u"P:" + kSep + u"Brandname" + kSep + u"Sample Tool" + kSep},
        {"registered main", 77, u"Main Tool", u"M:" + kSep + u"Main", 1234,
         u"M:" + kSep + u"Main" + kSep},
        {"unregistered main", 77, u"Main Tool", u"", 1234, kSep},
        {"main id without name", 77, u"", u"", 1234,
         u"P:" + kSep + u"Brandname" + kSep + u"Sample Tool" + kSep},
        {"main product's own setup", 77, u"Main Tool", u"M:" + kSep + u"Main", 77,
         u"P:" + kSep + u"Brandname" + kSep + u"Main Tool" + kSep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder registered by the previous row would otherwise still be found.
        registry.keys.clear();
        mgr.mainProduct.id = c.mainId;
        mgr.mainProduct.name = c.mainName;
        if (!c.mark.empty()) {
            // The value name must keep this spelling, because it is the name under which the
            // launcher finds the folder.
            registry.PutString(Hive::CurrentUser, false,
                               u"Software\\Pelmarch\\" + c.mainName + u"\\", u"Intstall", c.mark);
        }
        // The registered folder is stored without a closing separator, and the result must end in
        // one.
        EXPECT_EQ(launcher.TargetFolder(c.launched), c.expected);
    }
}

TEST_F(SetupLauncherTest, SuccessRunsTheSignedFileAndWritesTheRecords) {
    const std::u16string path = Downloaded(1234);
    mgr.mainProduct = {.id = 77, .name = u"Main Tool"};
    // The product's key exists before the launch, as if the setup had already registered itself.
    registry.PutKey(Hive::LocalMachine, false, u"Software\\Pelmarch\\1234");
    registry.PutString(Hive::CurrentUser, false, u"Software\\Pelmarch\\Main Tool", u"Intstall",
                       u"M:" + kSep + u"Main");
    // Starts at -1, so a hook that never ran cannot pass for a count of 0 or 1.
    int handlesDuringRun = -1;
    // Counts the open handles while the setup is running; after the launch it would be too late to
    // see whether the file was held.
    processes.whileRunning = [&] { handlesDuringRun = trust.openHandles; };

    EXPECT_EQ(launcher.launchInstaller(u"DEU", 1234), 0);

    ASSERT_EQ(processes.shellRuns.size(), 1u);
    EXPECT_EQ(processes.shellRuns[0].file, path);
    // On Windows, runas asks for the setup to be started with raised rights.
    EXPECT_EQ(processes.shellRuns[0].verb, u"runas");
    EXPECT_TRUE(processes.shellRuns[0].parameters.starts_with(u"/VERYSILENT /LANG=DEU /NOPAGE"));
    // The log name uses the product's own name, also with a main product.
    EXPECT_TRUE(processes.shellRuns[0].parameters.ends_with(u"/LOG=\"T:" + kSep +
                                                            u"QYX-Sample Tool.log\""));
    EXPECT_EQ(handlesDuringRun, 1) << "the verified handle is held while the setup runs";
    // The handle is let go once the run is over.
    EXPECT_EQ(trust.openHandles, 0);
    EXPECT_TRUE(links.removed.empty()) << "success keeps the file";
    auto join =
        registry.Get(Hive::LocalMachine, false, u"Software\\Pelmarch\\1234", u"JoinUserExperience");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->data, std::string("\x01\0\0\0", 4));
    // The id of the product being installed is recorded under the main product's key, for the
    // current user.
    auto startup =
        registry.Get(Hive::CurrentUser, false, u"Software\\Pelmarch\\Main Tool", u"startup");
    ASSERT_TRUE(startup);
    // 1234 is 0x04D2, stored low byte first as D2 04 00 00.
    EXPECT_EQ(startup->data, std::string("\xD2\x04\0\0", 4));  // productId 1234
}

TEST_F(SetupLauncherTest, OnXpTheVerbIsOpen) {
    Downloaded(1234);
    // Version 5.1 is Windows XP; the success test gets runas under the fake's own version.
    system.version = OsVersion{5, 1, 2600};
    launcher.launchInstaller(u"ENG", 1234);
    ASSERT_EQ(processes.shellRuns.size(), 1u);
    EXPECT_EQ(processes.shellRuns[0].verb, u"open");
}

TEST_F(SetupLauncherTest, FailuresReturnTheirCodeAndDeleteTheFile) {
    // The last three rows script an exit code of 0 but expect -1, so a launch that ignored the
    // verdict or the publisher would be noticed. A setup that did start passes its own exit code
    // through, as with 1602.
    struct Case {
        const char* what;
        TrustVerdict verdict;
        std::u16string publisher;
        int32_t exitCode;
        bool started;
        int expected;
    } cases[] = {
        {"setup exits with 1", TrustVerdict::kTrusted, u"", 1, true, 1},
        {"setup exits with 1602", TrustVerdict::kTrusted, u"", 1602, true, 1602},
        {"not trusted", TrustVerdict::kNotTrusted, u"", 0, false, -1},
        {"another publisher", TrustVerdict::kTrusted, u"CN=Somebody Else", 0, false, -1},
        {"another key", TrustVerdict::kTrusted,
         u"sha256:0000000000000000000000000000000000000000000000000000000000000000", 0, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        processes.shellRuns.clear();
        links.removed.clear();
        registry.keys.clear();
        // With the key in place, a missing JoinUserExperience below means that it was not written,
        // not that there was nowhere to write it.
        registry.PutKey(Hive::LocalMachine, false, u"Software\\Pelmarch\\1234");
        const std::u16string path = Downloaded(1234);
        // Must come after Downloaded, which enters the file as trusted each time.
        trust.files[path].verdict = c.verdict;
        launcher.SetExpectedPublisher(c.publisher);
        processes.exitCode = c.exitCode;

        EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), c.expected);
        EXPECT_EQ(processes.shellRuns.size(), c.started ? 1u : 0u);
        // The file is deleted both after a failed run and after a refusal before the run.
        EXPECT_EQ(links.removed, std::vector<std::u16string>{path});
        EXPECT_FALSE(registry.Get(Hive::LocalMachine, false, u"Software\\Pelmarch\\1234",
                                  u"JoinUserExperience"));
        // The handle must be released on the refusal paths too.
        EXPECT_EQ(trust.openHandles, 0);
    }
}

TEST_F(SetupLauncherTest, TheExpectedPublisherAdmitsItsSigner) {
    // The same signer is named in three ways: by common name, by subject in other letter case, and
    // by key digest in capitals.
    for (std::u16string publisher :
         {u"Maker", u"c=de, cn=maker",
          u"sha256:BC96B44EFEFD3E26274986A7B66B0E7CC970E6B43C3A6EC34A37132829EC89BB"}) {
        processes.shellRuns.clear();
        Downloaded(1234);
        launcher.SetExpectedPublisher(publisher);
        EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), 0);
        EXPECT_EQ(processes.shellRuns.size(), 1u);
    }
}

TEST_F(SetupLauncherTest, NothingKnownOrUnopenableOrTooLong) {
    // No file name for the id: nothing is touched.
    EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), -1);
    // Without a name there is no path, so neither the signature check nor a deletion may be tried.
    EXPECT_TRUE(trust.asked.empty());
    EXPECT_TRUE(links.removed.empty());

    // A file that cannot be opened is a failed run.
    fileNames[1234] = u"gone.exe";
    // The name is known but the trust fake has no such path, so verification returns no file
    // handle.
    EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), -1);
    EXPECT_TRUE(processes.shellRuns.empty());
    // Deletion is tried even though the file could not be opened.
    EXPECT_EQ(links.removed, std::vector<std::u16string>{mgr.dataFolder + u"gone.exe"});

    // A setup path that would not fit 260 units is refused before anything is opened.
    links.removed.clear();
    trust.asked.clear();
    // The folder and the name together make exactly kSetupPathChars units, one too many because
    // the terminator needs a place.
    fileNames[1234] = std::u16string(kSetupPathChars - mgr.dataFolder.size(), u'a');
    EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), -1);
    // The length is checked before the signature, so the trust port is never asked.
    EXPECT_TRUE(trust.asked.empty());
    fileNames[1234].pop_back();  // exactly 259 units fit
    EXPECT_EQ(launcher.SetupPath(1234)->size(), kSetupPathChars - 1);

    // A command line over 8191 units: refused and the file removed.
    links.removed.clear();
    const std::u16string path = Downloaded(1234);
    // The folder stands twice in the command line, so 5000 units become more than 10000 and pass
    // the limit of 8191. The setup path does not contain it and stays valid.
    mgr.installPath = std::u16string(5000, u'p');
    EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), -1);
    EXPECT_TRUE(processes.shellRuns.empty());
    // Here the setup itself was good, but a launch that cannot be made still removes the file.
    EXPECT_EQ(links.removed, std::vector<std::u16string>{path});
}

TEST_F(SetupLauncherTest, SoftBoundSetupGetsDashSAndWritesNothing) {
    // The key is there, so the check for JoinUserExperience shows that this kind of launch does
    // not write it.
    registry.PutKey(Hive::LocalMachine, false, u"Software\\Pelmarch\\555");
    const std::u16string path = Downloaded(555, u"companion.exe");
    EXPECT_EQ(launcher.launchSoftBoundInstaller(555), 0);
    ASSERT_EQ(processes.shellRuns.size(), 1u);
    // These setups get this one switch, with no folder, language or log.
    EXPECT_EQ(processes.shellRuns[0].parameters, u"-s");
    EXPECT_TRUE(links.removed.empty());
    EXPECT_FALSE(
        registry.Get(Hive::LocalMachine, false, u"Software\\Pelmarch\\555", u"JoinUserExperience"));

    // The first run succeeded and kept the file, so the same setup can be started again, this time
    // to fail.
    processes.exitCode = 3;
    EXPECT_EQ(launcher.launchSoftBoundInstaller(555), 3);
    EXPECT_EQ(links.removed, std::vector<std::u16string>{path});
    // No file name is known for 556, so the answer is -1 without a run.
    EXPECT_EQ(launcher.launchSoftBoundInstaller(556), -1);
}

TEST_F(SetupLauncherTest, DeleteDownloadedSetupIgnoresWhatIsNotThere) {
    // No name is known yet, so there is no path to delete and no call is logged.
    launcher.deleteDownloadedSetup(1234);
    EXPECT_TRUE(links.removed.empty());
    const std::u16string path = Downloaded(1234);
    launcher.deleteDownloadedSetup(1234);
    launcher.deleteDownloadedSetup(1234);  // already gone: harmless
    // The name stays known after the first deletion, so the second call asks for the same path
    // again. The fake logs both, and the second one finds nothing.
    EXPECT_EQ(links.removed, (std::vector<std::u16string>{path, path}));
    EXPECT_FALSE(links.files.count(path));
}

TEST_F(SetupLauncherTest, RunProductPrefersTheMainProductsRegisteredExecutable) {
    // The Windows shell reports success with a value above 32, so 42 counts as started, while 2
    // below is an error code.
    processes.openResult = 42;
    EXPECT_TRUE(launcher.runProduct());
    ASSERT_EQ(processes.opened.size(), 1u);
    EXPECT_EQ(processes.opened[0].verb, u"");
    // Install path, brand, product name and executable are joined when there is no main product.
    EXPECT_EQ(processes.opened[0].file,
              u"P:" + kSep + u"Brandname" + kSep + u"Sample Tool" + kSep + u"SampleTool.exe");
    // The shell's code goes into the usage record as it is, on failure as well as on success.
    EXPECT_EQ(usage.prodstartcode, 42);
    EXPECT_GT(usage.prodstarttime, 0);

    mgr.mainProduct = {.id = 77, .name = u"Main Tool"};
    EXPECT_TRUE(launcher.runProduct());  // not registered: the product's own path
    EXPECT_EQ(processes.opened[1].file, processes.opened[0].file);
    // Once this value exists it replaces the whole path, file name included; nothing is added to
    // it.
    registry.PutString(Hive::LocalMachine, false, u"Software\\Pelmarch\\Main Tool\\",
                       u"InstallName", u"M:" + kSep + u"Main.exe");
    processes.openResult = 2;  // file not found
    EXPECT_FALSE(launcher.runProduct());
    EXPECT_EQ(processes.opened[2].file, u"M:" + kSep + u"Main.exe");
    EXPECT_EQ(usage.prodstartcode, 2);
}

// A missing address gives -1 whether or not only recording was asked for. With an address,
// recording alone stores 0 and returns false, because no page was opened; otherwise the shell's
// code is stored and decides the answer.
TEST_F(SetupLauncherTest, OpenInstallPageRecordsItsCode) {
    struct Case {
        const char* what;
        std::u16string url;
        bool recordOnly;
        intptr_t shellResult;
        bool expected;
        int32_t code;
        size_t opened;
    } cases[] = {
        {"no address", u"", false, 42, false, -1, 0},
        {"no address, record only", u"", true, 42, false, -1, 0},
        {"record only", u"http://127.0.0.1/i", true, 42, false, 0, 0},
        {"opened", u"http://127.0.0.1/i", false, 42, true, 42, 1},
        {"shell failed", u"http://127.0.0.1/i", false, 5, false, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        processes.opened.clear();
        // Set back to 0 so that the check below sees a time written by this case and not by an
        // earlier one.
        usage.installpageopentime = 0;
        mgr.installUrl = c.url;
        processes.openResult = c.shellResult;
        EXPECT_EQ(launcher.openInstallPage(c.recordOnly), c.expected);
        EXPECT_EQ(usage.installpageopencode, c.code);
        // The time is recorded even when nothing is opened.
        EXPECT_GT(usage.installpageopentime, 0);
        // Stops the test if the count is wrong, so the first entry read below exists.
        ASSERT_EQ(processes.opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(processes.opened[0].verb, u"Open");
            EXPECT_EQ(processes.opened[0].file, c.url);
        }
    }
}

}  // namespace
}  // namespace qyx
