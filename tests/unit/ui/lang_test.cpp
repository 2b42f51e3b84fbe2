// CLang against the committed language XML and against small hand-made tables.
#include "ui/lang.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/fakes/fake_resources.h"
#include "xml/xml_document.h"

namespace qyx {
namespace {

// Converts to UTF-8 so that results compare with plain char literals and a failed expectation
// prints readable text.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// Serves one "XML" 103 resource, or none.
FakeResources LangXml(std::optional<std::string> xml) {
    // Putting no resource and putting an empty one differ: nullopt leaves id 103 unregistered,
    // while an empty string registers zero bytes. LoadFailures depends on having both.
    FakeResources r;
    if (xml) r.Put(u"XML", 103, std::move(*xml));
    return r;
}

// Reads the table from the source tree, whose path is joined at compile time from the
// QYX_SOURCE_DIR macro. Binary mode keeps the bytes as committed, without newline translation. A
// file that can't be opened gives an empty string, which the declaration check in the first test
// catches.
std::string CommittedLangXml() {
    std::ifstream in(QYX_SOURCE_DIR "/src/ui/lang.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With this locale no Language block in these tables applies, so the tests that use it see the
// plain items.
constexpr uint32_t kEnglishUs = 0x0409;

// Pins the wording and the order of the committed table, so an edit to lang.xml has to be matched
// here.
TEST(LangTexts, CommittedTableHoldsTheEnglishTexts) {
    const std::string xml = CommittedLangXml();
    // Searching backwards from position 0 can match only at the very start, so even a byte order
    // mark ahead of the declaration fails this.
    ASSERT_EQ(xml.rfind("<?xml ", 0), 0u) << "declaration first";
    FakeResources res = LangXml(xml);
    CLang lang(res, kEnglishUs);
    // The brand equals the name already written in the resource, so substitution leaves the texts
    // as they stand in the file.
    ASSERT_EQ(lang.loadLangXML(u"Pelmarch"), 1);
    const struct {
        const char16_t* key;
        const char* text;
    } expected[] = {
        {u"errmsg_md5", "File download or verify failed, please download the setup file again!"},
        {u"errmsg_disk",
         "Do not have enough space. %s %s installed failed. Please release more space and "
         "retry."},
        {u"errmsg_connect", "Network error, please check and retry."},
        {u"errmsg_downfailed",
         "Sorry! Failed to download %s %s. Please make sure that the network connection is "
         "normal and download again."},
        {u"errmsg_install", "%s %s install failed, please retry."},
        {u"errmsg_pathnoexist", "Invalid path, please re-select."},
        {u"tipmsg_installed",
         "You have installed %s %s on your computer, do you want to overwrite it?"},
        {u"tipmsg_licenseaccept",
         "Are you sure to refuse Pelmarch License Agreement? If so, the installation will be "
         "stopped."},
        {u"tipmsg_close",
         "Are you sure to cancel the process? If so, the installation will be stopped."},
        {u"tipmsg_close2",
         "%s %s installed successfully. Are you sure to close the Checkup feature?"},
        {u"TrayMenuTxt", "Exit"},
        {u"TrayIconTip1", "%s %s is waiting......"},
        {u"TrayIconTip2", "%s %s is still installing,%d%s finished."},
        {u"TrayIconTip3", "%s %s download is finished,please start to experience products."},
        {u"SelectFolderTip", "Please select the save path."},
        {u"Btn_Install", "Install  "},
        {u"Btn_Run", "Start Now   "},
        {u"Btn_License",
         "{f 1}{c #434549}I've read and accepted{/c} {u}{l}{c #0098EF}Pelmarch License "
         "Agreement{/c}{/l}{/u}{/f}"},
        {u"Btn_Modify", "Customize Install"},
        {u"Lbl_InstallFolder", "Installation Path:"},
        {u"Lbl_JoinUserExp", "Agreed to participate in Customer Experience Improvement Program"},
        {u"Btn_Minimal", "Hide"},
        {u"Btn_Close", "Close"},
        {u"Lbl_ProgressTip", "Installing, please wait(%d%s finished.)"},
        {u"Lbl_SoftBoundInstall", "Install Yet Another Cleaner"},
        {u"Txt_SoftBoundTip",
         "- Protect browser/homepage/search engine against malicious modification, detect "
         "spyware in real time.\n"},
        {u"Lbl_selectlang", "Please Select a language:"},
    };
    // The comparison is exact: the trailing spaces of Btn_Install and Btn_Run and the final
    // newline of Txt_SoftBoundTip must survive loading.
    for (const auto& e : expected) EXPECT_EQ(U8(lang.GetText(e.key)), e.text) << U8(e.key);

    // Resource order: the items appear in the file in the order above.
    size_t at = 0;
    // Each search starts where the previous key was found, so a key that stands earlier in the
    // file than its predecessor is not found and the test stops. The closing quote in the pattern
    // keeps tipmsg_close from matching tipmsg_close2.
    for (const auto& e : expected) {
        const size_t next = xml.find("name=\"" + U8(e.key) + "\"", at);
        ASSERT_NE(next, std::string::npos) << U8(e.key);
        at = next;
    }
}

// Runs the committed table through several brands. One that differs from the resource's name only
// in case keeps the resource's spelling, so PELMARCH still shows Pelmarch; another brand goes in
// exactly as given, so brandname stays in lower case.
TEST(LangTexts, BrandSubstitution) {
    const struct {
        const char16_t* brand;
        const char* shown;  // what the texts name where the resource says Pelmarch
    } cases[] = {
        {u"Pelmarch", "Pelmarch"},         {u"PELMARCH", "Pelmarch"},   {u"pelMarch", "Pelmarch"},
        {u"Brandname", "Brandname"},       {u"brandname", "brandname"}, {u"", ""},
        {u"Pelmarch Pro", "Pelmarch Pro"},
    };
    const std::string xml = CommittedLangXml();
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.brand));
        FakeResources res = LangXml(xml);
        CLang lang(res, kEnglishUs);
        ASSERT_EQ(lang.loadLangXML(c.brand), 1);
        const std::string shown = c.shown;
        // With the empty brand the name simply vanishes and the spaces on both sides stay, giving
        // "refuse  License" with two spaces.
        EXPECT_EQ(U8(lang.GetText(u"tipmsg_licenseaccept")),
                  "Are you sure to refuse " + shown +
                      " License Agreement? If so, the installation will be stopped.");
        // Looks only at the part around the name, which also shows that the colour tags next to it
        // are left intact.
        EXPECT_NE(
            U8(lang.GetText(u"Btn_License")).find("{c #0098EF}" + shown + " License Agreement{/c}"),
            std::string::npos);
        // A text that doesn't contain the name is the same for every brand.
        EXPECT_EQ(U8(lang.GetText(u"Btn_Close")), "Close");
    }
}

// Uses a brand that itself contains the word being replaced. The scan has to go on behind the
// inserted text; starting over would find Pelmarch inside Pelmarch_X again and never finish.
TEST(LangTexts, SubstitutionIsCaseSensitiveAndLeftToRight) {
    FakeResources res = LangXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Lang>"
        "<item name=\"k\">Pelmarch pelmarch PelmarchPelmarch</item>"
        "<item name=\"k2\">a&amp;Pelmarch</item></Lang>");
    CLang lang(res, kEnglishUs);
    ASSERT_EQ(lang.loadLangXML(u"Pelmarch_X"), 1);
    // Three of the four words change: the lower-case one stays, and the two written together are
    // each replaced.
    EXPECT_EQ(U8(lang.GetText(u"k")), "Pelmarch_X pelmarch Pelmarch_XPelmarch_X");
    // The entity is decoded to a plain ampersand, and the name right behind it is still replaced.
    EXPECT_EQ(U8(lang.GetText(u"k2")), "a&Pelmarch_X");
}

// Covers odd entries in an otherwise valid table. GetText answers with the key itself when it has
// no text for it, so an expectation that repeats the key means that nothing usable was stored.
TEST(LangTexts, TableContents) {
    FakeResources res = LangXml(
        "<?xml version=\"1.0\"?>\n<Lang>\n"
        "<item name=\"dup\">first</item>\n"
        "<other name=\"ignored\">x</other>\n"
        "<item>no name</item>\n"
        "<item name=\"empty\"></item>\n"
        "<item name=\"dup\">second</item>\n"
        "<item name=\"nested\"><b>child</b></item>\n"
        "</Lang>\n");
    CLang lang(res, kEnglishUs);
    ASSERT_EQ(lang.loadLangXML(u"X"), 1);
    EXPECT_EQ(U8(lang.GetText(u"dup")), "second");  // a later item replaces the earlier
    // Only item elements count; had this one been stored, the result would be "x".
    EXPECT_EQ(U8(lang.GetText(u"ignored")), "ignored");
    EXPECT_EQ(U8(lang.GetText(u"empty")), "empty");  // an empty text shows the key
    // Text inside a child element isn't taken as the item's own, so "child" doesn't appear and the
    // key is shown.
    EXPECT_EQ(U8(lang.GetText(u"nested")), "nested");
    EXPECT_EQ(U8(lang.GetText(u"")), "no name");  // stored under the empty key
    EXPECT_EQ(U8(lang.GetText(u"missing")), "missing");
}

// A product build's table: plain items for every language, blocks per display language
// that override them for the language shown at load time.
TEST(LangTexts, LanguageBlocksOverrideForTheDisplayLanguage) {
    // The blocks stand between plain items, and French has two of them, so the loader must go on
    // after a block and merge blocks of the same name.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<Lang>\n"
        "<item name=\"Btn_Install\">Install</item>\n"
        "<item name=\"Btn_Modify\">Customize</item>\n"
        "<Language name=\"Français\">\n"
        "  <item name=\"Btn_Install\">Installer Pelmarch</item>\n"
        "  <item name=\"Only_French\">oui</item>\n"
        "</Language>\n"
        "<Language name=\"Deutsch\"><item name=\"Btn_Install\">Installieren</item></Language>\n"
        "<item name=\"Lbl_After\">after the blocks</item>\n"
        "<Language name=\"Français\"><item name=\"Btn_Modify\">Personnaliser</item></Language>\n"
        "</Lang>\n";
    // A key found only in a block falls back to the key in other languages, hence Only_French.
    // German overrides just the install text, so its modify text remains the plain "Customize".
    const struct {
        uint32_t lcid;
        const char* install;
        const char* modify;
        const char* onlyFrench;
    } cases[] = {
        {kEnglishUs, "Install", "Customize", "Only_French"},
        {0x040C, "Installer Acme", "Personnaliser", "oui"},  // both French blocks
        {0x0407, "Installieren", "Customize", "Only_French"},
        {0x0411, "Install", "Customize", "Only_French"},  // no block: the plain items
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcid);
        FakeResources res = LangXml(xml);
        // The locale passed here sets the display language, which must be known before loadLangXML
        // chooses the blocks.
        CLang lang(res, c.lcid);
        ASSERT_EQ(lang.loadLangXML(u"Acme"), 1);
        // The brand is substituted inside blocks too: "Installer Pelmarch" becomes "Installer
        // Acme".
        EXPECT_EQ(U8(lang.GetText(u"Btn_Install")), c.install);
        EXPECT_EQ(U8(lang.GetText(u"Btn_Modify")), c.modify);
        EXPECT_EQ(U8(lang.GetText(u"Only_French")), c.onlyFrench);
        EXPECT_EQ(U8(lang.GetText(u"Lbl_After")), "after the blocks");
    }
}

// Without a load the table is empty, so a key comes back unchanged, and the empty key gives an
// empty string.
TEST(LangTexts, GetTextFallbacksBeforeAnyLoad) {
    FakeResources res = LangXml(std::nullopt);
    CLang lang(res, kEnglishUs);
    EXPECT_EQ(U8(lang.GetText(u"Btn_Install")), "Btn_Install");
    EXPECT_EQ(U8(lang.GetText(u"")), "");
}

// Each bad resource must make the load return 0 and leave no texts behind. The root name is
// matched with its case, so a lower-case lang is refused like any other root.
TEST(LangTexts, LoadFailures) {
    const struct {
        const char* what;
        std::optional<std::string> bytes;
    } cases[] = {
        {"missing resource", std::nullopt},
        {"empty resource", std::string()},
        {"parse error", std::string("<?xml version=\"1.0\"?><Lang><item name=\"a\">x</Lang>")},
        {"two roots", std::string("<Lang/><Lang/>")},
        {"other root",
         std::string("<?xml version=\"1.0\"?><Texts><item name=\"a\">x</item></Texts>")},
        {"case of the root", std::string("<lang><item name=\"a\">x</item></lang>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeResources res = LangXml(c.bytes);
        CLang lang(res, kEnglishUs);
        EXPECT_EQ(lang.loadLangXML(u"Pelmarch"), 0);
        // Several of the inputs hold an item "a" with the text "x", so getting "a" back shows that
        // none of it reached the table.
        EXPECT_EQ(U8(lang.GetText(u"a")), "a");
    }
    // This has no XML declaration and still loads, so the cases above that lack one fail for their
    // own reasons.
    FakeResources root = LangXml(std::string("<Lang/>"));
    CLang lang(root, kEnglishUs);
    EXPECT_EQ(lang.loadLangXML(u"Pelmarch"), 1);  // no items is fine
}

// Needs no resource: the names and codes are available without a load.
TEST(LangCodes, ElevenInOrder) {
    FakeResources res = LangXml(std::nullopt);
    CLang lang(res, kEnglishUs);
    std::string listed;
    // Joining all pairs into one string checks names, codes, count and order in a single
    // comparison.
    for (const auto& [name, code] : lang.LangCodes()) {
        listed += U8(name) + "=" + U8(code) + ";";
        EXPECT_EQ(lang.GetLangCode(name), code);
    }
    EXPECT_EQ(listed,
              "English=ENG;Deutsch=DEU;Français=FRA;Italiano=ITA;Português=PTG;Español=ESP;"
              "Dutch=DUT;Pусский=RUS;日本語=JPN;中文繁體=CHA;中文简体=CHS;");
    // The Russian name starts with a Latin P; with a Cyrillic Er it is unknown.
    EXPECT_EQ(U8(lang.GetLangCode(u"\u0050усский")), "RUS");
    EXPECT_EQ(U8(lang.GetLangCode(u"\u0420усский")), "ENG");
    EXPECT_EQ(U8(lang.GetLangCode(u"english")), "ENG");
    // A name that isn't in the list, the empty one included, gets the English code.
    EXPECT_EQ(U8(lang.GetLangCode(u"Klingon")), "ENG");
    EXPECT_EQ(U8(lang.GetLangCode(u"")), "ENG");
}

// The whole identifier decides, not just its language part: 0x1404 shares the primary language
// 0x04 with 0x0404 and 0x0804, yet it gives English, the fallback for locales without an entry.
TEST(LangLocale, SystemLocalePicksDisplayLanguage) {
    const struct {
        uint32_t lcid;
        const char* language;
    } cases[] = {
        {0x0409, "English"},   {0x0809, "English"},  {0x0000, "English"},  {0x0C0A, "Español"},
        {0x040A, "Español"},   {0x500A, "Español"},  {0x0804, "中文简体"}, {0x1004, "中文简体"},
        {0x0404, "中文繁體"},  {0x0C04, "中文繁體"}, {0x040C, "Français"}, {0x100C, "Français"},
        {0x0407, "Deutsch"},   {0x0807, "Deutsch"},  {0x0411, "日本語"},   {0x0416, "Português"},
        {0x0816, "Português"}, {0x0410, "Italiano"}, {0x0810, "Italiano"}, {0x0419, "Pусский"},
        {0x0819, "Pусский"},   {0x0413, "Dutch"},    {0x0813, "Dutch"},    {0x0412, "English"},
        {0x1404, "English"},   {0x10409, "English"},
    };
    FakeResources res = LangXml(std::nullopt);
    for (const auto& c : cases) {
        // The locale is fixed at construction, so each case needs its own object.
        CLang lang(res, c.lcid);
        EXPECT_EQ(U8(lang.GetCurrentLanguage()), c.language) << std::hex << c.lcid;
    }
}

TEST(LangLocale, EveryTableRowNamesAKnownLanguage) {
    // Every identifier of the locale table maps to one of the eleven names.
    const uint32_t lcids[] = {
        0x080C, 0x0C0C, 0x040C, 0x140C, 0x180C, 0x100C, 0x0C07, 0x0407, 0x1407, 0x1007, 0x0807,
        0x0411, 0x0416, 0x0816, 0x2C0A, 0x400A, 0x340A, 0x240A, 0x140A, 0x1C0A, 0x300A, 0x440A,
        0x100A, 0x480A, 0x080A, 0x4C0A, 0x180A, 0x3C0A, 0x280A, 0x500A, 0x040A, 0x0C0A, 0x380A,
        0x200A, 0x0410, 0x0810, 0x0404, 0x0C04, 0x0804, 0x1004, 0x0419, 0x0819, 0x0413, 0x0813};
    FakeResources res = LangXml(std::nullopt);
    CLang lang(res, kEnglishUs);
    // Unknown names yield ENG, so any other code proves that the name is in the list. This works
    // only while the array holds no locale that maps to English.
    for (uint32_t lcid : lcids) {
        const std::u16string name = CLang::LanguageForLocale(lcid);
        EXPECT_NE(U8(lang.GetLangCode(name)), "ENG") << std::hex << lcid;
    }
}

// A language set by hand replaces the one derived from the locale, and takes effect without a
// load.
TEST(LangLocale, SetCurrentLanguage) {
    FakeResources res = LangXml(std::nullopt);
    CLang lang(res, 0x0C0A);
    EXPECT_EQ(U8(lang.GetCurrentLanguage()), "Español");
    lang.SetCurrentLanguage(u"Deutsch");
    EXPECT_EQ(U8(lang.GetCurrentLanguage()), "Deutsch");
    lang.SetCurrentLanguage(u"Not in the table");  // any display name is kept
    EXPECT_EQ(U8(lang.GetCurrentLanguage()), "Not in the table");
}

}  // namespace
}  // namespace qyx
