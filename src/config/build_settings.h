// Values derived from the settings baked into a product build (config/product_settings.h).
#pragma once

#include <string>

namespace qyx {

// The maker's licence page: the licence host (kProductLicenseHost) + "/license.html".
std::u16string MakerLicensePage();

// The build asks for https for the runtime record and the downloads (kProductRequireHttps).
bool BuildRequiresHttps();

}  // namespace qyx
