// Registry adapter: HKEY handles owned by key objects; the 32-bit view is the
// KEY_WOW64_32KEY flag, added only when the caller asks for it.
#include <windows.h>

#include <vector>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

// Opens, creates and deletes registry keys under one of two roots, and reads, writes and
// enumerates what they hold. Win32Registry turns a hive, path and view into an open HKEY and hands
// it to a Win32Key, which works on that handle until its destructor closes it. Failures come back
// as null, nullopt or false, without the Windows error code.
HKEY Root(Hive hive) {
    return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM ViewFlag(bool view32) {
    return view32 ? KEY_WOW64_32KEY : 0;
}

// Value names must be NUL-terminated; an empty name is the default value.
std::u16string Name(std::u16string_view name) {
    return std::u16string(name);
}

class Win32Key : public RegistryKey {
  public:
    // Takes ownership of an open handle; copying is deleted because two owners would close it
    // twice.
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    // bufferBytes is a hard limit: a larger value gives ERROR_MORE_DATA and so nullopt, the same
    // answer as for a missing value.
    std::optional<RegValue> Query(std::u16string_view name, size_t bufferBytes) override {
        std::string buffer(bufferBytes, '\0');
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(bufferBytes);
        const std::u16string n = Name(name);
        LONG rc = RegQueryValueExW(key_, W(n), nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // size now holds the bytes stored, so a 10-byte value read with a 256-byte buffer comes
        // back as 10 bytes, a stored terminator included.
        buffer.resize(size);
        return RegValue{type, std::move(buffer)};
    }

    // data is written byte for byte, so for string types the caller must include the terminating
    // NUL.
    bool Set(std::u16string_view name, uint32_t type, std::string_view data) override {
        const std::u16string n = Name(name);
        return RegSetValueExW(key_, W(n), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }

    bool DeleteValue(std::u16string_view name) override {
        const std::u16string n = Name(name);
        return RegDeleteValueW(key_, W(n)) == ERROR_SUCCESS;
    }

    bool ValueExists(std::u16string_view name) override {
        const std::u16string n = Name(name);
        return RegQueryValueExW(key_, W(n), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    // Walk index up from 0 until nullopt. An empty string is not the end: that name was longer
    // than maxChars, and the caller goes on with the next index.
    std::optional<std::u16string> EnumSubKey(uint32_t index, size_t maxChars) override {
        // One slot more than maxChars, since the length passed in counts the terminating NUL while
        // the one returned does not.
        std::vector<wchar_t> buffer(maxChars + 1, L'\0');
        DWORD length = static_cast<DWORD>(buffer.size());
        LONG rc =
            RegEnumKeyExW(key_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) return std::u16string();  // too long: skipped
        if (rc != ERROR_SUCCESS) return std::nullopt;
        return FromW(buffer.data(), length);
    }

  private:
    HKEY key_;
};

class Win32Registry : public Registry {
  public:
    std::unique_ptr<RegistryKey> Open(Hive hive, std::u16string_view path, uint32_t access,
                                      bool view32) override {
        const std::u16string p(path);
        HKEY key = nullptr;
        if (RegOpenKeyExW(Root(hive), W(p), 0, access | ViewFlag(view32), &key) != ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32Key>(key);
    }

    std::unique_ptr<RegistryKey> Create(Hive hive, std::u16string_view path, uint32_t access,
                                        bool view32) override {
        const std::u16string p(path);
        HKEY key = nullptr;
        // Opens the key if it already exists, so success does not mean a new one was made.
        if (RegCreateKeyExW(Root(hive), W(p), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            access | ViewFlag(view32), nullptr, &key, nullptr) != ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32Key>(key);
    }

    bool DeleteTree(Hive hive, std::u16string_view path, bool view32) override {
        const std::u16string p(path);
        HKEY key = nullptr;
        if (RegOpenKeyExW(Root(hive), W(p), 0, KEY_ALL_ACCESS | ViewFlag(view32), &key) !=
            ERROR_SUCCESS)
            return false;
        // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyExW, which
        // is the call that honours the view flag.
        LONG rc = RegDeleteTreeW(key, nullptr);
        // Closed before the result is looked at, so both outcomes release the handle.
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return false;
        return RegDeleteKeyExW(Root(hive), W(p), ViewFlag(view32), 0) == ERROR_SUCCESS;
    }
};

}  // namespace

std::unique_ptr<Registry> MakeWin32Registry() {
    return std::make_unique<Win32Registry>();
}

}  // namespace qyx
