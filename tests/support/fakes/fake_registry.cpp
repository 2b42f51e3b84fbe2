// In-memory registry with two local-machine views.
#include "support/fakes/fake_registry.h"

#include <algorithm>

#include "base/text.h"

namespace qyx {

namespace {

// Holds the store id rather than a node pointer, so each call looks the key up again: once the key
// is deleted, an open handle's calls fail instead of touching a freed node. The registry must
// outlive its handles.
class FakeKey : public RegistryKey {
  public:
    FakeKey(FakeRegistry& reg, FakeRegistry::StoreId id, uint32_t access)
        : reg_(reg), id_(std::move(id)), access_(access) {}

    // A value larger than the buffer gives the same nullopt as a missing one. A 4-byte value is
    // returned for bufferBytes 4 but not for 3.
    std::optional<RegValue> Query(std::u16string_view name, size_t bufferBytes) override {
        auto* node = NodeIf(reg_access::kQueryValue);
        if (!node) return std::nullopt;
        auto it = node->values.find(AsciiLower(name));
        if (it == node->values.end() || it->second.second.data.size() > bufferBytes)
            return std::nullopt;
        return it->second.second;
    }

    bool Set(std::u16string_view name, uint32_t type, std::string_view data) override {
        auto* node = NodeIf(reg_access::kSetValue);
        if (!node) return false;
        // Replaces the whole entry, so the spelling kept for a value name is that of the last
        // write, whereas a key keeps its first.
        node->values[AsciiLower(name)] = {std::u16string(name), RegValue{type, std::string(data)}};
        return true;
    }

    bool DeleteValue(std::u16string_view name) override {
        auto* node = NodeIf(reg_access::kSetValue);
        return node && node->values.erase(AsciiLower(name)) > 0;
    }

    bool ValueExists(std::u16string_view name) override {
        auto* node = NodeIf(reg_access::kQueryValue);
        return node && node->values.count(AsciiLower(name)) > 0;
    }

    // The child list is rebuilt on every call, so an index is only stable while no subkey is added
    // or removed; deleting child 0 moves child 1 into its place.
    std::optional<std::u16string> EnumSubKey(uint32_t index, size_t maxChars) override {
        if (!NodeIf(reg_access::kEnumerateSubKeys)) return std::nullopt;
        const auto& [hive, store32, path] = id_;
        std::vector<std::pair<std::u16string, std::u16string>> children;  // lower, name
        const std::u16string prefix = path + u"\\";
        for (const auto& [id, node] : reg_.keys) {
            const auto& [h, s, p] = id;
            // Keeps direct children only. For path "a" the prefix is "a\": "a\b" passes, "ab"
            // lacks the prefix, and "a\b\c" has a further backslash after it.
            if (h != hive || s != store32 || p.size() <= prefix.size() ||
                p.compare(0, prefix.size(), prefix) != 0 ||
                p.find(u'\\', prefix.size()) != std::u16string::npos)
                continue;
            children.emplace_back(p.substr(prefix.size()), node.name);
        }
        std::sort(children.begin(), children.end());
        if (index >= children.size()) return std::nullopt;
        const std::u16string& name = children[index].second;
        // An over-long name gives an empty string, not nullopt, so a caller can tell it from the
        // end of the list and go on to the next index.
        return name.size() > maxChars ? std::u16string() : name;
    }

  private:
    // Every bit of the right must be in the mask given at open time. A missing right and a deleted
    // key both give null. The pointer stays good until the node is erased, since map nodes don't
    // move.
    FakeRegistry::Node* NodeIf(uint32_t right) {
        if ((access_ & right) != right) return nullptr;
        auto it = reg_.keys.find(id_);
        return it == reg_.keys.end() ? nullptr : &it->second;
    }

    FakeRegistry& reg_;
    FakeRegistry::StoreId id_;
    uint32_t access_;
};

}  // namespace

// Parts keep the caller's case for display names, while lower is the lookup form: "Soft\\Foo\"
// gives parts Soft and Foo and lower "soft\foo". On failure parts is empty and lower is left as it
// was.
bool FakeRegistry::Normalise(std::u16string_view path, std::u16string& lower,
                             std::vector<std::u16string>& parts) {
    parts.clear();
    std::u16string_view rest = path;
    if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    if (rest.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t cut = rest.find(u'\\', start);
        std::u16string_view part = rest.substr(start, cut == rest.npos ? rest.npos : cut - start);
        // Empty components (two backslashes in a row) are skipped, as the system does.
        if (!part.empty()) parts.emplace_back(part);
        if (cut == rest.npos) break;
        start = cut + 1;
    }
    // Reached by a path of backslashes alone, such as "\\\", which has no component left to name a
    // key.
    if (parts.empty()) return false;
    lower.clear();
    for (const auto& part : parts) {
        if (!lower.empty()) lower += u'\\';
        lower += AsciiLower(part);
    }
    return true;
}

// With defaultView32 true, both values of view32 lead to the 32-bit store; the 64-bit one is then
// reached only through the direct-access methods.
bool FakeRegistry::StoreOf(Hive hive, bool view32) const {
    if (hive != Hive::LocalMachine) return false;
    return view32 || defaultView32;
}

// Forces the store flag to false outside the local machine, so both values of store32 find the
// same key there.
FakeRegistry::StoreId FakeRegistry::Id(Hive hive, bool store32, const std::u16string& lower) const {
    return {static_cast<int>(hive), hive == Hive::LocalMachine && store32, lower};
}

std::unique_ptr<RegistryKey> FakeRegistry::Open(Hive hive, std::u16string_view path,
                                                uint32_t access, bool view32) {
    std::u16string lower;
    std::vector<std::u16string> parts;
    bool ok = Normalise(path, lower, parts) && keys.count(Id(hive, StoreOf(hive, view32), lower));
    // Logged before the failure return, so failed opens are recorded too, with the path as the
    // caller wrote it. Access rights play no part in ok; the handle checks them on each use.
    calls.push_back({hive, std::u16string(path), access, view32, false, ok});
    if (!ok) return nullptr;
    return std::make_unique<FakeKey>(*this, Id(hive, StoreOf(hive, view32), lower), access);
}

std::unique_ptr<RegistryKey> FakeRegistry::Create(Hive hive, std::u16string_view path,
                                                  uint32_t access, bool view32) {
    std::u16string lower;
    std::vector<std::u16string> parts;
    bool ok = Normalise(path, lower, parts);
    calls.push_back({hive, std::u16string(path), access, view32, true, ok});
    if (!ok) return nullptr;
    const bool store = StoreOf(hive, view32);
    std::u16string sofar;
    for (const auto& part : parts) {
        if (!sofar.empty()) sofar += u'\\';
        sofar += part;
        // Creates every missing ancestor as well: "A\B\C" yields nodes a, a\b and a\b\c, so each
        // level can be opened and enumerated. An existing node is reused with its values intact.
        auto& node = keys[Id(hive, store, AsciiLower(sofar))];
        if (node.name.empty()) node.name = part;
    }
    return std::make_unique<FakeKey>(*this, Id(hive, store, lower), access);
}

// Returns false when the key itself is absent, before any descendant is looked at. Deletions are
// not added to the call log.
bool FakeRegistry::DeleteTree(Hive hive, std::u16string_view path, bool view32) {
    std::u16string lower;
    std::vector<std::u16string> parts;
    if (!Normalise(path, lower, parts)) return false;
    const bool store = StoreOf(hive, view32);
    if (!keys.erase(Id(hive, store, lower))) return false;
    // The trailing backslash protects siblings: deleting "foo" removes "foo\bar" but leaves
    // "foobar".
    const std::u16string prefix = lower + u"\\";
    for (auto it = keys.begin(); it != keys.end();) {
        const auto& [h, s, p] = it->first;
        // Repeats the rule in Id that the flag counts only for the local machine; otherwise
        // current-user descendants, stored with false, would be missed when store is true.
        if (h == static_cast<int>(hive) && s == (hive == Hive::LocalMachine && store) &&
            p.compare(0, prefix.size(), prefix) == 0)
            it = keys.erase(it);
        else
            ++it;
    }
    return true;
}

void FakeRegistry::PutKey(Hive hive, bool store32, std::u16string_view path) {
    std::u16string lower;
    std::vector<std::u16string> parts;
    if (!Normalise(path, lower, parts)) return;
    std::u16string sofar;
    for (const auto& part : parts) {
        if (!sofar.empty()) sofar += u'\\';
        sofar += part;
        auto& node = keys[Id(hive, store32, AsciiLower(sofar))];
        if (node.name.empty()) node.name = part;
    }
}

void FakeRegistry::Put(Hive hive, bool store32, std::u16string_view path, std::u16string_view name,
                       RegValue value) {
    // Creates the key and its ancestors with their display names first; the lookup below would
    // otherwise add a node with an empty name and no parents.
    PutKey(hive, store32, path);
    std::u16string lower;
    std::vector<std::u16string> parts;
    if (!Normalise(path, lower, parts)) return;
    keys[Id(hive, store32, lower)].values[AsciiLower(name)] = {std::u16string(name),
                                                               std::move(value)};
}

void FakeRegistry::PutString(Hive hive, bool store32, std::u16string_view path,
                             std::u16string_view name, std::u16string_view text) {
    Put(hive, store32, path, name, RegValue{reg_type::kSz, RegTextToBytes(text)});
}

void FakeRegistry::PutDword(Hive hive, bool store32, std::u16string_view path,
                            std::u16string_view name, uint32_t value) {
    std::string data(4, '\0');
    // Stores the low byte first, as Windows lays out a DWORD: 0x12345678 becomes the bytes 78 56
    // 34 12.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    Put(hive, store32, path, name, RegValue{reg_type::kDword, data});
}

// A bad path, a missing key and a missing value all give nullopt. Lookups use find, so asking
// never adds a key.
std::optional<RegValue> FakeRegistry::Get(Hive hive, bool store32, std::u16string_view path,
                                          std::u16string_view name) const {
    std::u16string lower;
    std::vector<std::u16string> parts;
    if (!Normalise(path, lower, parts)) return std::nullopt;
    auto it = keys.find(Id(hive, store32, lower));
    if (it == keys.end()) return std::nullopt;
    auto v = it->second.values.find(AsciiLower(name));
    if (v == it->second.values.end()) return std::nullopt;
    return v->second.second;
}

std::optional<std::u16string> FakeRegistry::GetString(Hive hive, bool store32,
                                                      std::u16string_view path,
                                                      std::u16string_view name) const {
    auto v = Get(hive, store32, path, name);
    if (!v) return std::nullopt;
    // The stored type is not checked; whatever bytes the value holds are decoded as text.
    return RegBytesToText(v->data);
}

bool FakeRegistry::HasKey(Hive hive, bool store32, std::u16string_view path) const {
    std::u16string lower;
    std::vector<std::u16string> parts;
    return Normalise(path, lower, parts) && keys.count(Id(hive, store32, lower)) > 0;
}

}  // namespace qyx
