// Off Windows the system font is the host's CJK-capable sans-serif font file.
#include "ui/kit/font.h"

namespace qyx {

std::unique_ptr<FontProvider> CreateSystemFontProvider() {
    return std::make_unique<FileFontProvider>(std::vector<std::string>{
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    });
}

}  // namespace qyx
