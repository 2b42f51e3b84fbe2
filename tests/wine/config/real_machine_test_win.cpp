// Machine facts and registry records through the real Win32 adapters, run as a 32-bit
// program in a 64-bit Wine prefix: WoW64 redirection of the 32-bit view, the program-files
// variables, the client sign's life cycle, the whole-file write of the checker.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "base/text.h"
#include "config/machine_facts.h"
#include "config/whole_file.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/win32/adapters.h"
#include "xml/xml_document.h"

namespace qyx {
namespace {

// We store texts without a terminator; Wine reports such a REG_SZ with one NUL unit
// appended (Windows returns the bytes as stored), so one trailing NUL is accepted here.
::testing::AssertionResult StoredText(const std::string& stored, std::u16string_view text) {
    // For "web" this accepts the 6 bytes of its three UTF-16 units, or 8 bytes with one NUL unit
    // added. Anything else fails, including a second trailing NUL.
    const std::string bytes = RegTextToBytes(text);
    if (stored == bytes || stored == bytes + std::string(2, '\0'))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stored " << stored.size() << " bytes";
}

// Raw look at a value with an explicit view, bypassing the adapter under test.
std::optional<std::pair<DWORD, std::string>> RawQuery(HKEY root, const wchar_t* path,
                                                      const wchar_t* name, REGSAM view) {
    // A missing key, a missing value and a failed read all give nullopt, so a caller cannot tell
    // them apart.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD stored = 0, type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &stored);
    // The first query only asks for the size. The 16 spare bytes leave the second query room to
    // return more than was announced, and give it a real buffer even for an empty value.
    std::string buffer(stored + 16, '\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                              &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // Cut back to the size the first query announced, which drops the spare bytes from the
    // comparison.
    buffer.resize(stored);
    return std::make_pair(type, buffer);
}

// False covers every failure to open the key, not only its absence.
bool RawKeyExists(HKEY root, const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The platform holds plain pointers, while the unique_ptr members own the adapters, so both must
// live as long as the test. Only registry, shell and system are filled in; a test that needs files
// passes the native file system itself.
class RealMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry = MakeWin32Registry();
        shell = MakeWin32Shell();
        system = MakeWin32SystemInfo();
        platform.registry = registry.get();
        platform.shell = shell.get();
        platform.system = system.get();
        CleanBrand();
    }
    void TearDown() override { CleanBrand(); }

    // Runs before and after each test, so records left by an aborted run cannot be mistaken for
    // fresh ones. The results are ignored because the keys are often absent.
    void CleanBrand() {
        registry->DeleteTree(Hive::CurrentUser, u"Software\\QyxWineBrand", false);
        registry->DeleteTree(Hive::LocalMachine, u"Software\\QyxWineBrand", true);
        registry->DeleteTree(Hive::LocalMachine, u"Software\\QyxWineBrand", false);
    }

    std::unique_ptr<Registry> registry;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SystemInfo> system;
    Platform platform;
};

TEST_F(RealMachineTest, RunsUnderWow64WithBothProgramFilesFolders) {
    ASSERT_TRUE(IsWow64(platform));
    // Windows sets this variable only for 32-bit processes on a 64-bit system, so it confirms the
    // WoW64 answer independently.
    EXPECT_TRUE(system->Env(u"PROCESSOR_ARCHITEW6432").has_value());
    auto x86 = system->Env(u"ProgramFiles(x86)");
    ASSERT_TRUE(x86);
    std::u16string f32, f64;
    ASSERT_TRUE(GetProgramFilesFolders(platform, f32, f64));
    // The variable has no trailing backslash, and the function returns the folder with one, ready
    // for a name to be appended.
    EXPECT_EQ(f32, *x86 + u"\\");
    EXPECT_EQ(f32, u"C:\\Program Files (x86)\\");
    EXPECT_EQ(f64, u"C:\\Program Files\\");
}

TEST_F(RealMachineTest, The32BitViewIsRedirectedAndTheDefaultViewIsToo) {
    // The channel record asks for the 32-bit view: it lands under Wow6432Node.
    WriteChannelRecord(platform, u"QyxWineApp", u"web", u"1");
    // One record is looked up three ways: by its plain path in the 32-bit view, under Wow6432Node
    // in the 64-bit view, and by its plain path in the 64-bit view, where it must be absent.
    auto value = RawQuery(HKEY_LOCAL_MACHINE, L"Software\\ZovCX", L"QyxWineApp", KEY_WOW64_32KEY);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->first, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(StoredText(value->second, u"web"));
    EXPECT_TRUE(RawQuery(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\ZovCX", L"QyxWineApp",
                         KEY_WOW64_64KEY));
    EXPECT_FALSE(RawQuery(HKEY_LOCAL_MACHINE, L"Software\\ZovCX", L"QyxWineApp", KEY_WOW64_64KEY));

    // A 32-bit program's default view is the 32-bit one as well.
    registry
        ->Create(Hive::LocalMachine, u"Software\\QyxWineBrand\\Default", reg_access::kWrite, false)
        ->WriteString(u"v", u"x");
    EXPECT_TRUE(
        RawKeyExists(HKEY_LOCAL_MACHINE, L"Software\\QyxWineBrand\\Default", KEY_WOW64_32KEY));
    EXPECT_FALSE(
        RawKeyExists(HKEY_LOCAL_MACHINE, L"Software\\QyxWineBrand\\Default", KEY_WOW64_64KEY));

    // CleanBrand does not reach this key, so the test removes its value by hand. The key itself
    // stays, as it may hold records of other applications.
    auto key = registry->Open(Hive::LocalMachine, u"Software\\ZovCX", reg_access::kAllAccess, true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->DeleteValue(u"QyxWineApp"));
}

TEST_F(RealMachineTest, ClientSignSurvivesASecondStartAndIsRemadeWhenDeleted) {
    // The third group is lower case while the others are upper case, so the pattern must not be
    // simplified to one case. The length is 32 digits, 4 hyphens and 2 braces, 38 in all.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    const std::u16string first = GetClientSign(platform, u"QyxWineBrand");
    ASSERT_EQ(first.size(), 38u);
    EXPECT_TRUE(std::regex_match(Utf16ToUtf8(first), form)) << Utf16ToUtf8(first);

    // Stored in both local-machine keys of the 32-bit view, not for the user.
    for (const wchar_t* path :
         {L"Software\\QyxWineBrand\\QyxWineBrand Lindqvane", L"Software\\QyxWineBrand\\ZOV"}) {
        auto v = RawQuery(HKEY_LOCAL_MACHINE, path, L"ClientSign", KEY_WOW64_32KEY);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->first, static_cast<DWORD>(REG_SZ));
        EXPECT_TRUE(StoredText(v->second, first));
    }
    EXPECT_FALSE(RawQuery(HKEY_CURRENT_USER, L"Software\\QyxWineBrand\\QyxWineBrand Lindqvane",
                          L"ClientSign", 0));

    // A sign generated anew would differ, so equality shows that the stored one was read back.
    EXPECT_EQ(GetClientSign(platform, u"QyxWineBrand"), first);

    // Only the ZOV copy left: still found.
    registry
        ->Open(Hive::LocalMachine, u"Software\\QyxWineBrand\\QyxWineBrand Lindqvane\\",
               reg_access::kAllAccess, true)
        ->DeleteValue(u"ClientSign");
    // The first key has lost its value, so this answer can only come from the second copy.
    EXPECT_EQ(GetClientSign(platform, u"QyxWineBrand"), first);

    // With both copies gone there is nothing to read back, so the next call has to make a
    // different sign.
    CleanBrand();
    const std::u16string second = GetClientSign(platform, u"QyxWineBrand");
    EXPECT_TRUE(std::regex_match(Utf16ToUtf8(second), form));
    EXPECT_NE(second, first);
}

// A brand "X" puts the second copy in Software\X\ZOV. An empty brand leaves nothing between the
// two backslashes, and the value must then be found in Software\ZOV.
TEST_F(RealMachineTest, EmptyBrandSignKeysCollapseTheirDoubleBackslash) {
    // These keys lie outside the fixture's cleanup. Clearing them first keeps an old sign from
    // being read, and clearing them last leaves nothing for the next run.
    auto clean = [&] {
        registry->DeleteTree(Hive::LocalMachine, u"Software\\ZOV", true);
        registry->DeleteTree(Hive::LocalMachine, u"Software\\ Lindqvane", true);
        registry->DeleteTree(Hive::CurrentUser, u"Software\\ Lindqvane", false);
    };
    clean();
    const std::u16string sign = GetClientSign(platform, u"");
    ASSERT_EQ(sign.size(), 38u);
    EXPECT_EQ(GetClientSign(platform, u""), sign);
    EXPECT_TRUE(RawQuery(HKEY_LOCAL_MACHINE, L"Software\\ZOV", L"ClientSign", KEY_WOW64_32KEY));
    clean();
}

TEST_F(RealMachineTest, ProductRecordsInTheMakerKey) {
    const std::u16string product = u"Software\\Pelmarch\\QyxWineProduct";
    // A record left by an aborted run would make the product look registered before the test has
    // written it.
    registry->DeleteTree(Hive::LocalMachine, product, false);
    EXPECT_FALSE(IsProductRegistered(platform, 4321));
    auto key = registry->Create(Hive::LocalMachine, product, reg_access::kAllAccess, false);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteDword(u"PID", 4321));
    ASSERT_TRUE(key->WriteString(u"InstallInfo", u"1"));
    ASSERT_TRUE(key->WriteString(u"Version", u"3.2.1"));
    // The lookup is given only the number, so it has to find the record through its PID value; the
    // neighbouring number 4322 must not match.
    EXPECT_TRUE(IsProductRegistered(platform, 4321));
    EXPECT_FALSE(IsProductRegistered(platform, 4322));
    EXPECT_EQ(GetInstalledVersion(platform, u"QyxWineProduct"), u"3.2.1");
    // None of the three values written above supplies an install name, and the answer is then
    // empty text.
    EXPECT_EQ(GetInstallName(platform, u"QyxWineProduct"), u"");

    // The experience flag's key is opened, never created.
    EXPECT_FALSE(SetJoinUserExperience(platform, 4321, 1));
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, L"Software\\Pelmarch\\4321", KEY_WOW64_32KEY));
    // Read access is enough here, because the key only has to exist for the next call to succeed.
    registry->Create(Hive::LocalMachine, u"Software\\Pelmarch\\4321", reg_access::kRead, true);
    EXPECT_TRUE(SetJoinUserExperience(platform, 4321, 1));
    auto flag = RawQuery(HKEY_LOCAL_MACHINE, L"Software\\Pelmarch\\4321", L"JoinUserExperience",
                         KEY_WOW64_32KEY);
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->first, static_cast<DWORD>(REG_DWORD));
    // A DWORD of 1 is stored low byte first, as 01 00 00 00. The explicit length is needed because
    // the literal contains NULs and would otherwise end after its first byte.
    EXPECT_EQ(flag->second, std::string("\x01\0\0\0", 4));

    registry->DeleteTree(Hive::LocalMachine, product, false);
    registry->DeleteTree(Hive::LocalMachine, u"Software\\Pelmarch\\4321", true);
    registry->DeleteTree(Hive::LocalMachine, u"Software\\Pelmarch\\QyxWineProduct", true);
}

TEST_F(RealMachineTest, SystemFacts) {
    EXPECT_FALSE(GetOSVersionText(platform).empty());
    const std::u16string temp = GetTempFolder(platform);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'\\');
    EXPECT_NE(system->ModulePath().find(u"config_wine_tests"), std::u16string::npos);

    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(dir, MAX_PATH), 0u);
    std::u16string version;
    // A system library is used because it is present on any installation and carries version
    // information.
    EXPECT_TRUE(GetFileVersionText(platform, FromW(dir) + u"\\kernel32.dll", version));
    EXPECT_EQ(SplitVersion(version).size(), 4u);
    EXPECT_FALSE(GetFileVersionText(platform, temp + u"no-such-file.exe", version));

    // Plain ASCII keeps the round trip independent of the system's ANSI code page.
    EXPECT_EQ(system->FromAnsi(system->ToAnsi(u"plain text")), u"plain text");
    auto guid = system->NewGuid();
    ASSERT_TRUE(guid);

    // This test program carries no descriptor: the resource is reported missing.
    EXPECT_FALSE(MakeWin32Resources()->Load(u"XML", 106).has_value());
}

TEST_F(RealMachineTest, DataFolderIsMadeUnderPublicDocuments) {
    auto docs = shell->FolderPath(KnownFolder::CommonDocuments);
    ASSERT_TRUE(docs);
    const std::u16string folder = GetDataFolder(platform, u"QyxWineBrand");
    EXPECT_EQ(folder, *docs + u"\\QyxWineBrand\\");
    DWORD attributes = GetFileAttributesW(W(folder));
    // This error value has all bits set, so it would also pass the directory test below and must
    // be ruled out first.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(RealMachineTest, WholeFileWriteTruncatesAndRefusesAFileOthersHoldOpen) {
    const std::u16string path = GetTempFolder(platform) + u"qyx-whole-file.bin";
    // 5000 bytes are followed by 8. If the second write did not truncate, the 64-byte read below
    // would return "MZ short" followed by 56 leftover F characters.
    ASSERT_TRUE(WriteWholeFile(NativeFileSystem(), path, std::string(5000, 'F')));
    ASSERT_TRUE(WriteWholeFile(NativeFileSystem(), path, "MZ short"));
    std::string back(64, '\0');
    {
        HANDLE h =
            CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD read = 0;
        ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &read, nullptr);
        // Shrinks the buffer to the bytes actually read, so the comparison also checks the file's
        // length.
        back.resize(read);
        CloseHandle(h);
    }
    EXPECT_EQ(back, "MZ short");

    // Someone else holds it open: our write must fail rather than share the file.
    HANDLE other =
        CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // The other handle allows shared reading and writing, so the refusal must come from the
    // sharing mode WriteWholeFile itself asks for.
    EXPECT_FALSE(WriteWholeFile(NativeFileSystem(), path, "replacement"));
    // Must come before the deletion: this handle was opened without delete sharing, so DeleteFileW
    // would fail while it is open.
    CloseHandle(other);
    DeleteFileW(W(path));
}

}  // namespace
}  // namespace qyx
