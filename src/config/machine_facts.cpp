// Machine facts and registry records, through the Registry, Shell and SystemInfo ports.
#include "config/machine_facts.h"

#include "base/text.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system_info.h"

namespace qyx {

namespace {

// Gathers facts about the machine and keeps the product's registry records, reaching Windows
// through the ports in Platform. Functions that use a port test its pointer first and answer with
// an empty text or false when it is absent. Most text lookups go through ReadText, with key paths
// put together by the small helpers here. Readers and writers of a record must agree on hive, path
// and 32-bit view, or they will look in different places.
constexpr std::u16string_view kChannelKey = u"Software\\ZovCX\\";
constexpr std::u16string_view kMakerKey = u"Software\\Pelmarch";

// The 32-bit view is asked for only under WoW64; elsewhere the flag is left out.
bool View32(Platform& p) {
    return IsWow64(p);
}

// Returns nullopt when there is no registry, no key or no readable value, which lets callers tell
// a missing value from an empty one. bufferBytes is a limit in bytes, and a UTF-16 unit takes two.
std::optional<std::u16string> ReadText(Platform& p, Hive hive, std::u16string_view path,
                                       uint32_t access, bool view32, std::u16string_view name,
                                       size_t bufferBytes) {
    if (!p.registry) return std::nullopt;
    auto key = p.registry->Create(hive, path, access, view32);
    if (!key) return std::nullopt;
    return key->ReadString(name, bufferBytes);
}

// Brand "Acme" gives "Software\Acme\Acme Lindqvane\".
std::u16string ClientSignKey(std::u16string_view brand) {
    return u"Software\\" + std::u16string(brand) + u"\\" + std::u16string(brand) + u" Lindqvane\\";
}

std::u16string ZovKey(std::u16string_view brand) {
    return u"Software\\" + std::u16string(brand) + u"\\ZOV\\";
}

std::u16string ProductKey(std::u16string_view productName) {
    return std::u16string(kMakerKey) + u"\\" + std::u16string(productName) + u"\\";
}

}  // namespace

// The folder is returned with a closing separator, ready for a file name, and is returned even
// when creating it fails. Without a shell or a common documents folder the result is empty.
std::u16string GetDataFolder(Platform& p, std::u16string_view brand) {
    if (!p.shell) return {};
    auto docs = p.shell->FolderPath(KnownFolder::CommonDocuments);
    if (!docs) return {};
    std::u16string folder = *docs;
    folder += kPathSeparator;
    folder += brand.empty() ? std::u16string_view(u"Pelmarch") : brand;
    folder += kPathSeparator;
    p.shell->CreateDirectoryTree(folder);  // fails when it exists: nothing to do then
    return folder;
}

bool IsWow64(Platform& p) {
    return p.system && p.system->IsWow64();
}

// folder64 is set only for a 32-bit process on 64-bit Windows; otherwise the caller's value is
// left alone. Both stay untouched when the function returns false.
bool GetProgramFilesFolders(Platform& p, std::u16string& folder32, std::u16string& folder64) {
    if (!p.system) return false;
    // A value that does not fit the 260-character buffer counts as not found.
    auto readFolder = [&](std::u16string_view name) -> std::optional<std::u16string> {
        auto v = p.system->Env(name);
        if (!v || v->size() >= 260) return std::nullopt;
        std::u16string folder = *v;
        // Drops a closing backslash before adding one, so the result ends the same way with or
        // without it in the variable.
        if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
        folder += u'\\';
        return folder;
    };
    // Windows defines this variable only for a 32-bit process on a 64-bit system.
    if (p.system->Env(u"PROCESSOR_ARCHITEW6432")) {
        auto f = readFolder(u"ProgramFiles(x86)");
        if (!f) return false;
        folder32 = *f;
        // Under WoW64 "ProgramFiles" names the x86 folder too, so the 64-bit one is derived:
        // "C:\Program Files (x86)\" becomes "C:\Program Files\".
        folder64 = ReplaceAll(folder32, u" (x86)", u"");
        return true;
    }
    auto f = readFolder(u"ProgramFiles");
    if (!f) return false;
    folder32 = *f;
    return true;
}

// The third group is written in lower case and the others in upper case, so 0x1A, 0xB, 0xC start
// the text as "{0000001A-000B-000c-". Compare signs without regard to case, or keep this form.
std::u16string FormatClientSign(const Guid& g) {
    const auto& d = g.data4;
    return Format(u"{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                  d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

// Looks in the user's key, then in two machine keys, and makes a new sign only when that search
// yields no text. The user's hive is read without the view flag, as its Software branch is shared
// by both views.
std::u16string GetClientSign(Platform& p, std::u16string_view brand) {
    const bool view32 = View32(p);
    const std::u16string signKey = ClientSignKey(brand);
    const std::u16string zovKey = ZovKey(brand);
    // The first place that can be read wins, even when it holds an empty text.
    std::optional<std::u16string> sign =
        ReadText(p, Hive::CurrentUser, signKey, reg_access::kRead, false, u"ClientSign", 100);
    if (!sign)
        sign =
            ReadText(p, Hive::LocalMachine, signKey, reg_access::kRead, view32, u"ClientSign", 100);
    if (!sign)
        sign =
            ReadText(p, Hive::LocalMachine, zovKey, reg_access::kRead, view32, u"ClientSign", 100);
    if (sign && !sign->empty()) return *sign;

    std::u16string fresh;
    if (p.system) {
        if (auto guid = p.system->NewGuid()) fresh = FormatClientSign(*guid);
    }
    if (p.registry) {
        // Both machine keys get the same sign, so the second and third lookups above can find it
        // next time. A key that cannot be had is passed over, and the caller still gets the sign.
        for (const auto& path : {signKey, zovKey}) {
            if (auto key = p.registry->Create(Hive::LocalMachine, path, reg_access::kWrite, view32))
                key->WriteString(u"ClientSign", fresh);
        }
    }
    return fresh;
}

void WriteChannelRecord(Platform& p, std::u16string_view appId, std::u16string_view channel,
                        std::u16string_view productIdText) {
    if (!p.registry) return;
    // The record is filed under the application id, or under the product id when that is empty.
    const std::u16string_view valueName = appId.empty() ? productIdText : appId;
    auto key =
        p.registry->Create(Hive::LocalMachine, kChannelKey, reg_access::kAllAccess, View32(p));
    if (!key) return;
    // The first channel ever seen stays as the machine's default.
    if (!key->ReadString(u"", 100)) key->WriteString(u"", channel);
    // A text value of another type that holds a different channel keeps its type.
    uint32_t type = reg_type::kSz;
    if (auto old = key->Query(valueName, 100); old && old->type != reg_type::kSz) {
        std::u16string oldText = RegBytesToText(old->data);
        // For example, an expandable string holding "a" keeps its type when "b" is written, but
        // becomes a plain string if it already held "b".
        if (!oldText.empty() && oldText != channel) type = old->type;
    }
    key->WriteString(valueName, channel, type);
}

// Reads the unnamed value that WriteChannelRecord sets once, in the same key and view.
std::u16string ReadDefaultChannel(Platform& p) {
    return ReadText(p, Hive::LocalMachine, kChannelKey, reg_access::kAllAccess, View32(p), u"", 100)
        .value_or(u"");
}

// Walks the maker's subkeys until one has this PID and a non-empty plain string in InstallInfo. A
// subkey that cannot be opened or fails either test is passed over, so a later one with the same
// PID can still match.
bool IsProductRegistered(Platform& p, int32_t productId) {
    if (!p.registry) return false;
    constexpr uint32_t access = reg_access::kQueryValue | reg_access::kEnumerateSubKeys;
    // Default view on purpose: for this 32-bit program that is the 32-bit view as well.
    auto root = p.registry->Open(Hive::LocalMachine, kMakerKey, access, false);
    if (!root) return false;
    for (uint32_t index = 0;; ++index) {
        auto name = root->EnumSubKey(index, 259);
        // The end of the list is the loop's only way out without a match.
        if (!name) return false;
        auto sub = p.registry->Open(Hive::LocalMachine, Format(u"%s\\%s", kMakerKey, *name), access,
                                    false);
        if (!sub) continue;
        auto pid = sub->ReadDword(u"PID");
        // The stored DWORD is compared as signed, so 0xFFFFFFFF matches a product id of -1.
        if (!pid || static_cast<int32_t>(*pid) != productId) continue;
        auto info = sub->Query(u"InstallInfo", 510);
        if (info && info->type == reg_type::kSz && !RegBytesToText(info->data).empty()) return true;
    }
}

// Uses Open, so a product without a key gets none here and the result is false. The key is named
// by number: id 7 means "Software\Pelmarch\7".
bool SetJoinUserExperience(Platform& p, int32_t productId, uint32_t value) {
    if (!p.registry) return false;
    auto key = p.registry->Open(Hive::LocalMachine, Format(u"Software\\Pelmarch\\%d", productId),
                                reg_access::kQueryValue | reg_access::kSetValue, View32(p));
    return key && key->WriteDword(u"JoinUserExperience", value);
}

// Kept per user and under the product's name, unlike the machine-wide answer above, which is filed
// by id.
bool SetStartupFlag(Platform& p, std::u16string_view productName, uint32_t value) {
    if (!p.registry) return false;
    auto key = p.registry->Open(Hive::CurrentUser, Format(u"Software\\Pelmarch\\%s", productName),
                                reg_access::kQueryValue | reg_access::kSetValue, false);
    return key && key->WriteDword(u"startup", value);
}

// An empty result means either no readable value or an empty one.
std::u16string GetInstalledVersion(Platform& p, std::u16string_view productName) {
    return ReadText(p, Hive::LocalMachine, ProductKey(productName), reg_access::kRead, View32(p),
                    u"Version", 100)
        .value_or(u"");
}

std::u16string GetInstallName(Platform& p, std::u16string_view productName) {
    return ReadText(p, Hive::LocalMachine, ProductKey(productName), reg_access::kRead, View32(p),
                    u"InstallName", 260)
        .value_or(u"");
}

std::u16string GetInstallMark(Platform& p, std::u16string_view productName) {
    return ReadText(p, Hive::CurrentUser, ProductKey(productName), reg_access::kRead, false,
                    u"Intstall", 260)
        .value_or(u"");
}

std::u16string GetIEVersion(Platform& p) {
    std::u16string v = ReadText(p, Hive::LocalMachine, u"Software\\Microsoft\\Internet Explorer",
                                reg_access::kRead, View32(p), u"Version", 100)
                           .value_or(u"");
    // A dash stands for both a missing and an empty version, so callers never get an empty text.
    return v.empty() ? u"-" : v;
}

std::u16string GetOSVersionText(Platform& p) {
    if (!p.system) return {};
    auto v = p.system->Version();
    if (!v) return {};
    return Format(u"%d.%d.%d", v->major, v->minor, v->build);
}

bool IsVistaOrLater(Platform& p) {
    if (!p.system) return false;
    auto v = p.system->Version();
    // Vista is version 6.0, while XP and Server 2003 are 5.1 and 5.2. An unknown version counts as
    // older.
    return v && v->major > 5;
}

// out is written only on success, so the caller's text survives a false result.
bool GetFileVersionText(Platform& p, std::u16string_view path, std::u16string& out) {
    if (!p.system) return false;
    auto v = p.system->FileVersion(path);
    if (!v) return false;
    out = Format(u"%d.%d.%d.%d", (*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    return true;
}

std::u16string GetTempFolder(Platform& p) {
    if (!p.system) return {};
    std::u16string t = p.system->TempPath();
    // A path longer than 259 characters would not fit a 260-character buffer with its terminator,
    // so it is treated as missing.
    if (t.empty() || t.size() > 259) return {};
    if (t.back() != kPathSeparator) t += kPathSeparator;
    return t;
}

// Gives one number for each part between dots, so the list is never empty: "10.0.19045" gives 10,
// 0, 19045, "1..2" gives 1, 0, 2, and an empty text gives a single 0. Letters after a number are
// ignored, so "5.1b" gives 5, 1.
std::vector<int32_t> SplitVersion(std::u16string_view text) {
    std::vector<int32_t> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find(u'.', start);
        parts.push_back(LeadingInt(text.substr(start, dot == text.npos ? text.npos : dot - start)));
        if (dot == text.npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace qyx
