// The string table and language directory: user-visible texts loaded from the
// embedded language XML (with the maker's brand replaced by the product's), the
// installer language codes by display name, and the current display language.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyx {

class Resources;

class CLang {
  public:
    // `systemLcid` is the system default locale (GetSystemDefaultLCID on Windows); it
    // picks the initial display language.
    CLang(Resources& resources, uint32_t systemLcid);

    // Loads the texts of "XML" 103, replacing the maker's brand by `brand`. Items inside
    // a `<Language name="...">` block count only for that display language, taken as it
    // is at the time of the load, and override the plain items.
    // Returns 1 on success, 0 when the resource is missing or empty, does not parse or
    // has no `Lang` root.
    int loadLangXML(std::u16string_view brand);

    // The text under `key`; the key itself when there is none or it is empty.
    std::u16string GetText(std::u16string_view key) const;
    // Installer code of a display name; "ENG" for names not in the table.
    std::u16string GetLangCode(std::u16string_view displayName) const;
    const std::u16string& GetCurrentLanguage() const { return currentLanguage_; }
    void SetCurrentLanguage(std::u16string_view displayName);

    // Display names and codes in table order.
    const std::vector<std::pair<std::u16string, std::u16string>>& LangCodes() const {
        return langCodes_;
    }
    // Display name for a locale identifier; empty when the locale table has none.
    static std::u16string LanguageForLocale(uint32_t lcid);

  private:
    Resources& resources_;
    std::map<std::u16string, std::u16string, std::less<>> texts_;
    std::vector<std::pair<std::u16string, std::u16string>> langCodes_;
    std::u16string currentLanguage_;
};

}  // namespace qyx
