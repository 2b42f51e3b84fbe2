// Limits that the simple HTTP client and the download engine's segment workers share.
#pragma once

#include <cstddef>

namespace qyx {

// Redirects followed for one request; one more fails it, so a redirect loop ends.
inline constexpr int kMaxRedirects = 10;
// Body bytes kept from one response (the client), or from the header's chunk (a worker).
inline constexpr size_t kBodyCapacity = 8096;

}  // namespace qyx
