// Fuzz harness for the runtime record's mapping and the decisions that follow it: a
// received body (UTF-8 XML) read into the three runtime records, the bound products and
// the languages; the registry's records of installed products read back (whatever bytes
// the values hold) and the main and companion product decisions made on them; then the
// download address rules of each task, on a 32-bit and on a 64-bit machine, with and
// without the framework.
//
// Input: the body, then optionally 0x1F and the registry values as raw REG_SZ bytes,
// separated by 0x1E: the main product's InstallName and Version, the companion's
// InstallName and Version, this product's InstallInfo and the main product's install mark.
//
// What must hold: a task that falls back to an address the record did not give carries
// no digest from the record; a text read from the registry never holds more characters
// than its buffer or a NUL; a main product that is not installed, or is installed at
// exactly the wanted version, is decided accordingly, and a task exists exactly for a
// bound product that is to be installed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/machine_facts.h"
#include "config/product_config.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "harness.h"
#include "support/fakes/fake_platform.h"

namespace {

using namespace qyx;

constexpr std::u16string_view kMainKey = u"Software\\Pelmarch\\Main\\";
constexpr std::u16string_view kCompanionKey = u"Software\\Pelmarch\\Comp\\";
constexpr std::u16string_view kOwnKey = u"Software\\Pelmarch\\Sample";
constexpr int32_t kProductId = 1234;

// The pieces of the registry part; missing pieces stay absent from the registry.
std::vector<std::string_view> Pieces(std::string_view machine, size_t count) {
    std::vector<std::string_view> out;
    while (out.size() < count && !machine.empty()) {
        const size_t end = machine.find('\x1E');
        out.push_back(machine.substr(0, end));
        machine.remove_prefix(end == std::string_view::npos ? machine.size() : end + 1);
    }
    return out;
}

void PutRegistry(FakeRegistry& registry, std::string_view machine) {
    const std::vector<std::string_view> p = Pieces(machine, 6);
    auto put = [&](size_t i, Hive hive, std::u16string_view key, std::u16string_view name) {
        if (i < p.size())
            registry.Put(hive, true, key, name, RegValue{reg_type::kSz, std::string(p[i])});
    };
    put(0, Hive::LocalMachine, kMainKey, u"InstallName");
    put(1, Hive::LocalMachine, kMainKey, u"Version");
    put(2, Hive::LocalMachine, kCompanionKey, u"InstallName");
    put(3, Hive::LocalMachine, kCompanionKey, u"Version");
    if (p.size() > 4) {
        // The default view of this 32-bit program is the 32-bit store.
        registry.PutDword(Hive::LocalMachine, true, kOwnKey, u"PID", kProductId);
        put(4, Hive::LocalMachine, kOwnKey, u"InstallInfo");
    }
    put(5, Hive::CurrentUser, kMainKey, u"Intstall");
}

bool FitsBuffer(std::u16string_view text, size_t bufferBytes) {
    return text.size() <= bufferBytes / 2 - 1 && text.find(u'\0') == std::u16string_view::npos;
}

bool FromRecord(const RuntimeInfo& rt, std::u16string_view url) {
    return url == rt.downloadUrl || url == rt.downloadUrlWithFramework ||
           url == rt.downloadUrlNet || url == rt.downloadUrlNetWithFramework ||
           url == rt.downloadUrlX64;
}

void CheckTask(ProductConfig& mgr, TaskKind kind, const RuntimeInfo& rt) {
    const TaskSource s = ResolveTaskSource(mgr, kind);
    if (s.wanted && !FromRecord(rt, s.url)) QYX_REQUIRE(s.md5.empty());
}

void CheckLookups(ProductConfig& mgr) {
    Platform& p = mgr.platform();
    QYX_REQUIRE(FitsBuffer(GetInstallName(p, u"Main"), 260));
    QYX_REQUIRE(FitsBuffer(GetInstalledVersion(p, u"Main"), 100));
    QYX_REQUIRE(FitsBuffer(GetInstallMark(p, u"Main"), 260));
    IsProductRegistered(p, kProductId);
    QYX_REQUIRE(!IsProductRegistered(p, kProductId + 1));
}

void CheckDecisions(ProductConfig& mgr) {
    DecideMainProduct(mgr);
    const BoundProduct& mp = mgr.mainProduct;
    if (mp.installName.empty()) QYX_REQUIRE(mp.needInstall);
    if (!mp.installName.empty() && mp.installedVersion == mp.version &&
        SplitVersion(mp.version).size() >= 3)
        QYX_REQUIRE(!mp.needInstall);
    QYX_REQUIRE(ResolveTaskSource(mgr, TaskKind::MainProduct).wanted == mp.needInstall);

    // No companion file exists on the fake disk, so the companion is always offered.
    DecideSoftBound(mgr);
    QYX_REQUIRE(mgr.softBound.needInstall);
    QYX_REQUIRE(ResolveTaskSource(mgr, TaskKind::SoftBound).wanted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string_view machine;
    if (const size_t cut = body.find('\x1F'); cut != std::string_view::npos) {
        machine = body.substr(cut + 1);
        body = body.substr(0, cut);
    }
    FakePlatform fakes;
    fakes.UseFakeFiles();
    PutRegistry(fakes.registry, machine);
    for (int machineKind = 0; machineKind < 2; ++machineKind) {
        fakes.system.wow64 = machineKind == 1;
        UsageRecord usage;
        ProductConfig mgr(fakes.platform, usage);
        mgr.productId = kProductId;
        mgr.downUrl = u"http://descriptor.test/setup.exe";
        mgr.mainProduct.id = 7;
        mgr.mainProduct.name = u"Main";
        mgr.mainProduct.downUrl = u"http://descriptor.test/main.exe";
        mgr.softBound.id = 9;
        mgr.softBound.name = u"Comp";
        mgr.softBound.downUrl = u"http://descriptor.test/soft.exe";
        mgr.netPackage = machineKind == 1;
        mgr.frameworkPresent = machineKind == 1;
        ApplyRuntimeResponse(mgr, body);
        CheckLookups(mgr);
        CheckDecisions(mgr);
        CheckTask(mgr, TaskKind::Product, mgr.mainRuntime);
        CheckTask(mgr, TaskKind::MainProduct, mgr.hardRuntime);
        CheckTask(mgr, TaskKind::SoftBound, mgr.softRuntime);
        QYX_REQUIRE(ResolveTaskSource(mgr, TaskKind::Product, true).md5.empty());
    }
    return 0;
}
