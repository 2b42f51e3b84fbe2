// Fuzz harness for the simple HTTP client's response handling as its two callers meet
// it: the runtime query (a GET whose body becomes the runtime record) and the usage
// report (a POST). The input is the server's script (scripted_network.h), played once
// for each caller: answers split over receives, a header with no end, redirects in
// every form, chains longer than the limit.
// The client never makes more than the first request and one per allowed redirect, and
// sends only the requests it builds.
#include <cstdint>
#include <string_view>

#include "config/product_config.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "harness.h"
#include "net/address_table.h"
#include "net/http_limits.h"
#include "report/usage_report.h"
#include "scripted_network.h"
#include "support/fakes/fake_platform.h"

namespace {

using namespace qyx;

void CheckRequests(const fuzz::ScriptedNetwork& network, std::string_view method) {
    QYX_REQUIRE(network.connects <= static_cast<size_t>(kMaxRedirects) + 1);
    QYX_REQUIRE(network.sent.empty() || network.sent.starts_with(method));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    FakePlatform fakes;  // the report reads machine facts
    Platform platform = fakes.platform;
    {
        fuzz::ScriptedNetwork network(script);
        platform.network = &network;
        UsageRecord usage;
        ProductConfig mgr(platform, usage);
        mgr.appId = u"app";
        mgr.channel = u"web";
        mgr.downUrl = u"http://files.test/dl/setup.exe";
        mgr.mainProduct.id = 7;
        mgr.softBound.id = 9;
        (void)QueryRuntimeInfo(mgr);
        CheckRequests(network, "GET ");
    }
    {
        fuzz::ScriptedNetwork network(script);
        platform.network = &network;
        UsageRecord usage;
        usage.product_id = 1234;
        usage.client_sign = u"sign";
        SendUsageReport(platform, usage);
        CheckRequests(network, "POST ");
    }
    ClearAddressTable();
    return 0;
}
