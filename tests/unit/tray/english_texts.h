// The committed string table, loaded as the installer loads it, for the tray and
// message-box tests.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/resources.h"
#include "ui/lang.h"

namespace qyx {

class LangResource : public Resources {
  public:
    std::optional<std::string> Load(std::u16string_view type, int id) override {
        if (type != u"XML" || id != 103) return std::nullopt;
        std::ifstream in(QYX_SOURCE_DIR "/src/ui/lang.xml", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// English texts with the brand of the sample product.
struct EnglishTexts {
    LangResource resource;
    CLang lang{resource, 0x0409};
    bool loaded = lang.loadLangXML(u"Brandname") == 1;
};

}  // namespace qyx
