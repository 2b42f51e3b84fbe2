// The server address table: per host name, the IPv4 addresses that connections use,
// each with a use count. A host's list comes from "cdn.xml" in the current folder or,
// failing that, from the name service; an address that timed out is dropped. One
// process-wide table serves every connection; separate instances exist for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

class FileSystem;
class Network;

class AddressTable {
  public:
    struct Entry {
        uint32_t address = 0;  // network byte order
        uint32_t uses = 0;     // times handed out by ResolveHost
    };

    // `network` resolves names for the one-argument ResolveHost; null leaves the
    // process-wide table without one, its users pass theirs. `cdnFile` is read through
    // `files` (null: this build's real files) with the process's current folder as base
    // when relative.
    explicit AddressTable(Network* network = nullptr, std::u16string cdnFile = u"cdn.xml",
                          FileSystem* files = nullptr);

    // An address for the host, or 0 when none can be found. See the .cpp for the choice.
    // Names missing from the table and the CDN file are resolved through `network`
    // (none: not resolved).
    uint32_t ResolveHost(std::u16string_view host, Network* network);
    uint32_t ResolveHost(std::u16string_view host) { return ResolveHost(host, network_); }
    // Drops one address of the host; the host's entry goes when its list is empty.
    void ForgetAddress(std::u16string_view host, uint32_t address);
    void Clear();

    // On by default; the download job turns it off so all its connections use the
    // first address. Safe to flip from any thread.
    void SetRotate(bool on) { rotate_.store(on); }
    bool Rotate() const { return rotate_.load(); }

    // The host's list in table order (empty when the host has no entry).
    std::vector<Entry> Addresses(std::u16string_view host) const;

  private:
    std::vector<Entry> ReadCdnFile(std::u16string_view host) const;

    Network* network_;
    FileSystem* files_;
    std::u16string cdnFile_;
    std::atomic<bool> rotate_{true};
    mutable std::mutex mutex_;
    std::map<std::u16string, std::vector<Entry>, std::less<>> hosts_;
};

// The process-wide table and its operations.
AddressTable& GlobalAddressTable();
uint32_t ResolveHost(std::u16string_view host, Network& network);
void ForgetAddress(std::u16string_view host, uint32_t address);
void ClearAddressTable();
void SetRotateAddresses(bool on);

// Table order: the address's 32-bit value as it lies in memory on a little-endian
// machine, so the last octet is the most significant (10.0.0.2 before 9.0.0.3).
uint32_t AddressOrderKey(uint32_t address);
// Strict dotted quad ("a.b.c.d", each 0-255, nothing else); false otherwise.
bool ParseDottedAddress(std::u16string_view text, uint32_t& address);
// Dotted text of an address; "0.0.0.0" for 0.
std::u16string DottedAddress(uint32_t address);

}  // namespace qyx
