// Machine facts and registry records against the in-memory registry, shell and system.
#include "config/machine_facts.h"

#include "config_fixture.h"

namespace qyx {
namespace {

constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;

using MachineFactsTest = ConfigTest;

// An empty brand falls back to the folder name Pelmarch.
TEST_F(MachineFactsTest, DataFolderIsBrandFolderUnderPublicDocumentsAndIsCreated) {
    struct Case {
        std::u16string brand;
        std::u16string folder;
    };
    const std::u16string sep(1, kPathSeparator);
    for (const Case& c : {Case{u"Brandname", u"Brandname"}, Case{u"", u"Pelmarch"}}) {
        std::u16string expected = docs + sep + c.folder + sep;
        EXPECT_EQ(GetDataFolder(platform, c.brand), expected);
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(expected)));
        // A second call finds it existing and still answers the same.
        EXPECT_EQ(GetDataFolder(platform, c.brand), expected);
    }
    // Without a public documents folder there is nothing to build on: the answer is empty and no
    // folder may be made. `created` is cleared first so that the folders from the loop above do
    // not count.
    shell.folders.clear();
    shell.created.clear();
    EXPECT_EQ(GetDataFolder(platform, u"Brandname"), u"");
    EXPECT_TRUE(shell.created.empty());
}

// PROCESSOR_ARCHITEW6432 is what Windows sets for a 32-bit process on a 64-bit system. In that
// case ProgramFiles(x86) is required, and ProgramFiles alone does not do. The 64-bit folder is
// expected even when only ProgramFiles(x86) is set. Without the marker, ProgramFiles gives the
// 32-bit folder and the other output is left alone.
TEST_F(MachineFactsTest, ProgramFilesFolders) {
    struct Case {
        const char* what;
        std::map<std::u16string, std::u16string> env;
        bool found;
        std::u16string folder32;
        std::u16string folder64;
    };
    // Both folders are expected with exactly one trailing backslash, whether or not the variable
    // had one. The last path is 3 + 257 = 260 characters long and must be refused, not cut short.
    const Case cases[] = {
        {"wow64",
         {{u"PROCESSOR_ARCHITEW6432", u"AMD64"},
          {u"ProgramFiles(x86)", u"C:\\Program Files (x86)"},
          {u"ProgramFiles", u"C:\\Program Files (x86)"}},
         true,
         u"C:\\Program Files (x86)\\",
         u"C:\\Program Files\\"},
        {"wow64, trailing backslash",
         {{u"PROCESSOR_ARCHITEW6432", u"AMD64"},
          {u"ProgramFiles(x86)", u"C:\\Program Files (x86)\\"}},
         true,
         u"C:\\Program Files (x86)\\",
         u"C:\\Program Files\\"},
        {"wow64 without ProgramFiles(x86)",
         {{u"PROCESSOR_ARCHITEW6432", u"AMD64"}, {u"ProgramFiles", u"C:\\Program Files"}},
         false,
         u"unchanged",
         u"unchanged"},
        {"32-bit Windows",
         {{u"ProgramFiles", u"C:\\Program Files"}},
         true,
         u"C:\\Program Files\\",
         u"unchanged"},
        {"nothing set", {}, false, u"unchanged", u"unchanged"},
        {"too long for the buffer",
         {{u"ProgramFiles", u"C:\\" + std::u16string(257, u'a')}},
         false,
         u"unchanged",
         u"unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system.env = c.env;
        // Presets that show which outputs were written: a failed call must leave both as they
        // were.
        std::u16string f32 = u"unchanged", f64 = u"unchanged";
        EXPECT_EQ(GetProgramFilesFolders(platform, f32, f64), c.found);
        EXPECT_EQ(f32, c.folder32);
        EXPECT_EQ(f64, c.folder64);
    }
}

// Each of the five printed groups contains hex letters, so the case of each group can be checked.
// The bytes 0x08 and 0x03 also show that single digits are padded with a zero.
Guid SampleGuid() {
    return Guid{0x0123ABCD, 0x4EF5, 0xA6BC, {0xD7, 0x08, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x03}};
}

// The third group, 0xA6BC, prints as `a6bc` while the letters of the other groups stay upper case.
// The zero GUID checks that each group is padded to its full width.
TEST_F(MachineFactsTest, ClientSignTextHasLowerCaseThirdGroup) {
    EXPECT_EQ(FormatClientSign(SampleGuid()), u"{0123ABCD-4EF5-a6bc-D708-9ABCDEF01203}");
    EXPECT_EQ(FormatClientSign(Guid{}), u"{00000000-0000-0000-0000-000000000000}");
}

// The three places, in the order they are looked at.
const std::u16string kUserSignKey = u"Software\\Brandname\\Brandname Lindqvane\\";
// Two paths make three places: the one above is read under the current user and then under the
// local machine, this one under the local machine.
const std::u16string kZovKey = u"Software\\Brandname\\ZOV\\";

TEST_F(MachineFactsTest, NewClientSignGoesToBothMachineKeysInThe32BitView) {
    system.wow64 = true;
    registry.defaultView32 = false;  // so a missing 32-bit flag would land elsewhere
    // One GUID is queued for the first call. The call after it has to find the stored sign.
    system.guids.push_back(SampleGuid());
    const std::u16string sign = GetClientSign(platform, u"Brandname");
    EXPECT_EQ(sign, u"{0123ABCD-4EF5-a6bc-D708-9ABCDEF01203}");
    EXPECT_EQ(registry.GetString(HKLM, true, kUserSignKey, u"ClientSign"), sign);
    EXPECT_EQ(registry.GetString(HKLM, true, kZovKey, u"ClientSign"), sign);
    // A new sign is written neither to the 64-bit view nor to the current user's hive, although
    // the user's key is the first place looked at.
    EXPECT_FALSE(registry.Get(HKLM, false, kUserSignKey, u"ClientSign"));
    EXPECT_FALSE(registry.Get(HKCU, false, kUserSignKey, u"ClientSign"));
    // REG_SZ of twice the character count, no terminator.
    auto raw = registry.Get(HKLM, true, kZovKey, u"ClientSign");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, reg_type::kSz);
    // The sign has 38 characters with its braces, so 76 bytes are expected; a stored terminator
    // would make it 78.
    EXPECT_EQ(raw->data.size(), 2 * sign.size());

    // A second start reuses it without making a new one.
    EXPECT_EQ(GetClientSign(platform, u"Brandname"), sign);
    // Deleted from all three places: a new one is made.
    registry.DeleteTree(HKLM, u"Software\\Brandname", true);
    // Changing only the first field makes the new sign differ from the old one in its first group,
    // so a reused sign cannot pass for a new one.
    Guid other = SampleGuid();
    other.data1 = 0xFEEDBEEF;
    system.guids.push_back(other);
    EXPECT_EQ(GetClientSign(platform, u"Brandname"), u"{FEEDBEEF-4EF5-a6bc-D708-9ABCDEF01203}");
}

TEST_F(MachineFactsTest, ClientSignIsLookedUpInOrder) {
    struct Case {
        const char* what;
        bool user, machine, zov;
        std::u16string expected;
    };
    const Case cases[] = {
        {"user first", true, true, true, u"user"},
        {"then the machine key", false, true, true, u"machine"},
        {"then ZOV", false, false, true, u"zov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own registry, so that nothing stored or created during one lookup can
        // answer the next.
        FakeRegistry fresh;
        platform.registry = &fresh;
        if (c.user) fresh.PutString(HKCU, false, kUserSignKey, u"ClientSign", u"user");
        if (c.machine) fresh.PutString(HKLM, true, kUserSignKey, u"ClientSign", u"machine");
        if (c.zov) fresh.PutString(HKLM, true, kZovKey, u"ClientSign", u"zov");
        // No GUID is queued, so the expected text can only have come from the registry. Each case
        // drops the place that won the case before.
        EXPECT_EQ(GetClientSign(platform, u"Brandname"), c.expected);
        EXPECT_TRUE(system.guids.empty());
        // Has to be put back before the loop body ends, because `fresh` is destroyed there and the
        // platform would keep a dangling pointer.
        platform.registry = &registry;
    }
}

TEST_F(MachineFactsTest, EmptyBrandKeepsTheSeparatorsOfTheSignKeys) {
    system.guids.push_back(SampleGuid());
    const std::u16string sign = GetClientSign(platform, u"");
    ASSERT_FALSE(sign.empty());
    // No second GUID is queued, so an equal answer shows that the sign was read back through these
    // same odd paths.
    EXPECT_EQ(GetClientSign(platform, u""), sign);
    std::vector<std::u16string> paths;
    for (const auto& call : registry.calls) paths.push_back(call.path);
    EXPECT_NE(std::find(paths.begin(), paths.end(), u"Software\\\\ Lindqvane\\"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), u"Software\\\\ZOV\\"), paths.end());
}

// An empty GUID queue plays the part of a failed GUID creation. The sign is then empty text, not
// the text of a zero GUID.
TEST_F(MachineFactsTest, ClientSignWithoutGuidIsEmptyAndStoredEmpty) {
    EXPECT_EQ(GetClientSign(platform, u"Brandname"), u"");
    EXPECT_EQ(registry.GetString(HKLM, true, kZovKey, u"ClientSign"), u"");
}

TEST_F(MachineFactsTest, ViewFlagOnlyUnderWow64AndOnlyForThe32BitRecords) {
    // The join and startup setters do not create a missing key, so both keys are put in place
    // before the operations run.
    registry.PutKey(HKLM, true, u"Software\\Pelmarch\\1234");
    registry.PutKey(HKCU, false, u"Software\\Pelmarch\\Sample");
    struct Op {
        const char* what;
        std::function<void()> run;
        Hive hive;
        bool view32UnderWow64;
        uint32_t access;
    };
    // Expected first access of each operation. The product search stays without the 32-bit flag
    // even under WOW64, although it reads the local machine hive, and neither do the two current
    // user operations ask for it. The access rights are compared exactly, so asking for more or
    // fewer rights also fails.
    const Op ops[] = {
        {"channel record", [&] { WriteChannelRecord(platform, u"", u"web", u"1234"); }, HKLM, true,
         reg_access::kAllAccess},
        {"default channel", [&] { ReadDefaultChannel(platform); }, HKLM, true,
         reg_access::kAllAccess},
        {"product registered", [&] { IsProductRegistered(platform, 1); }, HKLM, false,
         reg_access::kQueryValue | reg_access::kEnumerateSubKeys},
        {"join flag", [&] { SetJoinUserExperience(platform, 1234, 1); }, HKLM, true,
         reg_access::kQueryValue | reg_access::kSetValue},
        {"startup flag", [&] { SetStartupFlag(platform, u"Sample", 1); }, HKCU, false,
         reg_access::kQueryValue | reg_access::kSetValue},
        {"version", [&] { GetInstalledVersion(platform, u"Sample"); }, HKLM, true,
         reg_access::kRead},
        {"install name", [&] { GetInstallName(platform, u"Sample"); }, HKLM, true,
         reg_access::kRead},
        {"install mark", [&] { GetInstallMark(platform, u"Sample"); }, HKCU, false,
         reg_access::kRead},
        {"IE version", [&] { GetIEVersion(platform); }, HKLM, true, reg_access::kRead},
    };
    for (bool wow64 : {false, true}) {
        system.wow64 = wow64;
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(op.what) + (wow64 ? " on 64-bit" : " on 32-bit"));
            // Cleared for each operation so that `front()` below is its own first call. Later
            // calls of the same operation are not compared.
            registry.calls.clear();
            op.run();
            ASSERT_FALSE(registry.calls.empty());
            const auto& call = registry.calls.front();
            EXPECT_EQ(call.hive, op.hive);
            EXPECT_EQ(call.view32, wow64 && op.view32UnderWow64);
            EXPECT_EQ(call.access, op.access);
        }
    }
}

// The first call has no app ID, so the value is named after the product ID `1234`; the second is
// named `app7`. The unnamed value is the default channel: the first call sets it to `web`, and the
// second must not replace it with `store`.
TEST_F(MachineFactsTest, ChannelRecordKeepsTheFirstChannelAsDefault) {
    const std::u16string key = u"Software\\ZovCX\\";
    WriteChannelRecord(platform, u"", u"web", u"1234");
    WriteChannelRecord(platform, u"app7", u"store", u"1234");
    EXPECT_EQ(registry.GetString(HKLM, true, key, u""), u"web");
    EXPECT_EQ(registry.GetString(HKLM, true, key, u"1234"), u"web");
    EXPECT_EQ(registry.GetString(HKLM, true, key, u"app7"), u"store");
    EXPECT_EQ(ReadDefaultChannel(platform), u"web");
    auto raw = registry.Get(HKLM, true, key, u"app7");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, reg_type::kSz);
    EXPECT_EQ(raw->data, RegTextToBytes(u"store"));
}

// Only the text is replaced: an existing REG_EXPAND_SZ value must not turn into REG_SZ. The
// product ID can be empty here because the app ID supplies the value's name.
TEST_F(MachineFactsTest, ChannelValueOfAnotherTypeKeepsItsType) {
    const std::u16string key = u"Software\\ZovCX\\";
    registry.Put(HKLM, true, key, u"app7", {reg_type::kExpandSz, RegTextToBytes(u"old")});
    WriteChannelRecord(platform, u"app7", u"new", u"");
    EXPECT_EQ(registry.Get(HKLM, true, key, u"app7")->type, reg_type::kExpandSz);
    EXPECT_EQ(registry.GetString(HKLM, true, key, u"app7"), u"new");
}

// Each product but Gamma misses one condition: 7 has an empty InstallInfo, 8 stores its PID as
// text, 10 has an InstallInfo of 300 characters or 600 bytes, over the limit of 510, and 11 stores
// InstallInfo as binary. No key has the PID 12. Only 9 meets them all.
TEST_F(MachineFactsTest, ProductRegisteredNeedsMatchingPidAndNonEmptyInstallInfo) {
    const std::u16string root = u"Software\\Pelmarch";
    registry.PutDword(HKLM, true, root + u"\\Alpha", u"PID", 7);
    registry.PutString(HKLM, true, root + u"\\Alpha", u"InstallInfo", u"");
    registry.PutString(HKLM, true, root + u"\\Beta", u"PID", u"8");  // wrong type
    registry.PutString(HKLM, true, root + u"\\Beta", u"InstallInfo", u"yes");
    registry.PutDword(HKLM, true, root + u"\\Gamma", u"PID", 9);
    registry.PutString(HKLM, true, root + u"\\Gamma", u"InstallInfo", u"yes");
    registry.PutDword(HKLM, true, root + u"\\Delta", u"PID", 10);
    registry.Put(HKLM, true, root + u"\\Delta", u"InstallInfo",
                 {reg_type::kSz, RegTextToBytes(std::u16string(300, u'x'))});  // > 510 bytes
    registry.PutDword(HKLM, true, root + u"\\Epsilon", u"PID", 11);
    registry.Put(HKLM, true, root + u"\\Epsilon", u"InstallInfo",
                 {reg_type::kBinary, RegTextToBytes(u"yes")});
    struct Case {
        int32_t id;
        bool registered;
    };
    for (const Case& c : {Case{7, false}, Case{8, false}, Case{9, true}, Case{10, false},
                          Case{11, false}, Case{12, false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IsProductRegistered(platform, c.id), c.registered);
    }
    EXPECT_FALSE(registry.HasKey(HKLM, false, root));  // never created
}

TEST_F(MachineFactsTest, PerProductFlagsNeedExistingKeys) {
    // With the key absent both setters report failure and must not leave a key behind, unlike the
    // value lookups in the next test, which create theirs.
    EXPECT_FALSE(SetJoinUserExperience(platform, 1234, 1));
    EXPECT_FALSE(SetStartupFlag(platform, u"Sample Tool", 1));
    EXPECT_FALSE(registry.HasKey(HKLM, true, u"Software\\Pelmarch\\1234"));
    EXPECT_FALSE(registry.HasKey(HKCU, false, u"Software\\Pelmarch\\Sample Tool"));

    registry.PutKey(HKLM, true, u"Software\\Pelmarch\\1234");
    registry.PutKey(HKCU, false, u"Software\\Pelmarch\\Sample Tool");
    EXPECT_TRUE(SetJoinUserExperience(platform, 1234, 1));
    // A flag of 0 is stored as a value of four zero bytes; it does not mean that the value is
    // removed or skipped.
    EXPECT_TRUE(SetStartupFlag(platform, u"Sample Tool", 0));
    auto join = registry.Get(HKLM, true, u"Software\\Pelmarch\\1234", u"JoinUserExperience");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->type, reg_type::kDword);
    // A REG_DWORD is stored with its lowest byte first, so 1 becomes 01 00 00 00. The explicit
    // length is needed because the string would otherwise end at the first zero byte.
    EXPECT_EQ(join->data, std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(registry.Get(HKCU, false, u"Software\\Pelmarch\\Sample Tool", u"startup")->data,
              std::string(4, '\0'));
}

TEST_F(MachineFactsTest, ProductLookupsReadTheirValueWithinItsLength) {
    const std::u16string key = u"Software\\Pelmarch\\Sample Tool\\";
    registry.PutString(HKLM, true, key, u"Version", u"2.1.0.5");
    registry.PutString(HKLM, true, key, u"InstallName", u"C:\\Sample\\Sample.exe");
    // The install mark is read from the current user's hive, the other two values from the local
    // machine's 32-bit view.
    registry.PutString(HKCU, false, key, u"Intstall", u"C:\\Sample");
    EXPECT_EQ(GetInstalledVersion(platform, u"Sample Tool"), u"2.1.0.5");
    EXPECT_EQ(GetInstallName(platform, u"Sample Tool"), u"C:\\Sample\\Sample.exe");
    EXPECT_EQ(GetInstallMark(platform, u"Sample Tool"), u"C:\\Sample");

    // Longer than the buffer: not readable, so empty. 49 characters still fit.
    registry.PutString(HKLM, true, key, u"Version", std::u16string(51, u'9'));
    EXPECT_EQ(GetInstalledVersion(platform, u"Sample Tool"), u"");
    registry.PutString(HKLM, true, key, u"Version", std::u16string(49, u'9'));
    EXPECT_EQ(GetInstalledVersion(platform, u"Sample Tool"), std::u16string(49, u'9'));
    // The install name has its own limit: 131 characters are too many for it, and the answer is
    // empty rather than a shortened path.
    registry.PutString(HKLM, true, key, u"InstallName", std::u16string(131, u'x'));
    EXPECT_EQ(GetInstallName(platform, u"Sample Tool"), u"");

    // Missing product: the key is created, the answer empty.
    EXPECT_EQ(GetInstalledVersion(platform, u"Other"), u"");
    EXPECT_EQ(GetInstallMark(platform, u"Other"), u"");
    EXPECT_TRUE(registry.HasKey(HKLM, true, u"Software\\Pelmarch\\Other"));
    EXPECT_TRUE(registry.HasKey(HKCU, false, u"Software\\Pelmarch\\Other"));
}

TEST_F(MachineFactsTest, VersionTexts) {
    // A missing Internet Explorer version gives a dash, whereas an unknown Windows version below
    // gives empty text.
    EXPECT_EQ(GetIEVersion(platform), u"-");
    registry.PutString(HKLM, true, u"Software\\Microsoft\\Internet Explorer", u"Version",
                       u"9.11.19041.0");
    EXPECT_EQ(GetIEVersion(platform), u"9.11.19041.0");

    struct Os {
        std::optional<OsVersion> version;
        std::u16string text;
        bool vista;
    };
    // Windows Vista is version 6.0, so 5.1 lies just below the limit and 6.0 exactly on it. An
    // unknown version counts as older than Vista.
    for (const Os& c :
         {Os{OsVersion{5, 1, 2600}, u"5.1.2600", false},
          Os{OsVersion{6, 0, 6000}, u"6.0.6000", true},
          Os{OsVersion{10, 0, 19045}, u"10.0.19045", true}, Os{std::nullopt, u"", false}}) {
        system.version = c.version;
        EXPECT_EQ(GetOSVersionText(platform), c.text);
        EXPECT_EQ(IsVistaOrLater(platform), c.vista);
    }

    // 65535 is the largest value of a 16-bit version part and must not print as -1.
    system.fileVersions[u"setup.exe"] = {3, 10, 0, 65535};
    std::u16string text = u"unchanged";
    EXPECT_TRUE(GetFileVersionText(platform, u"setup.exe", text));
    EXPECT_EQ(text, u"3.10.0.65535");
    // Set again so that the failed call can be seen to leave the output alone instead of clearing
    // it.
    text = u"unchanged";
    EXPECT_FALSE(GetFileVersionText(platform, u"other.exe", text));
    EXPECT_EQ(text, u"unchanged");
}

// A separator is added only where one is missing. An empty path stays empty, since a lone
// separator would name the root folder.
TEST_F(MachineFactsTest, TempFolderEndsInASeparator) {
    const std::u16string sep(1, kPathSeparator);
    system.tempPath = u"/var/tmp";
    EXPECT_EQ(GetTempFolder(platform), u"/var/tmp" + sep);
    system.tempPath = u"/var/tmp" + sep;
    EXPECT_EQ(GetTempFolder(platform), u"/var/tmp" + sep);
    system.tempPath = u"";
    EXPECT_EQ(GetTempFolder(platform), u"");
}

// Each piece between dots is read like a leading integer: in `2.x.10b` the `x` gives 0 and `10b`
// gives 10. Empty pieces count as 0 and are kept, so `1..2` has three parts, `3.` has two, and
// even empty text gives one part.
TEST(SplitVersionTest, OneLeadingIntegerPerPiece) {
    struct Case {
        std::u16string text;
        std::vector<int32_t> parts;
    };
    const Case cases[] = {
        {u"1.2.3.4", {1, 2, 3, 4}}, {u"7", {7}},          {u"", {0}},
        {u"2.x.10b", {2, 0, 10}},   {u"1..2", {1, 0, 2}}, {u"3.", {3, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitVersion(c.text), c.parts);
}

}  // namespace
}  // namespace qyx
