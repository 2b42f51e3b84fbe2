// A sample setup program for tests and the demo (not part of the installer). It takes
// the installer's silent command line, copies the embedded sample product into the
// /DIR= folder, writes the registry records a maker's setup leaves behind, writes its
// log with the exact command line it received and exits with a chosen code.
//
// Settings, one key=value per line (all optional):
//   exit=<code>  product=<name>  pid=<id>  key=<Pelmarch subkey, default the pid>
//   version=<text>  exe=<product file name>
// come first from the build (RCDATA 2: the product of the build tree, so a downloaded copy
// registers as that product), then from "<this exe>.cfg" beside it, which tests use.
// Without /LOG= the log goes to "<this exe>.log".
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Plays a maker's setup in one pass: settings are layered from defaults, environment, resource and
// file, the raw command line is searched for switches, and the install steps run only for exit
// code 0 with a quoted /DIR= folder. Each step adds its outcome to a log text held in memory and
// written once at the end. A failed copy or registry write shows up only as 0 in that log; the
// exit code remains the configured one.
struct Settings {
    int exitCode = 0;
    std::wstring product = L"Sample Tool";
    std::wstring pid = L"1234";
    // Empty means "use pid"; ReadSettings fills it in once all sources have been applied.
    std::wstring key;
    std::wstring version = L"1.0.0.0";
    std::wstring exe = L"SampleTool.exe";
};

std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The first call measures, the second fills. Passing the length instead of -1 keeps a terminator
// out of the count, and empty text returns early because the API rejects a length of 0.
std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// Splits at the first '=', so "product=A=B" sets the product to "A=B". Spaces are kept, a line
// without '=' or with an unknown name changes nothing, and an empty value does overwrite the
// earlier one.
void ApplyLine(std::string text, Settings& s) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return;
    const std::string name = text.substr(0, eq);
    const std::wstring value = Widen(text.substr(eq + 1));
    // Text that is no number becomes 0, which is the code that lets the install steps run.
    if (name == "exit") s.exitCode = _wtoi(value.c_str());
    if (name == "product") s.product = value;
    if (name == "pid") s.pid = value;
    if (name == "key") s.key = value;
    if (name == "version") s.version = value;
    if (name == "exe") s.exe = value;
}

// The bytes of RCDATA `id`, or empty.
std::string Resource(int id) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL data = res ? LoadResource(nullptr, res) : nullptr;
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    const DWORD size = res ? SizeofResource(nullptr, res) : 0;
    // Built from pointer and size, so zero bytes inside an embedded executable do not cut it
    // short.
    return bytes ? std::string(bytes, size) : std::string();
}

// Later sources overwrite earlier ones: the defaults, then the environment (exit code only), then
// RCDATA 2, then the .cfg file. An exit= line in either of the last two therefore beats the
// environment variable.
Settings ReadSettings(const std::wstring& self) {
    Settings s;
    if (const char* env = std::getenv("QYX_SAMPLE_SETUP_EXIT")) s.exitCode = std::atoi(env);
    const std::string built = Resource(2);
    // For "a=1\nb=2" the first pass takes 0 to 3 and moves to 4; the second finds no newline,
    // takes 4 to 7 and sets `at` to 8, which ends the loop.
    for (size_t at = 0; at < built.size();) {
        size_t end = built.find('\n', at);
        if (end == std::string::npos) end = built.size();
        ApplyLine(built.substr(at, end - at), s);
        at = end + 1;
    }
    // A missing file is normal and leaves the settings as they are. Binary mode passes CR LF
    // through, and ApplyLine strips both.
    FILE* f = _wfopen((self + L".cfg").c_str(), L"rb");
    if (f) {
        char line[1024];
        while (std::fgets(line, sizeof(line), f)) ApplyLine(line, s);
        std::fclose(f);
    }
    // Has to come last, as any source may change pid: with pid=77 and no key, the key becomes 77.
    if (s.key.empty()) s.key = s.pid;
    return s;
}

// The command line after the program's own name, as CreateProcess's parser sees it.
std::wstring ParametersOf(const wchar_t* line) {
    const wchar_t* p = line;
    // A quoted name ends at the next quote, so spaces inside it do not split it: "C:\A B\s.exe"
    // /LANG=en yields /LANG=en.
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        // Steps over the closing quote only if there is one, so the pointer cannot pass the
        // terminator.
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

// The quoted text after `switchText` (e.g. L"/DIR="), or empty.
std::wstring QuotedAfter(const std::wstring& params, const std::wstring& switchText) {
    const size_t at = params.find(switchText);
    if (at == std::wstring::npos) return {};
    size_t start = at + switchText.size();
    // The quote must follow the switch directly. An unquoted /DIR=C:\X counts as absent, and the
    // install steps are then skipped.
    if (start >= params.size() || params[start] != L'"') return {};
    const size_t end = params.find(L'"', start + 1);
    if (end == std::wstring::npos) return {};
    // For /DIR="C:\X" the quotes are at 5 and 10, so four characters from 6 are taken: C:\X.
    return params.substr(start + 1, end - start - 1);
}

// Unlike QuotedAfter, this takes everything up to the next space or the end, quotes included.
std::wstring WordAfter(const std::wstring& params, const std::wstring& switchText) {
    const size_t at = params.find(switchText);
    if (at == std::wstring::npos) return {};
    const size_t start = at + switchText.size();
    const size_t end = params.find(L' ', start);
    return params.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

// Creates the key if it is missing. `view` is added to the access rights to pick the 32-bit or
// 64-bit registry; 0 leaves the process's default.
bool WriteSz(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* name,
             const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool WriteDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                   sizeof(value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// True for a 32-bit process on 64-bit Windows. The function is looked up at run time, and a system
// without it counts as not WOW64.
bool IsWow64() {
    using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
    BOOL wow = FALSE;
    return fn && fn(GetCurrentProcess(), &wow) && wow;
}

bool CopyProduct(const std::wstring& target) {
    const std::string bytes = Resource(1);
    // Checked before the file is opened, so a build without the product does not empty an existing
    // target.
    if (bytes.empty()) return false;
    const DWORD size = static_cast<DWORD>(bytes.size());
    HANDLE f = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), size, &written, nullptr) && written == size;
    CloseHandle(f);
    return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring self = ModulePath();
    const Settings settings = ReadSettings(self);
    const std::wstring commandLine = GetCommandLineW();
    const std::wstring params = ParametersOf(commandLine.c_str());

    std::wstring log = L"CommandLine=" + commandLine + L"\r\nParameters=" + params + L"\r\n";
    const std::wstring dir = QuotedAfter(params, L"/DIR=");
    std::wstring logPath = QuotedAfter(params, L"/LOG=");
    if (logPath.empty()) logPath = self + L".log";
    log += L"Silent=" +
           std::wstring(params.find(L"/VERYSILENT") != std::wstring::npos ? L"1" : L"0") +
           L"\r\nLang=" + WordAfter(params, L"/LANG=") + L"\r\nInstallPath=" +
           QuotedAfter(params, L"/installpath: ") + L"\r\nDir=" + dir + L"\r\n";

    if (settings.exitCode == 0 && !dir.empty()) {
        std::wstring folder = dir;
        while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
        // Creates missing parent folders as well. The result is not looked at, since an existing
        // folder also returns an error code; an unusable folder shows as Copied=0.
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        const std::wstring exePath = folder + L"\\" + settings.exe;
        log += L"Copied=" + std::wstring(CopyProduct(exePath) ? L"1" : L"0") + L"\r\n";

        const std::wstring productKey = L"Software\\Pelmarch\\" + settings.product + L"\\";
        const REGSAM view32 = IsWow64() ? KEY_WOW64_32KEY : 0;
        bool ok = WriteSz(HKEY_LOCAL_MACHINE, productKey, view32, L"InstallName", exePath);
        // The call stands before `&& ok`, so every record is attempted even after one has failed,
        // and `ok` still remembers the failure.
        ok = WriteSz(HKEY_LOCAL_MACHINE, productKey, view32, L"Version", settings.version) && ok;
        ok = WriteSz(HKEY_CURRENT_USER, productKey, 0, L"Intstall", folder) && ok;
        const std::wstring idKey = L"Software\\Pelmarch\\" + settings.key;
        ok = WriteDword(HKEY_LOCAL_MACHINE, idKey, L"PID",
                        static_cast<DWORD>(_wtoi(settings.pid.c_str()))) &&
             ok;
        ok = WriteSz(HKEY_LOCAL_MACHINE, idKey, 0, L"InstallInfo", folder) && ok;
        log += L"Registry=" + std::wstring(ok ? L"1" : L"0") + L"\r\n";
    }
    log += L"ExitCode=" + std::to_wstring(settings.exitCode) + L"\r\n";

    // Binary mode keeps each CR LF of the log as it is; text mode would add a second CR.
    FILE* f = _wfopen(logPath.c_str(), L"wb");
    if (f) {
        const std::string bytes = Narrow(log);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return settings.exitCode;
}
