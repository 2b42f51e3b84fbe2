// Settings baked into a product build by compile definitions.
#pragma once

#include <string>

namespace qyx {

// The maker's licence page: the licence host (QYX_LICENSE_HOST) + "/license.html".
std::u16string MakerLicensePage();

}  // namespace qyx
