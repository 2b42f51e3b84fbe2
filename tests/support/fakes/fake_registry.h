// In-memory registry for native tests: the local-machine hive has a 32-bit and a 64-bit
// view, the current-user hive one store. Keys and value names are case-insensitive,
// access masks are enforced (a read needs query access, a write set-value access) and
// every open or create is logged with its view flag so tests can check what was asked.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry.h"

namespace qyx {

class FakeRegistry : public Registry {
  public:
    struct Call {
        Hive hive;
        std::u16string path;
        uint32_t access;
        bool view32;
        bool create;
        bool ok;
    };

    // Which local-machine view a call without the 32-bit flag reaches. True models this
    // program (32-bit) on 64-bit Windows; false a process whose default is the 64-bit view.
    bool defaultView32 = true;
    std::vector<Call> calls;

    std::unique_ptr<RegistryKey> Open(Hive hive, std::u16string_view path, uint32_t access,
                                      bool view32) override;
    std::unique_ptr<RegistryKey> Create(Hive hive, std::u16string_view path, uint32_t access,
                                        bool view32) override;
    bool DeleteTree(Hive hive, std::u16string_view path, bool view32) override;

    // Direct access to a store, bypassing views and access checks (`store32` picks the
    // local machine's 32-bit store; ignored for the current user).
    void Put(Hive hive, bool store32, std::u16string_view path, std::u16string_view name,
             RegValue value);
    void PutString(Hive hive, bool store32, std::u16string_view path, std::u16string_view name,
                   std::u16string_view text);
    void PutDword(Hive hive, bool store32, std::u16string_view path, std::u16string_view name,
                  uint32_t value);
    void PutKey(Hive hive, bool store32, std::u16string_view path);
    std::optional<RegValue> Get(Hive hive, bool store32, std::u16string_view path,
                                std::u16string_view name) const;
    std::optional<std::u16string> GetString(Hive hive, bool store32, std::u16string_view path,
                                            std::u16string_view name) const;
    bool HasKey(Hive hive, bool store32, std::u16string_view path) const;

    // Internal representation, shared with the key objects.
    using StoreId = std::tuple<int, bool, std::u16string>;  // hive, 32-bit store, lower path
    struct Node {
        std::u16string name;  // last component as first written
        std::map<std::u16string, std::pair<std::u16string, RegValue>> values;  // by lower name
    };
    std::map<StoreId, Node> keys;

    // Normalised lower-case path without empty components; false for an empty path.
    static bool Normalise(std::u16string_view path, std::u16string& lower,
                          std::vector<std::u16string>& parts);
    StoreId Id(Hive hive, bool store32, const std::u16string& lower) const;
    bool StoreOf(Hive hive, bool view32) const;
};

}  // namespace qyx
