// Proxy settings port on WinHTTP and the credential store. WinHTTP only reads the
// user's settings (WinHttpGetIEProxyConfigForCurrentUser) and runs auto-config scripts
// (WinHttpGetProxyForUrl, with WPAD when the settings ask for detection); every
// request of ours goes through our own sockets. Credentials for a proxy are the
// generic ones stored under its host name. A proxy asking for Negotiate or NTLM gets
// an SSPI context on the current user's logon (no explicit credentials).
#define SECURITY_WIN32
// secur32 is delay-loaded: its calls must go through the import stubs, not a dllimport
// pointer, or the linker may drop the stub and leave the slot at 0.
#define _NO_KSECDD_IMPORT_
#include <windows.h>

#include <security.h>
#include <wincred.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "platform/proxy_settings.h"

namespace qyx {

namespace {

std::u16string TakeGlobal(LPWSTR text) {
    std::u16string out;
    if (text) {
        out = reinterpret_cast<const char16_t*>(text);
        GlobalFree(text);
    }
    return out;
}

class WinHttpSession {
  public:
    WinHttpSession()
        : handle_(WinHttpOpen(L"Qyx", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0)) {}
    ~WinHttpSession() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    WinHttpSession(const WinHttpSession&) = delete;
    WinHttpSession& operator=(const WinHttpSession&) = delete;
    HINTERNET get() const { return handle_; }

  private:
    HINTERNET handle_;
};

// One client context over the legs of a logon; the handles are freed with it.
class SspiLogon final : public ProxyLogon {
  public:
    SspiLogon(std::u16string_view package, std::u16string_view proxyHost)
        : package_(package.begin(), package.end()),
          // The proxy's service name, for Kerberos under Negotiate.
          target_(L"HTTP/" + std::wstring(proxyHost.begin(), proxyHost.end())) {
        TimeStamp expiry;
        haveCredentials_ = AcquireCredentialsHandleW(nullptr, package_.data(), SECPKG_CRED_OUTBOUND,
                                                     nullptr, nullptr, nullptr, nullptr,
                                                     &credentials_, &expiry) == SEC_E_OK;
    }
    ~SspiLogon() override {
        if (haveContext_) DeleteSecurityContext(&context_);
        if (haveCredentials_) FreeCredentialsHandle(&credentials_);
    }
    SspiLogon(const SspiLogon&) = delete;
    SspiLogon& operator=(const SspiLogon&) = delete;
    bool Usable() const { return haveCredentials_; }

    bool Next(const std::string& challenge, std::string& token) override {
        if (!haveCredentials_ || done_ || (haveContext_ && challenge.empty())) return false;
        std::vector<char> in(challenge.begin(), challenge.end());
        SecBuffer inBuffer{static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
        SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
        unsigned long attributes = 0;
        TimeStamp expiry;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials_, haveContext_ ? &context_ : nullptr, target_.data(),
            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION, 0, SECURITY_NATIVE_DREP,
            haveContext_ ? &inDesc : nullptr, 0, &context_, &outDesc, &attributes, &expiry);
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) haveContext_ = true;
        token.clear();
        if (outBuffer.pvBuffer) {
            token.assign(static_cast<const char*>(outBuffer.pvBuffer), outBuffer.cbBuffer);
            FreeContextBuffer(outBuffer.pvBuffer);
        }
        if (status == SEC_E_OK) done_ = true;  // this token is the last
        return (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) && !token.empty();
    }

  private:
    std::wstring package_;
    std::wstring target_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    bool done_ = false;
};

class WinProxySettings final : public ProxySettings {
  public:
    ProxyConfig Read() override {
        ProxyConfig config;
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return config;
        config.autoDetect = ie.fAutoDetect != FALSE;
        config.autoConfigUrl = TakeGlobal(ie.lpszAutoConfigUrl);
        config.proxy = TakeGlobal(ie.lpszProxy);
        config.bypass = TakeGlobal(ie.lpszProxyBypass);
        return config;
    }

    bool ResolveAuto(const ProxyConfig& config, std::u16string_view url,
                     std::u16string& proxies) override {
        WinHttpSession session;
        if (!session.get()) return false;
        WINHTTP_AUTOPROXY_OPTIONS options{};
        std::wstring script(config.autoConfigUrl.begin(), config.autoConfigUrl.end());
        if (!script.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        } else if (config.autoDetect) {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        } else {
            return false;
        }
        options.fAutoLogonIfChallenged = TRUE;
        const std::wstring address(url.begin(), url.end());
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info)) return false;
        const std::u16string list = TakeGlobal(info.lpszProxy);
        TakeGlobal(info.lpszProxyBypass);
        proxies = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? list : std::u16string();
        return true;
    }

    bool Credentials(std::u16string_view proxyHost, std::u16string& user,
                     std::u16string& password) override {
        const std::wstring target(proxyHost.begin(), proxyHost.end());
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return false;
        user = credential->UserName ? reinterpret_cast<const char16_t*>(credential->UserName) : u"";
        const auto* blob = reinterpret_cast<const char16_t*>(credential->CredentialBlob);
        password.assign(blob, blob + credential->CredentialBlobSize / sizeof(char16_t));
        SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        CredFree(credential);
        return !user.empty();
    }

    std::unique_ptr<ProxyLogon> Logon(std::u16string_view package,
                                      std::u16string_view proxyHost) override {
        auto logon = std::make_unique<SspiLogon>(package, proxyHost);
        if (!logon->Usable()) return nullptr;
        return logon;
    }
};

}  // namespace

ProxySettings& SystemProxySettings() {
    static WinProxySettings settings;
    return settings;
}

}  // namespace qyx
