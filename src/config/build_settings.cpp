// Values derived from the product build's settings.
#include "config/build_settings.h"

#include "base/text.h"
#include "config/product_settings.h"

namespace qyx {

std::u16string MakerLicensePage() {
    return FromAscii(kProductLicenseHost) + u"/license.html";
}

bool BuildRequiresHttps() {
    return kProductRequireHttps != 0;
}

}  // namespace qyx
