// The DLL search of the process, limited to System32 before anything else runs: the
// installer is started from folders other programs write to (Downloads), and neither
// that folder nor the current one may supply a system DLL. Called first in the entry
// point; the DLLs outside the KnownDLLs list are delay-loaded (cmake/DelayImports.cmake),
// so their first load comes after this.
#pragma once

#include <windows.h>
// windows.h first: delayimp.h needs its types.
#include <delayimp.h>

#include <string>

#include "platform/win32/system_functions_win.h"

namespace qyx {

// The delay-load helper's hook where SetDefaultDllDirectories is missing: the loader
// would look in the program's folder first, so each delay-loaded DLL is given to the
// helper from System32 by its full path (its own imports then come from there too).
inline FARPROC WINAPI LoadDelayedFromSystem32(unsigned notify, PDelayLoadInfo info) {
    if (notify != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    const std::string name(info->szDll);
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return nullptr;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path =
        std::wstring(folder, length) + L"\\" + std::wstring(name.begin(), name.end());
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)));
}

// True when the default search is System32 only. SetDefaultDllDirectories exists from
// Windows 8 (and Windows 7 with KB2533623), so it is looked up rather than imported;
// without it the current folder leaves the search and the delay-loaded DLLs are taken
// from System32 by the hook above.
inline bool RestrictDllSearchToSystem32() {
    SetDllDirectoryW(L"");
    using SetDefaultDirs = BOOL(WINAPI*)(DWORD);
    const auto set = SystemFunction<SetDefaultDirs>(L"kernel32.dll", "SetDefaultDllDirectories");
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (set && set(kSearchSystem32)) return true;
    __pfnDliNotifyHook2 = &LoadDelayedFromSystem32;
    return false;
}

}  // namespace qyx
