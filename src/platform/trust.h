// Trust port: Authenticode verification of a file that stays open afterwards. The
// file is opened first, the signature of that open handle is verified, and the handle
// is then held (others may only read) so the file that was checked is the one that runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qyx {

// An open file handle, read access, shared for reading only; closed on destruction.
class HeldFile {
  public:
    virtual ~HeldFile() = default;
};

// Who signed a file: the leaf signer certificate.
struct SignerIdentity {
    std::u16string subject;       // X.500 text of the subject, e.g. "C=DE, O=Maker, CN=Maker"
    std::u16string commonName;    // the subject's simple display name
    std::string publicKeySha256;  // lower-case hex SHA-256 of the DER SubjectPublicKeyInfo
};

enum class TrustVerdict {
    kTrusted,     // signed, the digest matches and the chain ends in a trusted root
    kCannotOpen,  // the file could not be opened; nothing is held
    kNotTrusted,  // unsigned, altered, or the chain is not trusted
};

struct VerifiedFile {
    TrustVerdict verdict = TrustVerdict::kCannotOpen;
    std::unique_ptr<HeldFile> file;  // held whenever the file could be opened
    SignerIdentity signer;           // filled when trusted
    uint32_t status = 0;             // the platform's verification status, for diagnosis
};

class Trust {
  public:
    virtual ~Trust() = default;
    virtual VerifiedFile OpenAndVerify(std::u16string_view path) = 0;
};

}  // namespace qyx
