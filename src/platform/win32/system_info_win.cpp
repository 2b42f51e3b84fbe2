// SystemInfo adapter: WoW64 through a run-time lookup of IsWow64Process (absent on old
// systems), environment, version, locale, time zone, screen metrics, paths, file version
// resources, ANSI code page conversions and CoCreateGuid.
#include <objbase.h>
#include <windows.h>

#include <vector>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

// Answers questions about the machine, the process and files by asking Windows afresh on each
// call, with no state kept in the object. Failures turn into neutral values instead of exceptions:
// nullopt, an empty string, false or a zero bias, depending on the method. Variable-length results
// are mostly fetched by measuring first and filling a buffer second, while the temp and module
// paths use a fixed size and reject a result that does not fit.
class Win32SystemInfo : public SystemInfo {
  public:
    bool IsWow64() override {
        using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
        HMODULE kernel = GetModuleHandleW(L"kernel32");
        if (!kernel) return false;
        FARPROC proc = GetProcAddress(kernel, "IsWow64Process");
        if (!proc) return false;
        // Through a generic function pointer type, which -Wcast-function-type accepts.
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
        BOOL wow64 = FALSE;
        // Both must hold: the call succeeded, and the process is a 32-bit one running on 64-bit
        // Windows.
        return fn(GetCurrentProcess(), &wow64) && wow64;
    }

    std::optional<std::u16string> Env(std::u16string_view name) override {
        const std::u16string n(name);
        // Clears any older error code, so that a leftover ERROR_ENVVAR_NOT_FOUND cannot make an
        // empty variable look missing.
        SetLastError(ERROR_SUCCESS);
        DWORD size = GetEnvironmentVariableW(W(n), nullptr, 0);
        if (size == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                            : std::optional<std::u16string>(u"");
        // The measured size includes the terminator, while the second call's length does not: for
        // "abc" size is 4, the buffer holds 5 and length is 3.
        std::vector<wchar_t> buffer(size + 1, L'\0');
        DWORD length = GetEnvironmentVariableW(W(n), buffer.data(), size + 1);
        // The variable can change between the two calls. If it vanished, became empty or outgrew
        // the buffer, the answer is nullopt.
        if (length == 0 || length > size) return std::nullopt;
        return FromW(buffer.data(), length);
    }

    std::optional<OsVersion> Version() override {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // From Windows 8.1 on the result depends on the executable's manifest: without an entry
        // for the newer system, Windows reports 6.2.
        if (!GetVersionExW(&info)) return std::nullopt;
#pragma GCC diagnostic pop
        return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    }

    uint32_t SystemDefaultLcid() override {
        return GetSystemDefaultLCID();
    }

    int32_t TimeZoneBias() override {
        TIME_ZONE_INFORMATION tz{};
        if (GetTimeZoneInformation(&tz) == TIME_ZONE_ID_INVALID) return 0;
        // Minutes to add to local time to get UTC, without the daylight saving part: a zone at
        // UTC+1 gives -60. A failed query also yields 0, the same as UTC.
        return tz.Bias;
    }

    ScreenSize Screen() override {
        return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    std::u16string TempPath() override {
        wchar_t buffer[MAX_PATH + 1] = {};
        DWORD length = GetTempPathW(MAX_PATH - 1, buffer);
        // When the buffer is too small, GetTempPathW returns the size it needs instead of a
        // length. With MAX_PATH at 260 the limit passed is 259, so 258 characters is the longest
        // path accepted.
        if (length == 0 || length >= MAX_PATH - 1) return {};
        return FromW(buffer, length);
    }

    std::u16string ModulePath() override {
        std::vector<wchar_t> buffer(32768, L'\0');
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A path that does not fit is truncated and the returned length equals the buffer size, so
        // equality counts as failure.
        if (length == 0 || length >= buffer.size()) return {};
        return FromW(buffer.data(), length);
    }

    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view path) override {
        const std::u16string p(path);
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(W(p), &handle);
        if (size == 0) return std::nullopt;
        std::vector<BYTE> data(size);
        if (!GetFileVersionInfoW(W(p), 0, size, data.data())) return std::nullopt;
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        // The root block "\\" holds the fixed version record. info points into data, so the
        // numbers are copied out before data goes away.
        if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
            !info || length < sizeof(VS_FIXEDFILEINFO))
            return std::nullopt;
        // Each 32-bit half carries two parts, high word first: an MS value of 0x00020005 gives 2
        // and 5.
        return std::array<uint16_t, 4>{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                                       HIWORD(info->dwFileVersionLS),
                                       LOWORD(info->dwFileVersionLS)};
    }

    std::string ToAnsi(std::u16string_view text) override {
        if (text.empty()) return {};
        const wchar_t* src = reinterpret_cast<const wchar_t*>(text.data());
        // The explicit length means embedded nulls are converted like other characters, and the
        // measured size has no terminator in it. Characters the code page lacks become its default
        // character.
        int n = WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
        if (n <= 0) return {};
        std::string out(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
        return out;
    }

    std::u16string FromAnsi(std::string_view bytes) override {
        if (bytes.empty()) return {};
        int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
        if (n <= 0) return {};
        std::vector<wchar_t> out(static_cast<size_t>(n));
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
        return FromW(out.data(), out.size());
    }

    std::optional<Guid> NewGuid() override {
        GUID g{};
        // On success the fields are copied one by one into the port's own Guid type, so callers
        // need no Windows header.
        if (FAILED(CoCreateGuid(&g))) return std::nullopt;
        Guid out;
        out.data1 = g.Data1;
        out.data2 = g.Data2;
        out.data3 = g.Data3;
        for (int i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
        return out;
    }
};

}  // namespace

std::unique_ptr<SystemInfo> MakeWin32SystemInfo() {
    return std::make_unique<Win32SystemInfo>();
}

}  // namespace qyx
