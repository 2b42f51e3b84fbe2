// Off Windows there is no native window host, and the system font is the host's
// CJK-capable sans-serif font file.
#include "platform/window_host.h"
#include "ui/kit/font.h"

namespace qyx {

std::unique_ptr<WindowHost> CreateNativeWindowHost() {
    return nullptr;
}

std::unique_ptr<FontProvider> CreateSystemFontProvider() {
    return std::make_unique<FileFontProvider>(std::vector<std::string>{
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    });
}

}  // namespace qyx
