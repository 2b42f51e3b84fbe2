// ProductConfig: reading the embedded product descriptor and the values derived from it.
#include "config/product_config.h"

#include "base/text.h"
#include "config/build_settings.h"
#include "config/machine_facts.h"
#include "config/usage_record.h"
#include "config/whole_file.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "xml/xml_document.h"

namespace qyx {

// Loads the product descriptor embedded as a resource into the ProductConfig record.
// loadProductXml parses the XML, keeps the cursor on the Product element between reads and takes
// its values through ReadChildText, deriving paths, defaults and limits on the way. It also feeds
// the usage record, writes the channel record and extracts the checker last. Order matters: the
// data folder needs the brand, and the usage fields copy values read before them.
const char16_t kDefaultLanguages[] =
    u"English,Deutsch,Français,Italiano,Português,Español,Dutch,Pусский,日本語,中文繁體,"
    u"中文简体";

namespace {
constexpr int kDescriptorId = 106;
constexpr int kCheckerId = 105;
}  // namespace

// Resetting the child position makes the search start at the parent's first child, so callers may
// read names in any order. Enter and leave are paired, which puts the cursor back on the parent
// for the next read.
std::u16string ReadChildText(XmlDocument& doc, std::u16string_view name) {
    doc.ResetChildPos();
    if (!doc.FindChildElement(name)) return {};
    std::u16string text;
    if (doc.EnterElement()) {
        text = doc.GetElementText();
        doc.LeaveElement();
    }
    return text;
}

ProductConfig::ProductConfig(Platform& platform, UsageRecord& usage)
    : platform_(&platform), usage_(&usage) {}

std::u16string ProductConfig::displayProductName() const {
    if (mainProduct.id > 0 && !mainProduct.name.empty()) return mainProduct.name;
    return productName;
}

int ProductConfig::loadProductXml() {
    Platform& p = *platform_;
    UsageRecord& usage = *usage_;
    // Up to the Product check below, a failure returns 0 with the record untouched; past it,
    // fields are filled as they are read.
    if (!p.resources) return 0;
    auto bytes = p.resources->Load(u"XML", kDescriptorId);
    if (!bytes || bytes->empty()) return 0;

    XmlDocument doc;
    if (!doc.ParseText(Utf8ToUtf16(*bytes))) return 0;
    if (!doc.FindElement(u"Product")) return 0;

    productSkin = ReadChildText(doc, u"ProductSkin");
    if (productSkin.empty()) productSkin = u"blue";
    productBrand = ReadChildText(doc, u"ProductBrand");
    productName = ReadChildText(doc, u"ProductName");
    productExe = ReadChildText(doc, u"ProductExe");

    dataFolder = qyx::GetDataFolder(p, productBrand);

    const std::u16string productIdText = ReadChildText(doc, u"ProductID");
    if (!productIdText.empty()) {
        productId = LeadingInt(productIdText);
        // ProductID 42 gives DownTask_42.xml in the data folder; the name uses the text as
        // written, not the parsed number.
        configPath = dataFolder + u"DownTask_" + productIdText + u".xml";
    }

    appId = ReadChildText(doc, u"AppID");
    channel = AsciiLower(ReadChildText(doc, u"Channel"));

    // Reads a block's OnlyUseLocalUrl into `localOnly` (when not empty) and returns the
    // text of `urlName`; the cursor is back on Product afterwards.
    auto readUrlBlock = [&](std::u16string_view block, std::u16string_view urlName,
                            int32_t& localOnly) -> std::u16string {
        doc.ResetChildPos();
        // A missing block leaves localOnly at its previous value, and the cursor has not moved
        // down, so no LeaveElement is due.
        if (!doc.FindChildElement(block) || !doc.EnterElement()) return {};
        std::u16string only = ReadChildText(doc, u"OnlyUseLocalUrl");
        if (!only.empty()) localOnly = LeadingInt(only);
        std::u16string url = ReadChildText(doc, urlName);
        doc.LeaveElement();
        return url;
    };

    downUrl = readUrlBlock(u"Downurl", u"Url_Down", downUrlLocalOnly);
    if (downUrl.find(u".net/") != std::u16string::npos) netPackage = true;

    const bool wow64 = IsWow64(p);
    if (wow64) {
        std::u16string x64 = readUrlBlock(u"Downurl_x64", u"Url_Down", x64UrlLocalOnly);
        if (!x64.empty()) mainRuntime.downloadUrlX64 = x64;
    }

    if (IsProductRegistered(p, productId)) usage.preinstalled = 1;
    usage.product_id = productId;
    usage.channel = channel;

    usage.client_sign = GetClientSign(p, productBrand);

    GetProgramFilesFolders(p, programFiles32, programFiles64);

    // Copies the path as it stands now; a later SetInstallPath does not reach the usage record
    // from here.
    usage.installpath = installPath;

    const std::u16string installTimeText = ReadChildText(doc, u"InstallTime");
    if (!installTimeText.empty()) {
        installTime = static_cast<uint32_t>(LeadingInt(installTimeText));
        // Limits: 4 becomes 30, 5 to 300 stay, 301 becomes 120. A negative number turns into a
        // huge unsigned one and so also ends as 120. Without the element the old value stays.
        if (installTime < 5)
            installTime = 30;
        else if (installTime > 300)
            installTime = 120;
    }

    installUrlLocal = readUrlBlock(u"Installurl", u"Url_Install", installUrlLocalOnly);
    // installUrl only starts as the descriptor's value: ApplyRuntimeResponse may replace it, while
    // installUrlLocal keeps the original.
    installUrl = installUrlLocal;

    licenseUrlLocal = ReadChildText(doc, u"Url_License");
    mainRuntime.licenseUrl = licenseUrlLocal;
    if (mainRuntime.licenseUrl.empty()) mainRuntime.licenseUrl = MakerLicensePage();

    languagesLocal = ReadChildText(doc, u"Languages");
    if (languagesLocal.empty()) languagesLocal = kDefaultLanguages;
    languages = languagesLocal;

    if (!channel.empty()) WriteChannelRecord(p, appId, channel, productIdText);
    usage.defchannel = ReadDefaultChannel(p);
    usage.channelflag = ReadChildText(doc, u"ChannelFlag");

    // Fills `product` from a bound-product block the cursor has entered.
    auto readBound = [&](BoundProduct& product) -> bool {
        int32_t id = LeadingInt(ReadChildText(doc, u"ProductID"));
        // An id of 0 or less leaves the product untouched, which later steps read as no such
        // product. Version and md5 are not read here; they come with the runtime record.
        if (id <= 0) return false;
        product.id = id;
        product.name = ReadChildText(doc, u"ProductName");
        product.downUrl = ReadChildText(doc, u"ProductDownUrl");
        product.exe = ReadChildText(doc, u"ProductExe");
        return true;
    };

    doc.ResetChildPos();
    if (doc.FindChildElement(u"MainProduct") && doc.EnterElement()) {
        std::u16string only = ReadChildText(doc, u"OnlyUseLocalUrl");
        if (!only.empty()) mainProductLocalOnly = LeadingInt(only);
        if (readBound(mainProduct)) {
            usage.mainprodid = mainProduct.id;
            usage.hasMainProduct = 1;
        }
        doc.LeaveElement();
    }
    // No reset: when MainProduct was found the search continues after it.
    if (doc.FindChildElement(u"SoftBoundProduct") && doc.EnterElement()) {
        readBound(softBound);
        doc.LeaveElement();
    }

    auto checker = p.resources->Load(u"EXE", kCheckerId);
    // Returns 0 although the record is filled by now; a failed write below, in contrast, still
    // returns 1 and shows only in checkerExtracted.
    if (!checker) return 0;
    // The checker later runs elevated from a folder every user may write to, so only a
    // file holding exactly the resource's bytes counts as extracted. Without a data
    // folder there is no safe place for it at all.
    checkerPath.clear();
    checkerExtracted = false;
    if (!dataFolder.empty()) {
        checkerPath = dataFolder + u"Veskan.exe";
        checkerExtracted = WriteWholeFile(*p.files, checkerPath, *checker);
    }
    return 1;
}

}  // namespace qyx
