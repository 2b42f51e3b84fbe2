// The DLL search of the process, limited to System32 before anything else runs: the
// installer is started from folders other programs write to (Downloads), and neither
// that folder nor the current one may supply a system DLL. Called first in the entry
// point; the DLLs outside the KnownDLLs list are delay-loaded (cmake/DelayImports.cmake),
// so their first load comes after this.
#pragma once

#include <windows.h>

namespace qyx {

// True when the default search is System32 only. SetDefaultDllDirectories exists from
// Windows 8 (and Windows 7 with KB2533623), so it is looked up rather than imported;
// without it the current folder at least leaves the search.
inline bool RestrictDllSearchToSystem32() {
    SetDllDirectoryW(L"");
    using SetDefaultDirs = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel ? reinterpret_cast<SetDefaultDirs>(reinterpret_cast<void*>(
                            GetProcAddress(kernel, "SetDefaultDllDirectories")))
                      : nullptr;
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    return set && set(kSearchSystem32);
}

}  // namespace qyx
