// Paths come from the build (compile definitions set in CMakeLists.txt).
#include "product/product_resources.h"

namespace qyx::test {

void AddProductResources(FakeResources& r) {
    r.Add(u"XML", 106, QYX_TEST_DESCRIPTOR);
    r.Add(u"XML", 103, QYX_TEST_LANG_XML);
    r.Add(u"PNG", 104, QYX_TEST_PRODUCT_DIR "/logo.png");
    r.Add(u"PNG", 108, QYX_TEST_PRODUCT_DIR "/caption_logo.png");
    // The logos drawn at twice the size, when the product has them.
    r.Add(u"PNG2X", 104, QYX_TEST_PRODUCT_DIR "/logo@2x.png");
    r.Add(u"PNG2X", 108, QYX_TEST_PRODUCT_DIR "/caption_logo@2x.png");
    r.Add(u"ICON", 101, QYX_TEST_PRODUCT_DIR "/icon.ico");
    r.Add(u"ZIPRES", 102, QYX_TEST_SKIN_ZIP);
    r.Add(u"EXE", 105, QYX_TEST_CHECKER);
}

}  // namespace qyx::test
