// Runtime record query and the rules that turn it into download tasks.
#include "config/runtime_query.h"

#include <vector>

#include "base/text.h"
#include "config/machine_facts.h"
#include "config/product_config.h"
#include "config/product_settings.h"
#include "config/usage_record.h"
#include "net/http_client.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {
// Fetches the runtime record and decides from it what has to be downloaded. QueryRuntimeInfo
// builds the address, gets the XML and hands it to ApplyRuntimeResponse, which merges it into the
// ProductConfig. DecideMainProduct and DecideSoftBound set needInstall from the registry and the
// file system, and ResolveTaskSource turns record and flags into an address, checksum and version
// per task. The main product's decision belongs after the query, which supplies the wanted
// version. QueryStop lets another thread end a running request.
std::u16string& ServiceBase() {
    static std::u16string base = FromAscii(kProductServiceBase);
    return base;
}
}  // namespace

std::u16string RuntimeServiceBase() {
    return ServiceBase();
}
void SetRuntimeServiceBase(std::u16string base) {
    ServiceBase() = std::move(base);
}

// With an app id and a channel the record is an XML file below the setup program's folder: downUrl
// base/a/setup.exe, appId app and channel ch give base/a/xml/app_ch.xml. Otherwise the service is
// asked by client sign and product id, and GetClientSign may create and store the sign at that
// moment.
std::u16string RuntimeRequestUrl(ProductConfig& mgr) {
    if (!mgr.appId.empty() && !mgr.channel.empty()) {
        size_t slash = mgr.downUrl.rfind(u'/');
        std::u16string base = slash == std::u16string::npos ? u"" : mgr.downUrl.substr(0, slash);
        return base + u"/xml/" + mgr.appId + u"_" + mgr.channel + u".xml";
    }
    // The values are not escaped here; the client encodes blanks and plus signs itself.
    return RuntimeServiceBase() + u"/rest/v2/downloader/runtime/?client_sign=" +
           GetClientSign(mgr.platform(), mgr.productBrand) + u"&product_id=" +
           Format(u"%d", mgr.productId);
}

namespace {

// Fills an item of a bound list into a runtime record.
void ReadItem(XmlDocument& doc, RuntimeInfo& info) {
    info.name = ReadChildText(doc, u"name");
    info.version = ReadChildText(doc, u"version");
    info.downloadUrl = ReadChildText(doc, u"download_url");
    info.downloadUrlWithFramework = ReadChildText(doc, u"download_url_with_framework");
    info.downloadUrlNet = ReadChildText(doc, u"download_url_net");
    info.downloadUrlNetWithFramework = ReadChildText(doc, u"download_url_net_with_framework");
    std::u16string md5 = ReadChildText(doc, u"md5");
    if (!md5.empty()) info.md5 = md5;
}

// Walks `list`/item children of the current element for the item with this pid. The
// cursor comes back to the level it started from, whatever the walk found.
bool FindBoundItem(XmlDocument& doc, std::u16string_view list, int32_t pid, RuntimeInfo& info) {
    doc.ResetChildPos();
    if (!doc.FindChildElement(list)) return false;
    doc.EnterElement();  // main position: the list
    bool found = false;
    doc.ResetChildPos();
    // The child position is not reset between rounds, so each search goes on after the item just
    // left; a reset inside the loop would find the first item again and again.
    while (doc.FindChildElement(u"item")) {
        doc.EnterElement();  // main position: the item
        if (LeadingInt(ReadChildText(doc, u"pid")) == pid) {
            ReadItem(doc, info);
            found = true;
        }
        doc.LeaveElement();
        if (found) break;
    }
    doc.LeaveElement();
    return found;
}

}  // namespace

// Merges rather than replaces: name, version and the plain addresses are overwritten even with
// empty text, while the install, x64 and licence addresses, md5 and languages keep their value
// when the response has none. A body without kmzt, downloader and runtime nested in that order
// changes nothing.
void ApplyRuntimeResponse(ProductConfig& mgr, std::string_view body) {
    XmlDocument doc;
    doc.ParseText(Utf8ToUtf16(body));
    if (!doc.FindElement(u"kmzt")) return;
    if (!doc.FindChildElement(u"downloader")) return;
    doc.EnterElement();
    if (!doc.FindChildElement(u"runtime")) return;
    doc.EnterElement();

    RuntimeInfo& rt = mgr.mainRuntime;
    UsageRecord& usage = mgr.usage();
    rt.name = ReadChildText(doc, u"name");
    rt.version = ReadChildText(doc, u"version");
    usage.prodcutver = rt.version;
    std::u16string installUrl = ReadChildText(doc, u"install_url");
    if (!installUrl.empty() && mgr.installUrlLocalOnly == 0) mgr.installUrl = installUrl;
    std::u16string x64 = ReadChildText(doc, u"download_url_x64");
    if (IsWow64(mgr.platform()) && !x64.empty() && mgr.x64UrlLocalOnly == 0)
        rt.downloadUrlX64 = x64;
    rt.downloadUrl = ReadChildText(doc, u"download_url");
    rt.downloadUrlWithFramework = ReadChildText(doc, u"download_url_with_framework");
    rt.downloadUrlNet = ReadChildText(doc, u"download_url_net");
    rt.downloadUrlNetWithFramework = ReadChildText(doc, u"download_url_net_with_framework");
    doc.ResetChildPos();
    if (doc.FindChildElement(u"framework_version")) {
        doc.EnterElement();
        rt.frameworkMajor = ReadChildText(doc, u"major");
        rt.frameworkMinor = ReadChildText(doc, u"minor");
        doc.LeaveElement();
    }
    rt.bannerUrl = ReadChildText(doc, u"banner_url");
    std::u16string oiap = ReadChildText(doc, u"oiap_url");
    if (!oiap.empty()) rt.licenseUrl = oiap;
    std::u16string md5 = ReadChildText(doc, u"md5");
    if (!md5.empty()) rt.md5 = md5;
    rt.fileSize = ReadChildText(doc, u"filesize");

    // Each list walk returns to the runtime level, so soft_bound and languages are seen
    // whatever the order of the children.
    if (mgr.mainProduct.id != 0) {
        if (FindBoundItem(doc, u"hard_bound", mgr.mainProduct.id, mgr.hardRuntime)) {
            // With the flag set, hardRuntime is still filled but the product's version and md5
            // stay as they were, and the usage record gets that unchanged version.
            if (mgr.mainProductLocalOnly == 0) {
                mgr.mainProduct.version = mgr.hardRuntime.version;
                mgr.mainProduct.md5 = mgr.hardRuntime.md5;
            }
            usage.mainprodinstalledver = mgr.mainProduct.version;
        }
    }
    if (mgr.softBound.id != 0) {
        if (FindBoundItem(doc, u"soft_bound", mgr.softBound.id, mgr.softRuntime)) {
            mgr.softBound.version = mgr.softRuntime.version;
            mgr.softBound.md5 = mgr.softRuntime.md5;
        }
    }
    std::u16string languages = Trim(ReadChildText(doc, u"languages"));
    if (!languages.empty()) mgr.languages = languages;
}

// Sets the flag and shuts the socket down under one lock, so a request either finds stopped_ set
// in Attach and does not start, or is already attached and gets cut off.
void QueryStop::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (socket_) socket_->Shutdown();
}

bool QueryStop::Attach(CCustomizeSocket* socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    socket_ = socket;
    return true;
}

void QueryStop::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = nullptr;
}

int QueryRuntimeInfo(ProductConfig& mgr, QueryStop* stop) {
    std::u16string url = RuntimeRequestUrl(mgr);
    std::string buffer(65536, '\0');
    size_t length = buffer.size();
    CHttpClient client(*mgr.platform().network);
    client.RequireSecure(mgr.requireHttps);
    if (stop && !stop->Attach(&client)) return 0;
    const int got = client.Get(url, buffer.data(), length);
    if (stop) stop->Detach();  // before the client goes
    if (got != 0) return 0;
    // The 1 returned below means a response arrived, not that it parsed: ApplyRuntimeResponse
    // reports nothing back.
    ApplyRuntimeResponse(mgr, std::string_view(buffer.data(), length));
    return 1;
}

namespace {

bool TripleAtLeast(std::u16string_view installed, std::u16string_view wanted, bool& comparable) {
    std::vector<int32_t> a = SplitVersion(installed), b = SplitVersion(wanted);
    comparable = a.size() >= 3 && b.size() >= 3;
    if (!comparable) return false;
    for (size_t i = 0; i < 3; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

}  // namespace

void DecideMainProduct(ProductConfig& mgr) {
    // Shared by the whole process, not kept per config. Only the first call with a main product
    // may set mainprodinstalled, so a later check, made once the product has been installed,
    // cannot change what the usage record says.
    static bool firstCall = true;
    BoundProduct& mp = mgr.mainProduct;
    if (mp.id < 1) {
        mp.needInstall = false;
        return;
    }
    mp.installName = GetInstallName(mgr.platform(), mp.name);
    mp.installedVersion = GetInstalledVersion(mgr.platform(), mp.name);
    if (firstCall) {
        firstCall = false;
        if (!mp.installName.empty()) mgr.usage().mainprodinstalled = 1;
    }
    // Install unless proven current: a missing name or version, or texts that cannot be compared,
    // leave this true.
    mp.needInstall = true;
    if (!mp.installName.empty() && !mp.installedVersion.empty()) {
        bool comparable = false;
        if (TripleAtLeast(mp.installedVersion, mp.version, comparable) && comparable)
            mp.needInstall = false;
    }
}

void DecideSoftBound(ProductConfig& mgr) {
    static const char16_t* const kCompanionFiles[] = {
        u"C:\\Program Files\\Elex-tech\\YAC\\iSafeSvc.exe",
        u"C:\\Program Files (x86)\\Elex-tech\\YAC\\iSafeSvc.exe",
        u"C:\\Program Files\\Elex-tech\\YAC\\iSafeKrnl.sys",
        u"C:\\Program Files (x86)\\Elex-tech\\YAC\\iSafeKrnl.sys",
    };
    BoundProduct& sb = mgr.softBound;
    bool present = false;
    if (sb.id > 0)
        for (const char16_t* f : kCompanionFiles)
            present = present || mgr.platform().files->Exists(f);
    // One existing file is enough to drop the companion. The registry texts are only recorded
    // here: unlike with the main product, an installed version does not prevent the installation.
    if (sb.id > 0 && !present) {
        sb.installName = GetInstallName(mgr.platform(), sb.name);
        sb.installedVersion = GetInstalledVersion(mgr.platform(), sb.name);
        sb.needInstall = true;
    } else {
        sb.needInstall = false;
    }
}

namespace {

// netPackage picks the pair of addresses and frameworkPresent the one within it, so a machine
// without the framework gets the WithFramework address.
std::u16string Variant(const ProductConfig& mgr, const RuntimeInfo& rt) {
    if (mgr.netPackage)
        return mgr.frameworkPresent ? rt.downloadUrlNet : rt.downloadUrlNetWithFramework;
    return mgr.frameworkPresent ? rt.downloadUrl : rt.downloadUrlWithFramework;
}

}  // namespace

TaskSource ResolveTaskSource(ProductConfig& mgr, TaskKind kind, bool forceDescriptor) {
    TaskSource s;
    switch (kind) {
        case TaskKind::Product: {
            RuntimeInfo& rt = mgr.mainRuntime;
            s.wanted = true;
            s.url = Variant(mgr, rt);
            if (s.url.empty() || mgr.downUrlLocalOnly > 0 || forceDescriptor) {
                // The checksum describes the service's file, not the descriptor's, so it must go
                // when the address changes. rt is a reference: the md5 stays cleared in the record
                // for later calls until a response supplies one again.
                rt.md5.clear();
                s.url = mgr.downUrl;
            }
            // Runs after the fallback, so on WoW64 an x64 address wins even over the local-only
            // flag and forceDescriptor.
            if (IsWow64(mgr.platform()) && !rt.downloadUrlX64.empty()) {
                rt.md5.clear();
                s.url = rt.downloadUrlX64;
            }
            s.md5 = Trim(rt.md5);
            s.version = rt.version;
            break;
        }
        case TaskKind::MainProduct: {
            if (mgr.mainProduct.id <= 0 || !mgr.mainProduct.needInstall) return s;
            RuntimeInfo& rt = mgr.hardRuntime;
            s.wanted = true;
            s.url = Variant(mgr, rt);
            if (s.url.empty() || mgr.mainProductLocalOnly > 0) {
                rt.md5.clear();
                s.url = mgr.mainProduct.downUrl;
            }
            s.md5 = Trim(rt.md5);
            s.version = mgr.mainProduct.version;
            break;
        }
        case TaskKind::SoftBound: {
            if (mgr.softBound.id <= 0 || !mgr.softBound.needInstall) return s;
            RuntimeInfo& rt = mgr.softRuntime;
            s.wanted = true;
            s.url = Variant(mgr, rt);
            if (s.url.empty()) {
                rt.md5.clear();
                s.url = mgr.softBound.downUrl;
            }
            s.md5 = Trim(rt.md5);
            s.version = mgr.softBound.version;
            break;
        }
    }
    // A build that requires https downloads nothing over plain text: the task then
    // fails as one without an address does.
    if (mgr.requireHttps && !AsciiLower(Trim(s.url)).starts_with(u"https://")) s.url.clear();
    return s;
}

}  // namespace qyx
