// Checks a file's Authenticode signature with WinVerifyTrust, as Windows does before it
// runs a downloaded program: prints "trusted <signer>" and exits 0, or prints the
// verdict's code in hex and exits 1.
//   qyx_check_signature <file>
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>

namespace {

// Reads the signer's display name from the state that WinVerifyTrust keeps between its verify and
// close calls. wmain therefore verifies, calls this only on success, closes the state and then
// prints the verdict. A missing signer or an empty chain gives "?".
std::wstring SignerName(HANDLE stateData) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* signer =
        data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
    if (!signer || !signer->pasCertChain || signer->csCertChain == 0) return L"?";
    const CERT_CONTEXT* cert = signer->pasCertChain[0].pCert;
    wchar_t name[256] = {};
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
    return name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = argv[1];
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA trust = {};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    // Revocation is not checked, so a revoked certificate does not by itself change the verdict.
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    const LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    // Copied into a string now, because the close call below releases the state.
    const std::wstring signer = verdict == ERROR_SUCCESS ? SignerName(trust.hWVTStateData) : L"";
    // Needed after a failed check too, since the verify call may have allocated state either way.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    if (verdict != ERROR_SUCCESS) {
        // An unsigned file, for example, typically gives 0x800B0100.
        std::printf("untrusted 0x%08lX\n", static_cast<unsigned long>(verdict));
        return 1;
    }
    std::printf("trusted %ls\n", signer.c_str());
    return 0;
}
