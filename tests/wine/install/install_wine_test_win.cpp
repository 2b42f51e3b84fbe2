// Installation under Wine with the real adapters: signed sample setups run (or are
// refused) through launchInstaller, the resume shortcut is made and removed on the
// desktop, and the .NET check runs a checker double within its time limit.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "base/text.h"
#include "config/machine_facts.h"
#include "config/usage_record.h"
#include "install/dotnet_check.h"
#include "install/resume_shortcut.h"
#include "install/setup_launcher.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/win32/adapters.h"
#include "signing/test_root.h"
#include "tasks/product_manager.h"

namespace qyx {
namespace {

// A Unix path of the build tree as Wine sees it (drive Z: is the host's root).
std::u16string HostPath(std::string_view unix) {
    std::u16string path = u"Z:";
    // Each byte is widened by itself, so the path must be plain ASCII: "/a/b" becomes "Z:\a\b",
    // while a multi-byte character would fall apart.
    for (char c : unix) path.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return path;
}

std::u16string Signed(std::string_view variant) {
    return HostPath(std::string(QYX_SIGNED_DIR) + "/" + std::string(variant) + ".exe");
}

// Holds for folders as well as files. A failed query of any kind counts as "not there".
bool Exists(const std::u16string& path) {
    return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened reads as an empty string, so a caller sees a failed comparison and
// not an error. Binary mode keeps the "\r\n" pairs that LogLine looks for.
std::string ReadAll(const std::u16string& path) {
    std::ifstream in(reinterpret_cast<const wchar_t*>(path.c_str()), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::u16string& path, std::string_view text) {
    std::ofstream out(reinterpret_cast<const wchar_t*>(path.c_str()), std::ios::binary);
    out << text;
}

void RemoveTree(const std::u16string& folder) {
    std::u16string from = folder;
    // SHFileOperationW takes a list of names that ends with an empty one. This added null and the
    // string's own terminator form that double null; with one alone the shell would read on past
    // the name.
    from.push_back(u'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = W(from);
    // No dialog may open, since nobody is there to answer it. The result is dropped because on a
    // first run there is no folder to delete.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

// Gives the text between the first "key=" and the end of its line. For "Dir=C:\x\r\n" and the key
// "Dir", the value starts at 4, the line ends at 8, and four characters are taken. "<missing>"
// keeps an absent key apart from an empty value. In a last line without "\r\n", end is npos and
// substr takes the rest.
std::u16string LogLine(const std::string& log, std::string_view key) {
    const std::string start = std::string(key) + "=";
    size_t at = log.find(start);
    if (at == std::string::npos) return u"<missing>";
    at += start.size();
    const size_t end = log.find("\r\n", at);
    return FromAscii(log.substr(at, end - at));
}

class InstallWineTest : public ::testing::Test {
  protected:
    // Runs once before the first test of a suite, not before each test. DotNetWineTest inherits
    // it, so it runs again for that suite.
    static void SetUpTestSuite() {
        // Trusted in this prefix only; the prefix hook does the same for a fresh prefix.
        ASSERT_TRUE(testing::TrustTestRoot(HostPath(std::string(QYX_SIGNED_DIR) + "/root.der")));
    }

    InstallWineTest()
        : registry(MakeWin32Registry()),
          shell(MakeWin32Shell()),
          system(MakeWin32SystemInfo()),
          processes(MakeWin32Processes()),
          trust(MakeWin32Trust()),
          links(MakeWin32Links()),
          mgr(Platformed(), usage),
          launcher(mgr) {}

    // Called from the initializer of mgr, when the adapters and platform are already constructed.
    // It lends plain pointers, the unique_ptr members stay the owners, and it returns the
    // fixture's own object, not a copy.
    Platform& Platformed() {
        platform.registry = registry.get();
        platform.shell = shell.get();
        platform.system = system.get();
        platform.processes = processes.get();
        platform.trust = trust.get();
        platform.links = links.get();
        return platform;
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the test's name, so tests do not see each other's files. Emptying it
        // first removes what an earlier run of the same test left.
        work = u"C:\\qyx-install-test\\" + FromAscii(info->name());
        RemoveTree(work);
        // This call also creates the missing parent folders, so work itself needs no call of its
        // own.
        SHCreateDirectoryExW(nullptr, W(work + u"\\data"), nullptr);
        // The closing backslash matters: Download and Checker append a bare file name to this
        // folder.
        mgr.dataFolder = work + u"\\data\\";
        mgr.installPath = work + u"\\Program Files\\";
        mgr.productBrand = u"Brandname";
        mgr.productName = u"Sample Tool";
        mgr.productExe = u"SampleTool.exe";
        mgr.productId = 1234;
        mgr.joinUserExperience = 1;
        // An empty publisher sets no demand on who signed the file; the "other" variant is
        // accepted this way in the publisher test.
        launcher.SetExpectedPublisher(u"");
        // The map is searched at the time of each call, so Download can register files after this
        // point. An id without a download gives an empty name.
        launcher.SetTaskFileNameSource([this](int32_t id) {
            auto it = fileNames.find(id);
            return it == fileNames.end() ? std::u16string() : it->second;
        });
        // For a 32-bit process on 64-bit Windows the machine's Software keys live in a separate
        // view, which has to be named. The current user's Software keys are shared by both views,
        // hence the plain false for them below.
        const bool view32 = IsWow64(platform);
        // Only this test's keys: other Wine tests share the prefix and may run alongside.
        for (const char16_t* key : {u"Software\\Pelmarch\\1234", u"Software\\Pelmarch\\Sample Tool",
                                    u"Software\\Pelmarch\\Main Tool"}) {
            registry->DeleteTree(Hive::LocalMachine, key, view32);
            registry->DeleteTree(Hive::CurrentUser, key, false);
        }
        log = launcher.LogPath();
        // The tests take the presence of this log as proof that a setup ran, so one from an
        // earlier run has to go.
        DeleteFileW(W(log));
    }

    // Places a variant of the sample setup as the download of `id`, with its settings.
    std::u16string Download(std::string_view variant, int32_t id, std::string_view cfg) {
        // "signed" becomes "signed-setup.exe", with its settings beside it in
        // "signed-setup.exe.cfg". A second download of the same variant overwrites both files.
        const std::u16string name = FromAscii(variant) + u"-setup.exe";
        const std::u16string path = mgr.dataFolder + name;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(CopyFileW(W(Signed(variant)), W(path), FALSE)) << ToAscii(Signed(variant));
        WriteAll(path + u".cfg", cfg);
        fileNames[id] = name;
        return path;
    }

    // Empty both when the key cannot be opened and when the value cannot be read. Machine keys are
    // read in the same view that SetUp clears.
    std::optional<uint32_t> Dword(Hive hive, std::u16string_view path, std::u16string_view name) {
        const bool view32 = hive == Hive::LocalMachine && IsWow64(platform);
        auto key = registry->Open(hive, path, reg_access::kRead, view32);
        return key ? key->ReadDword(name) : std::nullopt;
    }

    // The order of these members counts. The adapters come before platform, and platform before
    // mgr and launcher, so the pointers exist when mgr is constructed. Destruction runs the other
    // way round, so they stay valid until launcher and mgr are gone.
    std::unique_ptr<Registry> registry;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SystemInfo> system;
    std::unique_ptr<Processes> processes;
    std::unique_ptr<Trust> trust;
    std::unique_ptr<Links> links;
    Platform platform;
    UsageRecord usage;
    QyxDownMgr mgr;
    SetupLauncher launcher;
    std::map<int32_t, std::u16string> fileNames;
    std::u16string work;
    std::u16string log;
};

TEST_F(InstallWineTest, SignedSetupRunsWithTheExactCommandLineAndSuccessWritesTheRecords) {
    // With a registered main product the setup installs into the main product's folder
    // and the main product gets the start-up flag.
    mgr.mainProduct.id = 4321;
    mgr.mainProduct.name = u"Main Tool";
    auto mainKey = registry->Create(Hive::CurrentUser, u"Software\\Pelmarch\\Main Tool\\",
                                    reg_access::kAllAccess, false);
    // The folder is stored without a closing backslash, while the checks below expect it with one:
    // "...\Main" has to arrive as "...\Main\".
    ASSERT_TRUE(mainKey && mainKey->WriteString(u"Intstall", work + u"\\Main"));
    const std::u16string setup =
        Download("signed", 1234, "exit=0\nproduct=Sample Tool\npid=1234\n");

    ASSERT_EQ(launcher.launchInstaller(u"DEU", 1234), 0);

    const std::string text = ReadAll(log);
    const std::u16string folder = work + u"\\Main\\";
    // The line is compared as a whole, so the order of the switches, the quotes and the blank
    // after "/installpath:" all count. The same folder has to appear in both folder switches.
    EXPECT_EQ(LogLine(text, "Parameters"), u"/VERYSILENT /LANG=DEU /NOPAGE /installpath: \"" +
                                               folder + u"\" /DIR=\"" + folder + u"\" /LOG=\"" +
                                               log + u"\"");
    EXPECT_TRUE(Exists(setup)) << "success keeps the setup file";
    EXPECT_TRUE(Exists(folder + u"SampleTool.exe"));
    // The first value is the joinUserExperience that SetUp put into mgr. The second is the id of
    // the installed product, 1234, stored under the main product's key, and not the main product's
    // own 4321.
    EXPECT_EQ(Dword(Hive::LocalMachine, u"Software\\Pelmarch\\1234", u"JoinUserExperience"), 1u);
    EXPECT_EQ(Dword(Hive::CurrentUser, u"Software\\Pelmarch\\Main Tool", u"startup"), 1234u);
}

TEST_F(InstallWineTest, InstalledProductRunsAndAFailedSetupLosesItsFile) {
    Download("signed", 1234, "exit=0\n");
    ASSERT_EQ(launcher.launchInstaller(u"ENG", 1234), 0);
    // Without a main product the folder is built from installPath, brand and name, giving
    // "...\Program Files\Brandname\Sample Tool\".
    const std::u16string folder = mgr.installPath + u"Brandname\\Sample Tool\\";
    EXPECT_EQ(LogLine(ReadAll(log), "Dir"), folder);
    EXPECT_EQ(GetInstallName(platform, u"Sample Tool"), folder + u"SampleTool.exe");
    EXPECT_TRUE(launcher.runProduct());
    // Follows the convention of ShellExecute, where values up to 32 are errors and larger ones
    // mean success.
    EXPECT_GT(usage.prodstartcode, 32);

    const std::u16string setup = Download("signed", 1234, "exit=1\n");
    // The setup's own exit code comes back unchanged, which keeps a setup that ran and failed (1)
    // apart from a file that was refused (-1).
    EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), 1);
    EXPECT_FALSE(Exists(setup)) << "a failed setup run deletes the file for a new download";
    EXPECT_EQ(LogLine(ReadAll(log), "ExitCode"), u"1");
}

TEST_F(InstallWineTest, FilesThatAreNotTrustedOrFromAnotherPublisherNeverRun) {
    std::string key = ReadAll(HostPath(std::string(QYX_SIGNED_DIR) + "/publisher.sha256"));
    key = Trim(std::string_view(key));
    // A SHA-256 value is 32 bytes, so 64 hex digits. The length is checked after trimming, as a
    // line end left in the key would make the accepted cases fail.
    ASSERT_EQ(key.size(), 64u);
    // publisher is either "sha256:" with a key, a publisher's name, or empty for no demand.
    // expected is what launchInstaller returns: -1 for a refusal, 0 for a setup that ran and
    // succeeded.
    struct Case {
        const char* variant;
        std::u16string publisher;
        int expected;
    } cases[] = {
        {"unsigned", u"", -1},
        {"tampered", u"", -1},   // one byte changed after signing: the digest differs
        {"untrusted", u"", -1},  // signed under a root this prefix does not trust
        {"other", u"sha256:" + FromAscii(key), -1},
        {"other", u"Qyx Test Publisher", -1},
        // The same file passes without the setting, and the publisher passes with it.
        {"other", u"", 0},
        {"signed", u"sha256:" + FromAscii(key), 0},
        {"signed", u"Qyx Test Publisher", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " / " + ToAscii(c.publisher));
        // From the first accepted case on there is a log. Left in place, it would hide a later
        // setup that never started.
        DeleteFileW(W(log));
        launcher.SetExpectedPublisher(c.publisher);
        const std::u16string setup = Download(c.variant, 1234, "exit=0\n");
        EXPECT_EQ(launcher.launchInstaller(u"ENG", 1234), c.expected);
        EXPECT_EQ(Exists(log), c.expected == 0) << "the setup ran only when it was accepted";
        // A refused file is deleted just like one whose setup failed, so both the log and the
        // download exist only for the accepted cases.
        EXPECT_EQ(Exists(setup), c.expected == 0);
    }
}

TEST_F(InstallWineTest, ResumeShortcutOnTheDesktop) {
    auto desktop = links->DesktopFolder();
    ASSERT_TRUE(desktop);
    const std::u16string lnk = *desktop + u"\\QyxSetup.exe.lnk";
    // A shortcut from an earlier run would make the check after createResumeShortcut pass without
    // a new one.
    DeleteFileW(W(lnk));

    ASSERT_TRUE(createResumeShortcut(*links, u"QyxSetup.exe", work));
    ASSERT_TRUE(Exists(lnk));
    {
        // The link is read back through the shell's own objects, so the test checks what was saved
        // and not what the adapter was asked to save. COM is set up for this block alone.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        IShellLinkW* link = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, reinterpret_cast<void**>(&link))));
        IPersistFile* file = nullptr;
        ASSERT_TRUE(
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        EXPECT_TRUE(SUCCEEDED(file->Load(W(lnk), STGM_READ)));
        wchar_t target[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetWorkingDirectory(folder, MAX_PATH);
        EXPECT_EQ(FromW(target), work + u"\\QyxSetup.exe");
        EXPECT_EQ(FromW(folder), work);
        // Both interfaces have to be released before CoUninitialize, since COM objects must not be
        // used once COM is closed on the thread.
        file->Release();
        link->Release();
        CoUninitialize();
    }

    // Creation takes the file name and its folder separately, removal takes the full path. Both
    // have to arrive at the same "QyxSetup.exe.lnk".
    EXPECT_TRUE(deleteResumeShortcut(*links, work + u"\\QyxSetup.exe"));
    EXPECT_FALSE(Exists(lnk));
    // Nothing left to remove: the shell reports it, and nothing else happens.
    EXPECT_FALSE(deleteResumeShortcut(*links, work + u"\\QyxSetup.exe"));
    EXPECT_FALSE(Exists(lnk));
}

class DotNetWineTest : public InstallWineTest {
  protected:
    static constexpr std::u16string_view kNet = u"SOFTWARE\\Microsoft\\.NETFramework";

    void SetUp() override {
        InstallWineTest::SetUp();
        // With the policy tree gone, each test starts without a registered framework; those that
        // need one call PolicyKeys.
        registry->DeleteTree(Hive::LocalMachine, std::u16string(kNet) + u"\\policy", false);
        auto key = registry->Create(Hive::LocalMachine, kNet, reg_access::kAllAccess, false);
        ASSERT_TRUE(key);
        // The tests start with the value absent, so that its later absence shows it was taken away
        // again. The result is ignored because there may be nothing to delete.
        key->DeleteValue(u"NoGuiFromShim");
        key->WriteString(u"InstallRoot", u"C:\\windows\\Microsoft.NET\\Framework\\");
    }

    void PolicyKeys() {
        ASSERT_TRUE(registry->Create(Hive::LocalMachine,
                                     std::u16string(kNet) + u"\\policy\\v2.0.50727",
                                     reg_access::kAllAccess, false));
    }

    // The copy's name picks its behaviour: "exit0.exe" ends at once, "hang.exe" sleeps. The double
    // searches its full path for a lower-case "hang", and that path contains the test's name, so a
    // test called "...Exchanged" would make every checker in it hang.
    std::u16string Checker(std::u16string_view name) {
        const std::u16string path = mgr.dataFolder + std::u16string(name);
        EXPECT_TRUE(CopyFileW(W(HostPath(QYX_CHECKER_DOUBLE)), W(path), FALSE));
        return path;
    }

    std::optional<uint32_t> NoGui() { return Dword(Hive::LocalMachine, kNet, u"NoGuiFromShim"); }

    static bool Running(std::u16string_view exeName) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the structure's size is filled in first.
        entry.dwSize = sizeof(entry);
        bool found = false;
        // Compares the bare file name without regard to case and stops at the first match. Any
        // process of that name counts, wherever it was started from.
        for (BOOL ok = Process32FirstW(snap, &entry); ok && !found;
             ok = Process32NextW(snap, &entry))
            found = AsciiLower(FromW(entry.szExeFile)) == AsciiLower(exeName);
        CloseHandle(snap);
        return found;
    }
};

TEST_F(DotNetWineTest, WithoutPolicyKeysNothingRuns) {
    const std::u16string checker = Checker(u"exit0.exe");
    EXPECT_FALSE(hasDotNet20Registry(platform));
    EXPECT_FALSE(checkDotNetFramework(platform, checker));
    // The double writes this file before it does anything lasting, so its absence shows that it
    // was never started.
    EXPECT_FALSE(Exists(checker + u".ran"));
}

TEST_F(DotNetWineTest, ACheckerThatExitsWithZeroMeansPresent) {
    PolicyKeys();
    const std::u16string checker = Checker(u"exit0.exe");
    EXPECT_TRUE(checkDotNetFramework(platform, checker));
    // The double prints the value as a signed 32-bit number, so an absent one would have left "-1"
    // here.
    EXPECT_EQ(ReadAll(checker + u".ran"), "1") << "NoGuiFromShim is 1 while the checker runs";
    EXPECT_FALSE(NoGui()) << "an absent value is removed again";

    auto key = registry->Open(Hive::LocalMachine, kNet, reg_access::kAllAccess, false);
    ASSERT_TRUE(key && key->WriteDword(u"NoGuiFromShim", 1));
    EXPECT_TRUE(checkDotNetFramework(platform, checker));
    EXPECT_EQ(NoGui(), 1u) << "an existing 1 stays";
}

TEST_F(DotNetWineTest, ACheckerInAFolderWithABlankIsTheOneThatRuns) {
    // Unquoted, CreateProcess would first try "<work>\bin.exe" for "<work>\bin dir\...".
    PolicyKeys();
    SHCreateDirectoryExW(nullptr, W(work + u"\\bin dir"), nullptr);
    const std::u16string decoy = work + u"\\bin.exe";
    // The decoy is a working copy of the double. If it were started by mistake it would leave its
    // own ".ran" file, which is what the last check looks for.
    ASSERT_TRUE(CopyFileW(W(HostPath(QYX_CHECKER_DOUBLE)), W(decoy), FALSE));
    const std::u16string checker = work + u"\\bin dir\\exit0.exe";
    ASSERT_TRUE(CopyFileW(W(HostPath(QYX_CHECKER_DOUBLE)), W(checker), FALSE));
    EXPECT_TRUE(checkDotNetFramework(platform, checker));
    EXPECT_TRUE(Exists(checker + u".ran"));
    EXPECT_FALSE(Exists(decoy + u".ran")) << "a program at a prefix of the path was started";
}

TEST_F(DotNetWineTest, AHangingCheckerIsEndedAtTheLimit) {
    PolicyKeys();
    const std::u16string checker = Checker(u"hang.exe");
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(checkDotNetFramework(platform, checker));
    const ULONGLONG elapsed = GetTickCount64() - start;
    std::printf("hanging checker answered after %llu ms\n",
                static_cast<unsigned long long>(elapsed));
    // One second less than the limit leaves room for coarse timers. The double itself would sleep
    // for 120 s.
    EXPECT_GE(elapsed, 19000u) << "the checker is allowed its 20 s";
    // The file proves that the checker did start, so the false above comes from the time limit and
    // not from a failed launch.
    EXPECT_TRUE(Exists(checker + u".ran"));
    EXPECT_FALSE(Running(u"hang.exe")) << "the child was ended";
    // The registry value has to be cleared on the timeout path too, not only after a normal exit.
    EXPECT_FALSE(NoGui());
}

}  // namespace
}  // namespace qyx
