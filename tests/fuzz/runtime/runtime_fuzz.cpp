// Fuzz harness for the runtime record's mapping: a received body (UTF-8 XML) read into
// the three runtime records, the bound products and the languages, then the download
// address rules of each task, on a 32-bit and on a 64-bit machine, with and without the
// framework. A task that falls back to an address the record did not give carries no
// digest from the record.
#include <cstdint>
#include <string_view>

#include "config/product_config.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "harness.h"
#include "support/fakes/fake_platform.h"

namespace {

using namespace qyx;

bool FromRecord(const RuntimeInfo& rt, std::u16string_view url) {
    return url == rt.downloadUrl || url == rt.downloadUrlWithFramework ||
           url == rt.downloadUrlNet || url == rt.downloadUrlNetWithFramework ||
           url == rt.downloadUrlX64;
}

void CheckTask(ProductConfig& mgr, TaskKind kind, const RuntimeInfo& rt) {
    const TaskSource s = ResolveTaskSource(mgr, kind);
    if (s.wanted && !FromRecord(rt, s.url)) QYX_REQUIRE(s.md5.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    FakePlatform fakes;
    for (int machine = 0; machine < 2; ++machine) {
        fakes.system.wow64 = machine == 1;
        UsageRecord usage;
        ProductConfig mgr(fakes.platform, usage);
        mgr.downUrl = u"http://descriptor.test/setup.exe";
        mgr.mainProduct.id = 7;
        mgr.mainProduct.downUrl = u"http://descriptor.test/main.exe";
        mgr.softBound.id = 9;
        mgr.softBound.downUrl = u"http://descriptor.test/soft.exe";
        mgr.netPackage = machine == 1;
        mgr.frameworkPresent = machine == 1;
        ApplyRuntimeResponse(mgr, body);
        CheckTask(mgr, TaskKind::Product, mgr.mainRuntime);
        CheckTask(mgr, TaskKind::MainProduct, mgr.hardRuntime);
        CheckTask(mgr, TaskKind::SoftBound, mgr.softRuntime);
        QYX_REQUIRE(ResolveTaskSource(mgr, TaskKind::Product, true).md5.empty());
    }
    return 0;
}
