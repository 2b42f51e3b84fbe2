// The address table: lists of IPv4 addresses per host with use counts, filled from
// "cdn.xml" or the name service, guarded by one lock.
#include "net/address_table.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "platform/file_bytes.h"
#include "platform/socket.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {

void InsertOrdered(std::vector<AddressTable::Entry>& list, uint32_t address, uint32_t uses) {
    uint32_t key = AddressOrderKey(address);
    auto at = std::lower_bound(list.begin(), list.end(), key, [](const auto& e, uint32_t k) {
        return AddressOrderKey(e.address) < k;
    });
    if (at != list.end() && at->address == address) return;  // duplicates count once
    list.insert(at, AddressTable::Entry{address, uses});
}

}  // namespace

uint32_t AddressOrderKey(uint32_t address) {
    unsigned char b[4];
    std::memcpy(b, &address, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool ParseDottedAddress(std::u16string_view text, uint32_t& address) {
    unsigned char b[4];
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != u'.') return false;
            ++i;
        }
        size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 3)
            value = value * 10 + (text[i++] - u'0');
        if (i == start || value > 255) return false;
        b[part] = static_cast<unsigned char>(value);
    }
    if (i != text.size()) return false;
    std::memcpy(&address, b, 4);
    // 255.255.255.255 is the name service's "no address"; 0 means "none" here.
    return address != 0 && address != 0xFFFFFFFFu;
}

std::u16string DottedAddress(uint32_t address) {
    unsigned char b[4];
    std::memcpy(b, &address, 4);
    return Format(u"%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

AddressTable::AddressTable(Network* network, std::u16string cdnFile, FileSystem* files)
    : network_(network),
      files_(files ? files : &NativeFileSystem()),
      cdnFile_(std::move(cdnFile)) {}

std::vector<AddressTable::Entry> AddressTable::ReadCdnFile(std::u16string_view host) const {
    std::vector<Entry> list;
    // The reader takes an empty element name for "any element": no host, no list.
    if (host.empty()) return list;
    const auto bytes = ReadFileBytes(*files_, cdnFile_);
    if (!bytes) return list;
    XmlDocument doc;
    if (!doc.ParseBytes(*bytes)) return list;
    if (!doc.FindElement(u"iplist") || !doc.EnterElement()) return list;
    if (!doc.FindElement(host) || !doc.EnterElement()) return list;
    while (doc.FindElement(u"item")) {
        uint32_t address = 0;
        if (ParseDottedAddress(Trim(doc.GetElementText()), address))
            InsertOrdered(list, address, 0);
    }
    doc.LeaveElement();
    return list;
}

uint32_t AddressTable::ResolveHost(std::u16string_view host, Network* network) {
    std::lock_guard lock(mutex_);
    auto known = hosts_.find(host);
    if (known != hosts_.end()) {
        auto& list = known->second;
        if (list.empty()) return 0;
        // With rotation on, hand out the least-used address (ties go to the earlier
        // one in table order), so that parallel connections spread over all of a
        // host's addresses. Without rotation every connection uses the first.
        auto chosen = list.begin();
        if (Rotate())
            chosen = std::min_element(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
                return a.uses < b.uses;
            });
        ++chosen->uses;
        return chosen->address;
    }
    std::vector<Entry> list = ReadCdnFile(host);
    if (list.empty()) {
        if (!network) return 0;
        std::vector<uint32_t> found = network->ResolveName(host);
        if (found.empty()) return 0;
        for (uint32_t address : found)
            if (address != 0) InsertOrdered(list, address, 0);
    }
    // An empty list is not stored, so the next call asks again.
    if (list.empty()) return 0;
    list.front().uses = 1;
    uint32_t first = list.front().address;
    hosts_.emplace(std::u16string(host), std::move(list));
    return first;
}

void AddressTable::ForgetAddress(std::u16string_view host, uint32_t address) {
    std::lock_guard lock(mutex_);
    auto known = hosts_.find(host);
    if (known == hosts_.end()) return;
    auto& list = known->second;
    std::erase_if(list, [address](const Entry& e) { return e.address == address; });
    if (list.empty()) hosts_.erase(known);
}

void AddressTable::Clear() {
    std::lock_guard lock(mutex_);
    hosts_.clear();
}

std::vector<AddressTable::Entry> AddressTable::Addresses(std::u16string_view host) const {
    std::lock_guard lock(mutex_);
    auto known = hosts_.find(host);
    return known == hosts_.end() ? std::vector<Entry>{} : known->second;
}

AddressTable& GlobalAddressTable() {
    static AddressTable table;
    return table;
}

uint32_t ResolveHost(std::u16string_view host, Network& network) {
    return GlobalAddressTable().ResolveHost(host, &network);
}

void ForgetAddress(std::u16string_view host, uint32_t address) {
    GlobalAddressTable().ForgetAddress(host, address);
}

void ClearAddressTable() {
    GlobalAddressTable().Clear();
}

void SetRotateAddresses(bool on) {
    GlobalAddressTable().SetRotate(on);
}

}  // namespace qyx
