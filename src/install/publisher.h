// The expected publisher of downloaded setup programs. A product build may name it; a
// validly signed file from anyone else is then refused like an unsigned one.
#pragma once

#include <string>
#include <string_view>

#include "platform/trust.h"

namespace qyx {

// The build's setting (kProductExpectedPublisher; empty when the build names none).
std::u16string BuildExpectedPublisher();

// `expected` is empty (any trusted signer), "sha256:" followed by the hex SHA-256 of the
// signer's DER SubjectPublicKeyInfo (case and ':' separators ignored), or a subject: the
// whole X.500 subject text or just its common name, compared without ASCII case.
bool PublisherMatches(std::u16string_view expected, const SignerIdentity& signer);

}  // namespace qyx
