// Imports the installer's KnownDLLs and nothing else, restricts the DLL search as the
// installer's entry point does and ends. Whatever planted DLL it loads is loaded by the
// system DLLs themselves (under Wine, by its builtin ones), not by the installer's code.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>
#include <winsock2.h>

#include "platform/win32/dll_search_win.h"

int wmain() {
    qyx::RestrictDllSearchToSystem32();
    // One call into each, so every one of them is a real import.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key) == ERROR_SUCCESS)
        RegCloseKey(key);
    GetStockObject(WHITE_BRUSH);
    GetSystemMetrics(SM_CXSCREEN);
    SHFreeNameMappings(nullptr);
    CoTaskMemFree(nullptr);
    WSASetLastError(0);
    return 0;
}
