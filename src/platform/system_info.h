// SystemInfo port: facts about the OS and the process (WoW64, environment, version,
// locale, time zone, screen, temp folder, module path, file versions), the ANSI code
// page conversions used on the wire, and fresh GUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qyx {

struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
};

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;

    // True when this 32-bit process runs on 64-bit Windows.
    virtual bool IsWow64() = 0;
    // Nothing when the variable is not set.
    virtual std::optional<std::u16string> Env(std::u16string_view name) = 0;
    // Nothing when the OS does not tell.
    virtual std::optional<OsVersion> Version() = 0;
    virtual uint32_t SystemDefaultLcid() = 0;
    // Minutes, UTC = local time + bias (UTC+08:00 gives -480).
    virtual int32_t TimeZoneBias() = 0;
    virtual ScreenSize Screen() = 0;
    // Temporary folder as the OS gives it (may or may not end in a backslash).
    virtual std::u16string TempPath() = 0;
    // Full path of the running executable.
    virtual std::u16string ModulePath() = 0;
    // The four 16-bit parts of a file's fixed version; nothing without a version resource.
    virtual std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view path) = 0;
    // Text in the system's ANSI code page and back.
    virtual std::string ToAnsi(std::u16string_view text) = 0;
    virtual std::u16string FromAnsi(std::string_view bytes) = 0;
    // A fresh GUID; nothing when none could be made.
    virtual std::optional<Guid> NewGuid() = 0;
};

}  // namespace qyx
