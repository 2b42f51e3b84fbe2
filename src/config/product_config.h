// The product's configuration record: the embedded descriptor's values, the settings of
// the previous run, the runtime records from the maker's service and the bound products.
// loadProductXml fills it at start-up; every other area reads its configuration here.
// The product manager (QyxDownMgr, tasks/product_manager.h) is this record plus the
// download tasks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/build_settings.h"

namespace qyx {

struct Platform;
struct UsageRecord;
class XmlDocument;

// A product installed alongside this one (hard-bound main product or soft-bound companion).
struct BoundProduct {
    int32_t id = 0;       // 0 = no such product
    std::u16string name;  // also the registry key name of its installation
    std::u16string exe;
    std::u16string version;           // wanted, from the runtime record
    std::u16string downUrl;           // the descriptor's address of its setup program
    std::u16string md5;               // from the runtime record
    std::u16string installName;       // "InstallName" found in the registry
    std::u16string installedVersion;  // "Version" found in the registry
    bool needInstall = true;
};

// One product's record from the runtime service.
struct RuntimeInfo {
    std::u16string name;
    std::u16string version;
    std::u16string downloadUrl;
    std::u16string downloadUrlWithFramework;
    std::u16string downloadUrlNet;
    std::u16string downloadUrlNetWithFramework;
    std::u16string frameworkMajor;
    std::u16string frameworkMinor;
    std::u16string bannerUrl;
    std::u16string md5;
    std::u16string fileSize;
    std::u16string licenseUrl;
    std::u16string downloadUrlX64;
};

// The text of the first child element `name` of the document's current element; empty when
// absent. Clears the child position first; afterwards it rests on the element read.
std::u16string ReadChildText(XmlDocument& doc, std::u16string_view name);

class ProductConfig {
  public:
    // `usage` is the record loadProductXml feeds.
    ProductConfig(Platform& platform, UsageRecord& usage);
    ProductConfig(const ProductConfig&) = delete;
    ProductConfig& operator=(const ProductConfig&) = delete;

    // Reads the embedded descriptor ("XML" 106), derives the machine values, writes the
    // channel record, feeds the usage record and extracts the checker ("EXE" 105).
    // 1 on success, 0 when the descriptor is missing, empty, unparsable, has no Product
    // root, or the checker resource is missing.
    int loadProductXml();

    // mainProduct.name when the main product is present and named, else productName.
    std::u16string displayProductName() const;

    // Read accessors (copies).
    std::u16string GetProductExe() const { return productExe; }
    std::u16string GetDownUrl() const { return downUrl; }
    std::u16string GetInstallUrlLocal() const { return installUrlLocal; }
    std::u16string GetLicenseUrlLocal() const { return licenseUrlLocal; }
    std::u16string GetInstallPath() const { return installPath; }
    std::u16string GetProgramFiles32() const { return programFiles32; }
    std::u16string GetProgramFiles64() const { return programFiles64; }
    std::u16string GetProductName() const { return productName; }
    std::u16string GetAppId() const { return appId; }
    std::u16string GetChannel() const { return channel; }
    int32_t GetProductId() const { return productId; }
    std::u16string GetProductBrand() const { return productBrand; }
    uint32_t GetInstallTime() const { return installTime; }
    std::u16string GetProductSkin() const { return productSkin; }
    int32_t GetDownUrlLocalOnly() const { return downUrlLocalOnly; }
    int32_t GetX64UrlLocalOnly() const { return x64UrlLocalOnly; }
    int32_t GetInstallUrlLocalOnly() const { return installUrlLocalOnly; }
    int32_t GetMainProductLocalOnly() const { return mainProductLocalOnly; }
    std::u16string GetInstallUrl() const { return installUrl; }
    std::u16string GetConfigPath() const { return configPath; }
    std::u16string GetDataFolder() const { return dataFolder; }
    int32_t GetJoinUserExperience() const { return joinUserExperience; }
    int32_t GetStatus() const { return status; }
    std::u16string GetSelectLang() const { return selectLang; }
    std::u16string GetLanguages() const { return languages; }
    std::u16string GetLanguagesLocal() const { return languagesLocal; }
    bool GetFrameworkPresent() const { return frameworkPresent; }
    bool GetNetPackage() const { return netPackage; }
    BoundProduct GetMainProduct() const { return mainProduct; }
    BoundProduct GetSoftBound() const { return softBound; }

    // Setters used by the settings file, the window and the prerequisite check.
    void SetInstallPath(std::u16string_view v) { installPath = v; }
    void SetSelectLang(std::u16string_view v) { selectLang = v; }
    void SetStatus(int32_t v) { status = v; }
    void SetJoinUserExperience(int32_t v) { joinUserExperience = v; }
    void SetFrameworkPresent(bool v) { frameworkPresent = v; }

    Platform& platform() const { return *platform_; }
    UsageRecord& usage() const { return *usage_; }

    // False when the checker resource could not be written whole to checkerPath; it
    // must not be run then.
    bool checkerExtracted = false;
    std::u16string checkerPath;  // dataFolder + "Veskan.exe"

    // The record, in this order.
    BoundProduct softBound;
    RuntimeInfo mainRuntime;
    RuntimeInfo hardRuntime;
    RuntimeInfo softRuntime;
    std::u16string productExe;
    std::u16string downUrl;
    std::u16string installUrlLocal;
    std::u16string licenseUrlLocal;
    std::u16string installPath;
    std::u16string programFiles32;  // with a trailing backslash
    std::u16string programFiles64;  // with a trailing backslash; empty on 32-bit Windows
    std::u16string productName;
    std::u16string appId;
    std::u16string channel;  // lower-cased
    int32_t productId = 0;
    std::u16string productBrand;
    uint32_t installTime = 120;
    std::u16string productSkin = u"blue";
    int32_t downUrlLocalOnly = 0;
    // Only https for the runtime record and the downloads (the build's setting).
    bool requireHttps = BuildRequiresHttps();
    int32_t x64UrlLocalOnly = 0;
    int32_t installUrlLocalOnly = 0;
    int32_t mainProductLocalOnly = 0;
    std::u16string installUrl;
    std::u16string configPath;  // settings file; empty without a ProductID
    std::u16string dataFolder;  // with a trailing separator
    int32_t joinUserExperience = 0;
    int32_t status = 0;
    std::u16string selectLang;
    std::u16string languages;
    std::u16string languagesLocal;
    bool frameworkPresent = false;
    bool netPackage = false;
    BoundProduct mainProduct;

  private:
    Platform* platform_;
    UsageRecord* usage_;
};

// The languages offered when the descriptor names none.
extern const char16_t kDefaultLanguages[];

}  // namespace qyx
