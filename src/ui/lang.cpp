// CLang: language table, locale lookup and the embedded text table.
#include "ui/lang.h"

#include "base/text.h"
#include "platform/resources.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {

// The maker's brand as the embedded texts write it.
constexpr std::u16string_view kMakerBrand = u"Pelmarch";
constexpr int kLangResourceId = 103;

struct LocaleRow {
    uint32_t lcid;
    const char16_t* name;
};

// Russian's display name starts with a Latin capital P, as the descriptors write it.
constexpr LocaleRow kLocales[] = {
    {0x080C, u"Français"},  {0x0C0C, u"Français"},  {0x040C, u"Français"}, {0x140C, u"Français"},
    {0x180C, u"Français"},  {0x100C, u"Français"},  {0x0C07, u"Deutsch"},  {0x0407, u"Deutsch"},
    {0x1407, u"Deutsch"},   {0x1007, u"Deutsch"},   {0x0807, u"Deutsch"},  {0x0411, u"日本語"},
    {0x0416, u"Português"}, {0x0816, u"Português"}, {0x2C0A, u"Español"},  {0x400A, u"Español"},
    {0x340A, u"Español"},   {0x240A, u"Español"},   {0x140A, u"Español"},  {0x1C0A, u"Español"},
    {0x300A, u"Español"},   {0x440A, u"Español"},   {0x100A, u"Español"},  {0x480A, u"Español"},
    {0x080A, u"Español"},   {0x4C0A, u"Español"},   {0x180A, u"Español"},  {0x3C0A, u"Español"},
    {0x280A, u"Español"},   {0x500A, u"Español"},   {0x040A, u"Español"},  {0x0C0A, u"Español"},
    {0x380A, u"Español"},   {0x200A, u"Español"},   {0x0410, u"Italiano"}, {0x0810, u"Italiano"},
    {0x0404, u"中文繁體"},  {0x0C04, u"中文繁體"},  {0x0804, u"中文简体"}, {0x1004, u"中文简体"},
    {0x0419, u"Pусский"},   {0x0819, u"Pусский"},   {0x0413, u"Dutch"},    {0x0813, u"Dutch"},
};
static_assert(sizeof(kLocales) / sizeof(kLocales[0]) == 44);

}  // namespace

CLang::CLang(Resources& resources, uint32_t systemLcid)
    : resources_(resources),
      langCodes_{{u"English", u"ENG"},  {u"Deutsch", u"DEU"},   {u"Français", u"FRA"},
                 {u"Italiano", u"ITA"}, {u"Português", u"PTG"}, {u"Español", u"ESP"},
                 {u"Dutch", u"DUT"},    {u"Pусский", u"RUS"},   {u"日本語", u"JPN"},
                 {u"中文繁體", u"CHA"}, {u"中文简体", u"CHS"}},
      currentLanguage_(u"English") {
    std::u16string local = LanguageForLocale(systemLcid);
    if (!local.empty()) currentLanguage_ = std::move(local);
}

std::u16string CLang::LanguageForLocale(uint32_t lcid) {
    for (const auto& row : kLocales)
        if (row.lcid == lcid) return row.name;
    return {};
}

int CLang::loadLangXML(std::u16string_view brand) {
    const std::optional<std::string> bytes = resources_.Load(u"XML", kLangResourceId);
    if (!bytes || bytes->empty()) return 0;
    XmlDocument doc;
    if (!doc.ParseText(Utf8ToUtf16(*bytes))) return 0;
    if (!doc.FindElement(u"Lang")) return 0;
    doc.EnterElement();
    const bool keepBrand = AsciiLower(brand) == AsciiLower(kMakerBrand);
    auto readItems = [&] {
        while (doc.FindElement(u"item")) {
            std::u16string text = doc.GetElementText();
            if (!keepBrand) text = ReplaceAll(text, kMakerBrand, brand);
            texts_[doc.GetAttribute(u"name")] = std::move(text);
        }
    };
    readItems();
    doc.LeaveElement();
    // A product build may add `<Language name="...">` blocks of items: the block of the
    // display language at load time overrides the table above, in file order.
    doc.ResetChildPos();
    while (doc.FindChildElement(u"Language")) {
        doc.EnterElement();
        if (doc.GetAttribute(u"name") == currentLanguage_) {
            doc.EnterElement();
            readItems();
            doc.LeaveElement();
        }
        doc.LeaveElement();
    }
    return 1;
}

std::u16string CLang::GetText(std::u16string_view key) const {
    // A plain lookup: worker threads read the table without a lock, so a miss must not
    // insert anything.
    const auto it = texts_.find(key);
    if (it == texts_.end() || it->second.empty()) return std::u16string(key);
    return it->second;
}

std::u16string CLang::GetLangCode(std::u16string_view displayName) const {
    for (const auto& [name, code] : langCodes_)
        if (name == displayName) return code;
    return u"ENG";
}

void CLang::SetCurrentLanguage(std::u16string_view displayName) {
    currentLanguage_.assign(displayName);
}

}  // namespace qyx
