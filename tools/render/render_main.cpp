// qyx_render: frame time of the sample skin on the headless host at 100, 150 and 200 %.
// The skin is the built archive with every control shown, the logos come from the
// product folder and the text from the host's font. Prints, per scale, the first frame
// (fonts made, images decoded and resampled) and the median of the frames after it.
//
//   qyx_render [FRAMES]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_bytes.h"
#include "ui/kit/font.h"
#include "ui/kit/headless_host.h"
#include "ui/kit/window_impl_base.h"
#include "xml/utf.h"

namespace {

using namespace qyx;

class SkinWindow : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYX"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
};

std::optional<std::string> ReadFileBytes(const std::string& path) {
    return qyx::ReadFileBytes(NativeFileSystem(), Utf8ToUtf16(path));
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::optional<std::string> skin = ReadFileBytes(QYX_RENDER_SKIN_ZIP);
    if (!skin) {
        std::fprintf(stderr, "no skin archive at %s\n", QYX_RENDER_SKIN_ZIP);
        return 2;
    }
    FileFontProvider fonts({"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"});
    for (const int dpi : {96, 144, 192}) {
        HeadlessHost host;
        SkinWindow window;
        window.SetFontProvider(&fonts);
        window.SetResourceResolver(
            [&skin](std::u16string_view type, int id) -> std::optional<std::string> {
                const std::string dir = QYX_RENDER_PRODUCT_DIR;
                if (type == u"ZIPRES" && id == 102) return skin;
                const char* name = id == 104 ? "logo" : id == 108 ? "caption_logo" : nullptr;
                if (!name) return std::nullopt;
                if (type == u"PNG") return ReadFileBytes(dir + "/" + name + ".png");
                if (type == u"PNG2X") return ReadFileBytes(dir + "/" + name + "@2x.png");
                return std::nullopt;
            });
        host.SetDpi(dpi);
        if (!window.Create(&host, u"render")) {
            std::fprintf(stderr, "the skin did not load\n");
            return 2;
        }
        auto start = std::chrono::steady_clock::now();
        Canvas first = host.Capture();
        const double firstMs = Ms(std::chrono::steady_clock::now() - start);
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) {
            window.GetPaintManager().Invalidate();
            start = std::chrono::steady_clock::now();
            host.Capture();
            times.push_back(Ms(std::chrono::steady_clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        std::printf("dpi=%d size=%dx%d first_ms=%.2f median_ms=%.3f frames=%d\n", dpi,
                    first.Width(), first.Height(), firstMs, times[times.size() / 2], frames);
    }
    return 0;
}
