// Test root import into the local machine's "Root" system store (see test_root.h).
// Wine's crypt32 keeps that store in the prefix's registry, and its chain engine reads it
// beside the host's certificate bundle, so the root is trusted in that prefix only.
#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/text.h"
#include "signing/test_root.h"

namespace qyx::testing {

bool TrustTestRoot(const std::u16string& derPath) {
    std::ifstream in(reinterpret_cast<const wchar_t*>(derPath.c_str()), std::ios::binary);
    std::vector<char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) return false;
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return false;
    // USE_EXISTING, not REPLACE_EXISTING: replacing is a delete and an add in the shared
    // registry store, and a trust check in another process between the two (a test
    // running alongside) would find no root and refuse a well-signed file.
    const BOOL ok = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return ok != 0;
}

}  // namespace qyx::testing
