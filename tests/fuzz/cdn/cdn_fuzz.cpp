// Fuzz harness for "cdn.xml", read from the current folder (a file in memory behind the
// File port): any bytes as the file, and the lists of two hosts looked up in it. A list holds each
// address once, in table order, never the "none" values; with rotation on, as many connections as a
// host has addresses get each of them once; forgetting them all empties the host's entry.
#include <cstdint>
#include <set>
#include <string_view>

#include "harness.h"
#include "memory_files.h"
#include "net/address_table.h"

namespace {

using namespace qyx;

void CheckHost(AddressTable& table, std::u16string_view host) {
    const uint32_t first = table.ResolveHost(host, nullptr);
    const std::vector<AddressTable::Entry> list = table.Addresses(host);
    if (first == 0) {
        QYX_REQUIRE(list.empty());
        return;
    }
    QYX_REQUIRE(!list.empty() && list.front().address == first);
    for (size_t i = 0; i < list.size(); ++i) {
        QYX_REQUIRE(list[i].address != 0 && list[i].address != 0xFFFFFFFFu);
        if (i > 0)
            QYX_REQUIRE(AddressOrderKey(list[i - 1].address) < AddressOrderKey(list[i].address));
    }
    std::set<uint32_t> handed{first};
    for (size_t i = 1; i < list.size(); ++i) handed.insert(table.ResolveHost(host, nullptr));
    QYX_REQUIRE(handed.size() == list.size());
    for (const auto& e : list) table.ForgetAddress(host, e.address);
    QYX_REQUIRE(table.Addresses(host).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFileSystem files;
    files.files[u"cdn.xml"].bytes.assign(reinterpret_cast<const char*>(data), size);
    AddressTable table(nullptr, u"cdn.xml", &files);
    CheckHost(table, u"files.test");
    CheckHost(table, u"cdn.test");
    return 0;
}
