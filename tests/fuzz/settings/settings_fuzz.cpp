// Fuzz harness for the settings file, which an elevated run reads from a folder every
// user may write: any bytes as the file, loaded into the four fields; then a save and a
// second load, which must give back exactly the values saved. The values are saved
// twice: as the first load left them, and as a window would set them from any text (the
// input itself as the folder and the language). The file lives in memory, behind the
// File port, as the product reads and writes it.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/local_config.h"
#include "config/product_config.h"
#include "config/usage_record.h"
#include "harness.h"
#include "memory_files.h"
#include "platform/platform.h"
#include "xml/utf.h"

namespace {

using namespace qyx;

void RoundTrip(ProductConfig& mgr, Platform& platform) {
    QYX_REQUIRE(SaveLocalConfig(mgr));
    UsageRecord usage;
    ProductConfig again(platform, usage);
    again.configPath = mgr.configPath;
    LoadLocalConfig(again);
    QYX_REQUIRE(again.status == mgr.status);
    QYX_REQUIRE(again.joinUserExperience == mgr.joinUserExperience);
    QYX_REQUIRE(again.installPath == mgr.installPath);
    QYX_REQUIRE(again.selectLang == mgr.selectLang);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string path = u"C:\\Users\\Public\\Documents\\Brand\\DownTask_1234.xml";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::MemoryFileSystem files;
    files.files[path].bytes.assign(bytes);
    Platform platform;
    platform.files = &files;
    UsageRecord usage;
    ProductConfig mgr(platform, usage);
    mgr.configPath = path;
    LoadLocalConfig(mgr);
    RoundTrip(mgr, platform);

    const std::u16string text = Utf8ToUtf16(bytes);
    // Split between two characters, not inside a surrogate pair.
    size_t half = text.size() / 2;
    if (half < text.size() && text[half] >= 0xDC00 && text[half] <= 0xDFFF) ++half;
    mgr.installPath = text.substr(0, half);
    mgr.selectLang = text.substr(half);
    mgr.status = static_cast<int32_t>(size) - 2;
    RoundTrip(mgr, platform);
    return 0;
}
