// Values derived from the settings baked into a product build (config/product_settings.h).
#pragma once

#include <string>

namespace qyx {

// The maker's licence page: the licence host (kProductLicenseHost) + "/license.html".
std::u16string MakerLicensePage();

}  // namespace qyx
