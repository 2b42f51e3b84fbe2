// The runtime record from the maker's service: the request address, the answer's mapping
// into the three RuntimeInfo records, the main and companion product decisions, and the
// download address, digest and version that each product task uses.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace qyx {

class ProductConfig;
class CCustomizeSocket;

// The static runtime file beside the download address when AppID and Channel are both
// set, else the runtime service's address with the client sign and product id.
std::u16string RuntimeRequestUrl(ProductConfig& mgr);

// Lets another thread cut runtime queries short: Stop shuts the socket of the query under
// way and makes every later query fail at once.
class QueryStop {
  public:
    void Stop();
    // Called by the query around its exchange; false when stopped already.
    bool Attach(CCustomizeSocket* socket);
    void Detach();

  private:
    std::mutex mutex_;
    CCustomizeSocket* socket_ = nullptr;
    bool stopped_ = false;
};

// One GET of the runtime record. 1 when the request succeeded (whatever the body held),
// 0 when it failed or was stopped (nothing changes then).
int QueryRuntimeInfo(ProductConfig& mgr, QueryStop* stop = nullptr);

// Reads a received body into the manager. A body that is not the expected XML changes
// nothing.
void ApplyRuntimeResponse(ProductConfig& mgr, std::string_view body);

// Whether the hard-bound main product must be installed, with its registry facts.
void DecideMainProduct(ProductConfig& mgr);
// Whether the soft-bound companion is offered, with its registry facts.
void DecideSoftBound(ProductConfig& mgr);

enum class TaskKind { Product, MainProduct, SoftBound };

struct TaskSource {
    bool wanted = false;  // false: no such task (bound product absent or not needed)
    std::u16string url;
    std::u16string md5;  // trimmed; empty means the download is not verified
    std::u16string version;
};

// The download address rules: the runtime variant by .NET package and framework
// presence, then the descriptor fallbacks. Whenever a descriptor or 64-bit address is
// used, the runtime record's md5 is cleared first, so a file the record did not describe
// is not checked against its digest.
TaskSource ResolveTaskSource(ProductConfig& mgr, TaskKind kind, bool forceDescriptor = false);

// The runtime and tracking service's base address: the build setting, unless replaced
// (tests point it at a loopback server).
std::u16string RuntimeServiceBase();
void SetRuntimeServiceBase(std::u16string base);

}  // namespace qyx
