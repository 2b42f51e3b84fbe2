// Resources port: embedded resource bytes by type and integer id.
// Windows: FindResourceW/LoadResource in the module's default language.
// Natively: the same files the product build embeds, read from the source tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qyx {

class Resources {
  public:
    virtual ~Resources() = default;
    // Type is the resource type name ("XML", "EXE", "PNG", "ZIPRES"). Nothing when
    // the resource is missing or cannot be loaded; an empty string for a zero-size one.
    virtual std::optional<std::string> Load(std::u16string_view type, int id) = 0;
};

}  // namespace qyx
