// Calls one function of every delay-loaded system DLL, linked as the installer links
// them, after the entry point's search restriction, and prints where each DLL came
// from; given "plain" it only loads them by name without the restriction, given "old" it
// takes the way of a system without SetDefaultDllDirectories. Exit code 0 when every
// call worked and every DLL is the one in System32.
#include <oleacc.h>
#include <softpub.h>
#include <wincrypt.h>
#include <windows.h>
#include <wintrust.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32/dll_search_win.h"

namespace {

std::wstring ModulePath(const wchar_t* name) {
    HMODULE m = GetModuleHandleW(name);
    wchar_t path[MAX_PATH] = L"";
    if (m) GetModuleFileNameW(m, path, MAX_PATH);
    return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A planted copy that lacks a function would end the probe in a fault: no debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc > 1 && std::wcscmp(argv[1], L"plain") == 0) {
        // The delay-load helper's own first step, without the restriction before it.
        for (const wchar_t* name : {L"VERSION.dll", L"CRYPT32.dll", L"WINTRUST.dll", L"OLEACC.dll"})
            LoadLibraryW(name);
        return 0;
    }
    // "old": as on Windows 7 without SetDefaultDllDirectories.
    const bool old = argc > 1 && std::wcscmp(argv[1], L"old") == 0;
    if (old) qyx::HideSystemFeaturesForTest("SetDefaultDllDirectories");
    const bool restricted = qyx::RestrictDllSearchToSystem32();
    if (!restricted) std::printf("no SetDefaultDllDirectories\n");
    if (old && restricted) {
        std::printf("FAILED: the hidden SetDefaultDllDirectories was used\n");
        return 1;
    }

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";
    DWORD handle = 0;
    bool ok = GetFileVersionInfoSizeW(kernel.c_str(), &handle) > 0;

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ok = ok && store != nullptr;
    if (store) CertCloseStore(store, 0);

    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = L"C:\\no-such-file.exe";
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ok = ok && WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) != 0;
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    wchar_t role[64] = L"";
    ok = ok && GetRoleTextW(ROLE_SYSTEM_PUSHBUTTON, role, 64) > 0;

    for (const wchar_t* name : {L"version.dll", L"crypt32.dll", L"wintrust.dll", L"oleacc.dll"}) {
        const std::wstring path = ModulePath(name);
        std::printf("%ls: %ls\n", name, path.c_str());
        if (_wcsnicmp(path.c_str(), system, std::wcslen(system)) != 0) ok = false;
    }
    std::printf("%s\n", ok ? "all from System32" : "FAILED");
    return ok ? 0 : 1;
}
