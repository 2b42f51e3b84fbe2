// Matching a signer certificate against the expected publisher setting.
#include "install/publisher.h"

#include "base/text.h"
#include "config/product_settings.h"

namespace qyx {

namespace {

// Decides whether a signer is the expected one: an empty setting accepts any signer, a key-hash
// setting is compared with the signer's key hash, and other text must equal the whole subject or
// the common name.
constexpr std::u16string_view kKeyPrefix = u"sha256:";

std::string NormalisedHex(std::u16string_view text) {
    std::string hex;
    for (char16_t c : text) {
        if (c == u':' || c == u' ') continue;
        if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
        hex.push_back(static_cast<char>(c < 0x80 ? c : '?'));
    }
    return hex;
}

}  // namespace

std::u16string BuildExpectedPublisher() {
    return Trim(FromAscii(kProductExpectedPublisher));
}

bool PublisherMatches(std::u16string_view expected, const SignerIdentity& signer) {
    const std::u16string want = Trim(expected);
    if (want.empty()) return true;
    const std::u16string lower = AsciiLower(want);
    if (lower.starts_with(kKeyPrefix)) {
        const std::string hex = NormalisedHex(std::u16string_view(lower).substr(kKeyPrefix.size()));
        // The length test refuses an unfinished value, so "sha256:" alone cannot match an empty
        // publicKeySha256. The comparison is exact, so the signer's hash must be in lower case.
        return hex.size() == 64 && hex == signer.publicKeySha256;
    }
    if (!signer.subject.empty() && lower == AsciiLower(signer.subject)) return true;
    return !signer.commonName.empty() && lower == AsciiLower(signer.commonName);
}

}  // namespace qyx
