// Build settings from compile definitions; the product folder's settings feed them.
#include "config/build_settings.h"

#include "base/text.h"

#ifndef QYX_LICENSE_HOST
#define QYX_LICENSE_HOST "http://www.example.invalid"
#endif

namespace qyx {

std::u16string MakerLicensePage() {
    return FromAscii(QYX_LICENSE_HOST) + u"/license.html";
}

}  // namespace qyx
