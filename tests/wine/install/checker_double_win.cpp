// Stand-in for the .NET checker in the Wine tests. Its file name picks the behaviour:
// a name containing "hang" never finishes on its own (it is ended from outside), any
// other exits with 0; built with QYX_CHECKER_HANGS it hangs whatever its name (the one
// embedded in a test build of the installer). It leaves "<exe>.ran" holding the
// "NoGuiFromShim" value it saw.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD noGui = 0xFFFFFFFF;  // absent
    DWORD size = sizeof(noGui);
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\.NETFramework", L"NoGuiFromShim",
                 RRF_RT_REG_DWORD, nullptr, &noGui, &size);
    FILE* f = _wfopen((std::wstring(self) + L".ran").c_str(), L"wb");
    if (f) {
        std::fprintf(f, "%ld", static_cast<long>(noGui));
        std::fclose(f);
    }
#ifdef QYX_CHECKER_HANGS
    const bool hang = true;
#else
    const bool hang = std::wstring(self).find(L"hang") != std::wstring::npos;
#endif
    if (hang) {
        // Far beyond the checker's limit; the test sees it ended long before this.
        Sleep(120000);
    }
    return 0;
}
