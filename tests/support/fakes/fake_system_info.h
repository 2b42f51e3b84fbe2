// SystemInfo fake: every fact is a public field a test sets. ANSI conversions model a
// Latin-1 code page (units above 0xFF become '?'). GUIDs come from a queue, then fail.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "platform/system_info.h"

namespace qyx {

// Answers host queries from plain fields, so a test sets up a machine by assignment and can change
// it between calls. Lookups by name or path give nothing for a missing key, and the text
// conversions depend on no field. Only NewGuid alters the state: it uses up `guids`.
class FakeSystemInfo : public SystemInfo {
  public:
    bool wow64 = false;
    std::map<std::u16string, std::u16string> env;
    std::optional<OsVersion> version = OsVersion{6, 1, 7601};
    uint32_t lcid = 0x0409;
    int32_t bias = 0;
    ScreenSize screen{1920, 1080};
    std::u16string tempPath = u"/tmp/";
    std::u16string modulePath = u"/opt/qyx/QyxSetup.exe";
    std::map<std::u16string, std::array<uint16_t, 4>> fileVersions;
    std::deque<Guid> guids;

    bool IsWow64() override { return wow64; }
    std::optional<std::u16string> Env(std::u16string_view name) override {
        // The map compares u16string keys, so the view is copied into one; matching is exact, case
        // included.
        auto it = env.find(std::u16string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    }
    std::optional<OsVersion> Version() override { return version; }
    uint32_t SystemDefaultLcid() override { return lcid; }
    int32_t TimeZoneBias() override { return bias; }
    ScreenSize Screen() override { return screen; }
    std::u16string TempPath() override { return tempPath; }
    std::u16string ModulePath() override { return modulePath; }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view path) override {
        auto it = fileVersions.find(std::u16string(path));
        if (it == fileVersions.end()) return std::nullopt;
        return it->second;
    }
    std::string ToAnsi(std::u16string_view text) override {
        std::string out;
        // 0xE9 becomes the one byte 0xE9 and 0x20AC becomes '?'; a surrogate pair gives two '?'.
        for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
        return out;
    }
    std::u16string FromAnsi(std::string_view bytes) override {
        std::u16string out;
        // Read as unsigned, byte 0xE9 widens to 0x00E9; a signed char would give 0xFFE9.
        for (unsigned char c : bytes) out.push_back(c);
        return out;
    }
    std::optional<Guid> NewGuid() override {
        if (guids.empty()) return std::nullopt;
        // Copied before the pop, which destroys the front element.
        Guid g = guids.front();
        guids.pop_front();
        return g;
    }
};

}  // namespace qyx
