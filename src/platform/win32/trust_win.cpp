// Trust port on Windows: WinVerifyTrust (generic verify action, no UI) on an open file
// handle, then the leaf signer's subject and public-key digest from the provider data.
//
// Under Wine the verdict comes from Wine's own wintrust/crypt32: it checks the PE image
// digest against the signature and builds the chain against the prefix's root stores
// (the test root is added to the local machine's "Root" store of the test prefix only).
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

class HeldFileWin final : public HeldFile {
  public:
    explicit HeldFileWin(HANDLE h) : h_(h) {}
    ~HeldFileWin() override { CloseHandle(h_); }
    HeldFileWin(const HeldFileWin&) = delete;
    HeldFileWin& operator=(const HeldFileWin&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

class CryptProvider {
  public:
    CryptProvider() {
        if (!CryptAcquireContextW(&prov_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            prov_ = 0;
    }
    ~CryptProvider() {
        if (prov_) CryptReleaseContext(prov_, 0);
    }
    CryptProvider(const CryptProvider&) = delete;
    CryptProvider& operator=(const CryptProvider&) = delete;
    HCRYPTPROV get() const { return prov_; }

  private:
    HCRYPTPROV prov_ = 0;
};

class CryptHash {
  public:
    CryptHash(HCRYPTPROV prov, ALG_ID alg) {
        if (!prov || !CryptCreateHash(prov, alg, 0, 0, &hash_)) hash_ = 0;
    }
    ~CryptHash() {
        if (hash_) CryptDestroyHash(hash_);
    }
    CryptHash(const CryptHash&) = delete;
    CryptHash& operator=(const CryptHash&) = delete;
    HCRYPTHASH get() const { return hash_; }

  private:
    HCRYPTHASH hash_ = 0;
};

std::string Sha256Hex(const std::vector<BYTE>& data) {
    CryptProvider prov;
    CryptHash hash(prov.get(), CALG_SHA_256);
    if (!hash.get() || !CryptHashData(hash.get(), data.data(), static_cast<DWORD>(data.size()), 0))
        return {};
    BYTE digest[32];
    DWORD size = sizeof(digest);
    if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest, &size, 0) || size != sizeof(digest))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (BYTE b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

SignerIdentity IdentityOf(PCCERT_CONTEXT cert) {
    SignerIdentity id;
    const DWORD strType = CERT_X500_NAME_STR;
    DWORD chars = CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, strType, nullptr, 0);
    if (chars > 1) {
        std::wstring text(chars, L'\0');
        CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, strType, text.data(), chars);
        id.subject = FromW(text.c_str());
    }
    chars = CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (chars > 1) {
        std::wstring text(chars, L'\0');
        CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text.data(), chars);
        id.commonName = FromW(text.c_str());
    }
    DWORD size = 0;
    CERT_PUBLIC_KEY_INFO* keyInfo = &cert->pCertInfo->SubjectPublicKeyInfo;
    if (CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, keyInfo, nullptr, &size)) {
        std::vector<BYTE> der(size);
        if (CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, keyInfo, der.data(),
                              &size)) {
            der.resize(size);
            id.publicKeySha256 = Sha256Hex(der);
        }
    }
    return id;
}

// Wine's generic verify policy (wine 8) checks the image digest and the signature but
// accepts a chain that ends in a root nobody trusts. Windows refuses such a chain before
// this point, so checking the signer's chain once more costs nothing there and closes the
// gap under Wine: the chain must verify under the base policy (a trusted root, valid
// signatures and times).
bool ChainEndsInTrustedRoot(PCCERT_CHAIN_CONTEXT chain) {
    if (!chain) return false;
    CERT_CHAIN_POLICY_PARA para{};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain, &para, &status))
        return false;
    return status.dwError == 0 &&
           (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_UNTRUSTED_ROOT) == 0;
}

class Win32Trust final : public Trust {
  public:
    VerifiedFile OpenAndVerify(std::u16string_view path) override {
        VerifiedFile result;
        const std::u16string pathText(path);
        HANDLE h = CreateFileW(W(pathText), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return result;
        auto held = std::make_unique<HeldFileWin>(h);
        result.verdict = TrustVerdict::kNotTrusted;

        // The path names the file for messages only; the provider reads the handle.
        WINTRUST_FILE_INFO file{};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = W(pathText);
        file.hFile = held->get();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        result.status = static_cast<uint32_t>(status);
        if (status == ERROR_SUCCESS) {
            CRYPT_PROVIDER_DATA* prov = WTHelperProvDataFromStateData(data.hWVTStateData);
            CRYPT_PROVIDER_SGNR* signer =
                prov ? WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0) : nullptr;
            CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
            if (!cert || !cert->pCert) {
                result.status = static_cast<uint32_t>(TRUST_E_NOSIGNATURE);
            } else if (!ChainEndsInTrustedRoot(signer->pChainContext)) {
                result.status = static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT);
            } else {
                result.signer = IdentityOf(cert->pCert);
                result.verdict = TrustVerdict::kTrusted;
            }
        }
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        result.file = std::move(held);
        return result;
    }
};

}  // namespace

std::unique_ptr<Trust> MakeWin32Trust() {
    return std::make_unique<Win32Trust>();
}

}  // namespace qyx
