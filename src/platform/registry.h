// Registry port: keys under the local-machine and current-user hives, opened or created
// with an access mask and an optional 32-bit view, typed values and subkey enumeration.
// The caller decides the view: it asks for the 32-bit view only when SystemInfo says the
// process runs under WoW64 (the flag is then added to the access mask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qyx {

enum class Hive { LocalMachine, CurrentUser };

// Access rights, with the values Windows uses so the adapter passes them through.
namespace reg_access {
constexpr uint32_t kQueryValue = 0x0001;
constexpr uint32_t kSetValue = 0x0002;
constexpr uint32_t kCreateSubKey = 0x0004;
constexpr uint32_t kEnumerateSubKeys = 0x0008;
constexpr uint32_t kNotify = 0x0010;
constexpr uint32_t kRead = 0x00020019;       // query, enumerate, notify, read control
constexpr uint32_t kWrite = 0x00020006;      // set value, create subkey, read control
constexpr uint32_t kAllAccess = 0x000F003F;  // everything
}  // namespace reg_access

// Value types, with the values Windows uses.
namespace reg_type {
constexpr uint32_t kNone = 0;
constexpr uint32_t kSz = 1;
constexpr uint32_t kExpandSz = 2;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;
constexpr uint32_t kMultiSz = 7;
}  // namespace reg_type

struct RegValue {
    uint32_t type = reg_type::kNone;
    std::string data;  // raw bytes as stored
};

// An open key; closing happens on destruction. Empty value name = the default value.
class RegistryKey {
  public:
    virtual ~RegistryKey() = default;

    // Reads a value into a buffer of `bufferBytes` bytes: nothing when the value is
    // missing, larger than the buffer, or the key lacks query access.
    virtual std::optional<RegValue> Query(std::u16string_view name, size_t bufferBytes) = 0;
    virtual bool Set(std::u16string_view name, uint32_t type, std::string_view data) = 0;
    virtual bool DeleteValue(std::u16string_view name) = 0;
    // Name of the subkey at `index` (names longer than `maxChars` fail); nothing at the end.
    virtual std::optional<std::u16string> EnumSubKey(uint32_t index, size_t maxChars) = 0;

    // Typed helpers over Query/Set.
    // A text read into a zeroed buffer of `bufferBytes`: the units up to the first NUL,
    // whatever the type, and never more than fit with a terminator (bufferBytes / 2 - 1).
    // Nothing when Query fails.
    std::optional<std::u16string> ReadString(std::u16string_view name, size_t bufferBytes);
    // Data length is twice the character count, without a terminating NUL.
    bool WriteString(std::u16string_view name, std::u16string_view text,
                     uint32_t type = reg_type::kSz);
    // A REG_DWORD of 4 bytes; nothing when missing or of another type.
    std::optional<uint32_t> ReadDword(std::u16string_view name);
    bool WriteDword(std::u16string_view name, uint32_t value);
    virtual bool ValueExists(std::u16string_view name) = 0;
};

class Registry {
  public:
    virtual ~Registry() = default;
    // Opens an existing key (path without leading backslash; a trailing one is allowed).
    virtual std::unique_ptr<RegistryKey> Open(Hive hive, std::u16string_view path, uint32_t access,
                                              bool view32) = 0;
    // Opens the key, creating it and its missing parents first.
    virtual std::unique_ptr<RegistryKey> Create(Hive hive, std::u16string_view path,
                                                uint32_t access, bool view32) = 0;
    // Deletes the key with all its subkeys and values.
    virtual bool DeleteTree(Hive hive, std::u16string_view path, bool view32) = 0;
};

// Decodes little-endian UTF-16 bytes up to the first NUL unit (an odd last byte is dropped).
inline std::u16string RegBytesToText(std::string_view data) {
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<uint8_t>(data[i]) |
                                           (static_cast<uint8_t>(data[i + 1]) << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Encodes text as little-endian UTF-16 bytes, without a terminator.
inline std::string RegTextToBytes(std::u16string_view text) {
    std::string data;
    data.reserve(text.size() * 2);
    for (char16_t c : text) {
        data.push_back(static_cast<char>(c & 0xFF));
        data.push_back(static_cast<char>(c >> 8));
    }
    return data;
}

inline std::optional<std::u16string> RegistryKey::ReadString(std::u16string_view name,
                                                             size_t bufferBytes) {
    auto v = Query(name, bufferBytes);
    if (!v) return std::nullopt;
    std::u16string text = RegBytesToText(v->data);
    size_t room = bufferBytes >= 2 ? bufferBytes / 2 - 1 : 0;
    if (text.size() > room) text.resize(room);
    return text;
}

inline bool RegistryKey::WriteString(std::u16string_view name, std::u16string_view text,
                                     uint32_t type) {
    return Set(name, type, RegTextToBytes(text));
}

inline std::optional<uint32_t> RegistryKey::ReadDword(std::u16string_view name) {
    auto v = Query(name, 4);
    if (!v || v->type != reg_type::kDword || v->data.size() != 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(v->data[i]);
    return value;
}

inline bool RegistryKey::WriteDword(std::u16string_view name, uint32_t value) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return Set(name, reg_type::kDword, data);
}

}  // namespace qyx
