// Trusting the test root certificate inside the test Wine prefix: adds it to the local
// machine's "Root" store there, so only that prefix trusts the test signatures.
#pragma once

#include <string>

namespace qyx::testing {

// Adds the DER certificate at `derPath` (replacing an equal one). True on success.
bool TrustTestRoot(const std::u16string& derPath);

}  // namespace qyx::testing
