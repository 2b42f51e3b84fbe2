// Start-up's window steps behind one call: create the installer window on the
// platform's host, give it its icon, centre and show it, and run the message loop
// until it quits.
#pragma once

#include <string>

namespace qyx {

class QyxDownMgr;
class CLang;

// Keeps the module instance (HINSTANCE on Windows) the window loads its icons from.
void SetUiInstance(void* moduleInstance);
void* GetUiInstance();

// 0 after the window's message loop ended, -1 when the window could not be made.
// `instance` is the module instance (HINSTANCE converts implicitly).
int RunMainWindow(void* instance, QyxDownMgr& mgr, CLang& lang, const std::u16string& title);

}  // namespace qyx
