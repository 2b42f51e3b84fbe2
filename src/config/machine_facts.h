// Machine facts and the installer's registry records: the per-brand data folder, WoW64,
// the program-files folders, the persistent client sign, the channel record, lookups of
// installed products, per-product flags and version texts. Stateless; every failure gives
// an empty text, 0 or false. All OS access goes through the Platform's ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

struct Platform;
struct Guid;

// '\\' on Windows; '/' natively so the same logic makes real paths in tests.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

// Public documents folder + separator + brand ("Pelmarch" when empty) + separator, created
// with its parents; empty when the shell does not report the public documents folder.
std::u16string GetDataFolder(Platform& p, std::u16string_view brand);
bool IsWow64(Platform& p);
// Both folders end in a backslash; the 64-bit one is left as given on 32-bit Windows.
// True when the environment variable used was found.
bool GetProgramFilesFolders(Platform& p, std::u16string& folder32, std::u16string& folder64);
// "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}" (third group lower-case).
std::u16string FormatClientSign(const Guid& guid);
// The stored client sign of this machine for `brand`, made and stored when none exists.
std::u16string GetClientSign(Platform& p, std::u16string_view brand);
void WriteChannelRecord(Platform& p, std::u16string_view appId, std::u16string_view channel,
                        std::u16string_view productIdText);
std::u16string ReadDefaultChannel(Platform& p);
bool IsProductRegistered(Platform& p, int32_t productId);
bool SetJoinUserExperience(Platform& p, int32_t productId, uint32_t value);
bool SetStartupFlag(Platform& p, std::u16string_view productName, uint32_t value);
std::u16string GetInstalledVersion(Platform& p, std::u16string_view productName);
std::u16string GetInstallName(Platform& p, std::u16string_view productName);
std::u16string GetInstallMark(Platform& p, std::u16string_view productName);
// Internet Explorer's version text, or "-" when empty.
std::u16string GetIEVersion(Platform& p);
// "major.minor.build", or empty.
std::u16string GetOSVersionText(Platform& p);
bool IsVistaOrLater(Platform& p);
// "%d.%d.%d.%d" of the file's fixed version; false without a version resource.
bool GetFileVersionText(Platform& p, std::u16string_view path, std::u16string& out);
// The temporary folder with a trailing separator.
std::u16string GetTempFolder(Platform& p);
// One leading-integer number per "."-separated piece.
std::vector<int32_t> SplitVersion(std::u16string_view text);

}  // namespace qyx
