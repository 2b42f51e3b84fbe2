// Sets the current user's proxy settings and a stored proxy credential in the Wine
// prefix, as a user would in the system's settings, or clears both:
//   set_proxy host:port [user password]     set_proxy --clear host
#include <windows.h>

#include <wincred.h>

#include <string>
#include <vector>

namespace {

// Packs the proxy into the binary registry value that holds the connection settings; main calls it
// with an empty string to clear the proxy. Numbers go in as four bytes, lowest first, and each
// text follows its own length, so "a:80" becomes 4, 0, 0, 0 and then its four characters. The blob
// is 56 bytes plus the proxy's length.
bool WriteSettings(const std::string& proxy) {
    std::vector<BYTE> blob;
    auto put32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto putText = [&](const std::string& t) {
        put32(static_cast<DWORD>(t.size()));
        blob.insert(blob.end(), t.begin(), t.end());
    };
    put32(0x46);
    put32(1);
    put32(proxy.empty() ? 1 : 3);
    putText(proxy);
    putText("");
    putText("");
    for (int i = 0; i < 8; ++i) put32(0);
    HKEY key;
    if (RegCreateKeyExW(
            HKEY_CURRENT_USER,
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                                   static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Widens byte by byte with no code page, so arguments are expected to be ASCII.
std::wstring Wide(const char* text) {
    std::string s(text);
    return std::wstring(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--clear") {
        // The result is ignored, so clearing also succeeds when no credential is stored.
        CredDeleteW(Wide(argv[2]).c_str(), CRED_TYPE_GENERIC, 0);
        return WriteSettings("") ? 0 : 1;
    }
    if (argc != 2 && argc != 4) return 2;
    const std::string proxy = argv[1];
    if (!WriteSettings(proxy)) return 1;
    if (argc == 4) {
        // The credential is filed under the host without its port: "proxy.test:3128" gives
        // "proxy.test". --clear must be given that same name.
        std::wstring host = Wide(proxy.substr(0, proxy.rfind(':')).c_str());
        std::wstring user = Wide(argv[2]), password = Wide(argv[3]);
        CREDENTIALW c{};
        c.Type = CRED_TYPE_GENERIC;
        c.TargetName = host.data();
        c.UserName = user.data();
        c.CredentialBlob = reinterpret_cast<BYTE*>(password.data());
        // Counted in bytes without the terminating zero: four characters make 8.
        c.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
        c.Persist = CRED_PERSIST_LOCAL_MACHINE;
        if (!CredWriteW(&c, 0)) return 1;
    }
    return 0;
}
