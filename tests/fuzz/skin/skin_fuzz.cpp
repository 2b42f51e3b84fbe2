// Fuzz harness for the skin: any bytes as the skin archive of a window, which opens the
// ZIP, reads "skin.xml", builds the controls (attributes, image descriptions, inline
// markup), decodes the images it names and paints one frame into the headless host's
// canvas. A window that is created paints a frame of its client size.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "harness.h"
#include "ui/kit/font.h"
#include "ui/kit/headless_host.h"
#include "ui/kit/window_impl_base.h"

namespace {

using namespace qyx;

class SkinWindow : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYXFUZZ"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fonts are loaded once: they are the host's, not input.
    static std::unique_ptr<FontProvider> fonts = CreateSystemFontProvider();
    const std::string archive(reinterpret_cast<const char*>(data), size);
    HeadlessHost host;
    {
        SkinWindow window;
        window.SetFontProvider(fonts.get());
        window.SetResourceResolver(
            [&archive](std::u16string_view type, int id) -> std::optional<std::string> {
                if (type == u"ZIPRES" && id == 102) return archive;
                return std::nullopt;
            });
        if (window.Create(&host, u"skin")) {
            const Canvas frame = host.Capture();
            const HostRect rect = host.GetWindowRect();
            QYX_REQUIRE(frame.Width() == rect.Width() && frame.Height() == rect.Height());
        }
        window.Close();
    }
    return 0;
}
