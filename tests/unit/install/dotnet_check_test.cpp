// The .NET prerequisite: which registry states run the checker, the "NoGuiFromShim" value
// around the run, the error mode, and how the checker's outcome becomes the answer.
#include "install/dotnet_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "config/usage_record.h"
#include "install_fakes.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "support/fakes/fake_registry.h"
#include "tasks/product_manager.h"

namespace qyx {
namespace {

// Drives the .NET check against a fake registry and a fake process runner, so no real checker is
// started. A test first puts the policy key and InstallRoot in place, since without them the check
// ends before any run. It then scripts the checker's exit code and reads back the logged command
// lines, time-outs and error modes. What holds only during the run is sampled through the
// whileRunning hook. One test goes through the manager instead, with a real file in the temporary
// folder compared with the embedded resource.
constexpr std::u16string_view kNet = u"SOFTWARE\\Microsoft\\.NETFramework\\";
constexpr std::u16string_view kChecker = u"C:\\Data\\Veskan.exe";

class DotNetCheckTest : public ::testing::Test {
  protected:
    DotNetCheckTest() {
        registry.defaultView32 = false;
        platform.registry = &registry;
        platform.processes = &processes;
    }
    // Creates the bare key without values: its presence alone is what the check looks for.
    void Policy(std::u16string_view version) {
        registry.PutKey(Hive::LocalMachine, false,
                        std::u16string(kNet) + u"policy\\" + std::u16string(version));
    }
    // The two zero bytes are the UTF-16 terminator, so an empty text still gives a value with
    // data, as a real registry string would. The check must therefore look at the text and not at
    // the data size.
    void InstallRoot(std::u16string_view text, uint32_t type = reg_type::kSz) {
        registry.Put(Hive::LocalMachine, false, kNet, u"InstallRoot",
                     {type, RegTextToBytes(text) + std::string(2, '\0')});
    }
    std::optional<RegValue> NoGui() const {
        return registry.Get(Hive::LocalMachine, false, kNet, u"NoGuiFromShim");
    }

    FakeRegistry registry;
    FakeProcesses processes;
    Platform platform;
};

// Either v2.0 or v2.0.50727 satisfies the policy half, while v4.0.30319 does not count.
// InstallRoot must be a plain string: the expandable type is refused even with text in it.
TEST_F(DotNetCheckTest, RegistryTestNeedsAPolicyKeyAndANonEmptyInstallRoot) {
    struct Case {
        const char* what;
        const char16_t* policy;  // nullptr: none
        const char16_t* root;    // nullptr: value absent
        uint32_t type;
        bool expected;
    } cases[] = {
        {"nothing", nullptr, nullptr, reg_type::kSz, false},
        {"root only", nullptr, u"C:\\Windows\\Microsoft.NET\\Framework\\", reg_type::kSz, false},
        {"v2.0.50727 and root", u"v2.0.50727", u"C:\\Windows\\Microsoft.NET\\Framework\\",
         reg_type::kSz, true},
        {"v2.0 and root", u"v2.0", u"C:\\Windows\\Microsoft.NET\\Framework\\", reg_type::kSz, true},
        {"policy without root", u"v2.0", nullptr, reg_type::kSz, false},
        {"empty root", u"v2.0.50727", u"", reg_type::kSz, false},
        {"root of another type", u"v2.0.50727", u"C:\\x", reg_type::kExpandSz, false},
        {"other version only", u"v4.0.30319", u"C:\\x", reg_type::kSz, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keys left from the previous row would satisfy the next one.
        registry.keys.clear();
        if (c.policy) Policy(c.policy);
        if (c.root) InstallRoot(c.root, c.type);
        EXPECT_EQ(hasDotNet20Registry(platform), c.expected);
    }
}

TEST_F(DotNetCheckTest, WithoutKeysOrPathNothingRuns) {
    EXPECT_FALSE(checkDotNetFramework(platform, kChecker));
    Policy(u"v2.0.50727");
    InstallRoot(u"C:\\Windows\\Microsoft.NET\\Framework\\");
    // The registry now passes, so the empty path alone stops the run.
    EXPECT_FALSE(checkDotNetFramework(platform, u""));
    EXPECT_TRUE(processes.hiddenRuns.empty());
    // The early exits come before the error mode and NoGuiFromShim are touched, so nothing needs
    // restoring.
    EXPECT_TRUE(processes.errorModesSet.empty());
    EXPECT_FALSE(NoGui());
}

TEST_F(DotNetCheckTest, RunsTheCheckerHiddenWithTheLimitAndErrorMode) {
    Policy(u"v2.0.50727");
    InstallRoot(u"C:\\Windows\\Microsoft.NET\\Framework\\");
    // A starting mode other than 0 shows that the old value is put back, rather than the mode
    // merely being cleared.
    processes.errorMode = 0x1;
    uint32_t modeDuringRun = 0;
    // The hook is called inside RunHidden, the only moment when the temporary mode can be seen.
    processes.whileRunning = [&] { modeDuringRun = processes.errorMode; };

    struct Case {
        // No value means the run gave no exit code, which counts as a no, like every exit code
        // here other than 0.
        std::optional<uint32_t> exit;
        bool expected;
    } cases[] = {{0u, true}, {1u, false}, {0xFFFFFFFFu, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        processes.hiddenRuns.clear();
        processes.hiddenResult = c.exit;
        EXPECT_EQ(checkDotNetFramework(platform, kChecker), c.expected);
        ASSERT_EQ(processes.hiddenRuns.size(), 1u);
        // Quoted: a blank in the folder must not let the system run a prefix of the path.
        EXPECT_EQ(processes.hiddenRuns[0], u"\"" + std::u16string(kChecker) + u"\"");
        // The time-outs are not cleared between cases, so the newest entry is the one to read. The
        // limit is 20000 ms, or 20 seconds.
        EXPECT_EQ(processes.hiddenTimeouts.back(), 20000u);
        EXPECT_EQ(modeDuringRun, 0x8003u);
        EXPECT_EQ(processes.errorMode, 0x1u) << "the previous mode is restored";
    }
}

TEST_F(DotNetCheckTest, NoGuiFromShimIsSetForTheRunAndPutBack) {
    Policy(u"v2.0");
    InstallRoot(u"C:\\Windows\\Microsoft.NET\\Framework\\");
    // A missing value or a DWORD is 1 during the run and returns to its earlier state afterwards.
    // A value of another type is neither changed for the run nor removed.
    struct Case {
        const char* what;
        std::optional<RegValue> before;
        std::optional<RegValue> after;
        std::optional<uint32_t> duringRun;
    } cases[] = {
        {"absent: removed again", std::nullopt, std::nullopt, 1u},
        {"1: stays", RegValue{reg_type::kDword, std::string("\1\0\0\0", 4)},
         RegValue{reg_type::kDword, std::string("\1\0\0\0", 4)}, 1u},
        {"0: back to 0", RegValue{reg_type::kDword, std::string(4, '\0')},
         RegValue{reg_type::kDword, std::string(4, '\0')}, 1u},
        {"another type: untouched", RegValue{reg_type::kSz, RegTextToBytes(u"1")},
         RegValue{reg_type::kSz, RegTextToBytes(u"1")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reaches into the fake's storage, where key and value names are in lower case; another
        // spelling would miss the entry.
        auto& values =
            registry
                .keys[registry.Id(Hive::LocalMachine, false, u"software\\microsoft\\.netframework")]
                .values;
        // Erased before the optional Put, so that the absent case really starts without the value.
        values.erase(u"noguifromshim");
        if (c.before) registry.Put(Hive::LocalMachine, false, kNet, u"NoGuiFromShim", *c.before);
        std::optional<uint32_t> during;
        processes.whileRunning = [&] {
            auto v = NoGui();
            // The low byte of a little-endian DWORD comes first, and it is enough to tell 0 from
            // 1.
            if (v && v->type == reg_type::kDword) during = static_cast<uint8_t>(v->data[0]);
        };
        checkDotNetFramework(platform, kChecker);
        EXPECT_EQ(during, c.duringRun);
        auto after = NoGui();
        // Stops the test on a mismatch, so c.after can be dereferenced below whenever after holds
        // a value.
        ASSERT_EQ(after.has_value(), c.after.has_value());
        if (after) {
            EXPECT_EQ(after->type, c.after->type);
            EXPECT_EQ(after->data, c.after->data);
        }
    }
}

TEST_F(DotNetCheckTest, TheManagersCheckerRunsOnlyWhileItIsTheEmbeddedOne) {
    Policy(u"v2.0.50727");
    InstallRoot(u"C:\\Windows\\Microsoft.NET\\Framework\\");
    // Answers for one type and id only, so a lookup of another resource would find nothing and the
    // check could not pass.
    struct OneResource : Resources {
        std::optional<std::string> Load(std::u16string_view type, int id) override {
            if (type != u"EXE" || id != 105) return std::nullopt;
            return std::string("MZ checker bytes");
        }
    } resources;
    platform.resources = &resources;
    // The build directory keeps runs of other trees apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (std::string("qyx_dotnet_") + std::to_string(std::hash<std::string>()(QYX_BINARY_DIR)));
    std::filesystem::create_directories(dir);
    // The blank in the name makes the quoting of the command line matter here too.
    const std::filesystem::path file = dir / "Veskan dir.exe";
    UsageRecord usage;
    QyxDownMgr mgr(platform, usage);
    mgr.checkerPath = file.u16string();

    // The replaced file has the same 16 bytes of length as the embedded one, so comparing sizes
    // would not be enough. The grown file begins with the right bytes, so comparing only a prefix
    // would not do either. The first row has the right contents but is refused because extraction
    // was not reported complete.
    struct Case {
        const char* what;
        bool extracted;
        std::optional<std::string> contents;  // nothing: no file
        bool runs;
    } cases[] = {
        {"not written whole", false, "MZ checker bytes", false},
        {"the embedded checker", true, "MZ checker bytes", true},
        {"replaced after extraction", true, "MZ other program", false},
        {"grown after extraction", true, "MZ checker bytes and more", false},
        {"removed after extraction", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        processes.hiddenRuns.clear();
        std::filesystem::remove(file);
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the check reads them.
        if (c.contents) std::ofstream(file, std::ios::binary) << *c.contents;
        mgr.checkerExtracted = c.extracted;
        EXPECT_EQ(checkDotNetFramework(mgr), c.runs);
        ASSERT_EQ(processes.hiddenRuns.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_EQ(processes.hiddenRuns[0], u"\"" + mgr.checkerPath + u"\"");
        }
        // NoGuiFromShim must be gone again after a run, and must not be left behind by a refusal.
        EXPECT_FALSE(NoGui());
    }
    std::filesystem::remove_all(dir);
}

TEST_F(DotNetCheckTest, ACommandLineThatWouldNotFitIsNotRun) {
    // Both sides of the limit: 259 units run, 260 are refused before reaching the process port, so
    // only one run is logged.
    EXPECT_TRUE(runHiddenAndWait(platform, std::u16string(259, u'c')));
    EXPECT_FALSE(runHiddenAndWait(platform, std::u16string(260, u'c')));
    EXPECT_EQ(processes.hiddenRuns.size(), 1u);
}

}  // namespace
}  // namespace qyx
