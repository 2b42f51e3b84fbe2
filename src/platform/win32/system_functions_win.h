// Functions and objects of newer Windows versions, looked up at run time: the installer
// starts from Windows 7 on, and each caller has a way for a system without them. Tests
// hide some by name (a test build of the installer, or a test program, before it looks
// anything up) to take the path of an older system on any Windows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qyx {

// The names hidden so far, each between commas.
inline std::string& HiddenSystemFeatures() {
    static std::string names = ",";
    return names;
}

// Hides the comma-separated names from SystemFunction and SystemFeatureHidden. For
// tests only; call before the first look-up of those names.
inline void HideSystemFeaturesForTest(std::string_view names) {
    HiddenSystemFeatures() += std::string(names) + ",";
}

inline bool SystemFeatureHidden(std::string_view name) {
    return HiddenSystemFeatures().find("," + std::string(name) + ",") != std::string::npos;
}

// A function of a DLL the process has already loaded (kernel32, user32), or null when
// the system lacks it or a test hid it.
template <typename Fn>
Fn SystemFunction(const wchar_t* module, const char* name) {
    if (SystemFeatureHidden(name)) return nullptr;
    HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace qyx
