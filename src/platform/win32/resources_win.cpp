// Resources adapter: FindResourceW/LoadResource on the executable, in the module's
// default resource language (the system picks among languages carrying the same id).
#include <windows.h>

#include "base/text.h"
#include "platform/win32/adapters.h"

namespace qyx {

namespace {

class Win32Resources : public Resources {
  public:
    std::optional<std::string> Load(std::u16string_view type, int id) override {
        HMODULE module = GetModuleHandleW(nullptr);
        const std::u16string t(type);
        HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), W(t));
        if (!info) return std::nullopt;
        HGLOBAL loaded = LoadResource(module, info);
        if (!loaded) return std::nullopt;
        DWORD size = SizeofResource(module, info);
        if (size == 0) return std::string();
        const void* data = LockResource(loaded);  // resource memory: nothing to free
        if (!data) return std::nullopt;
        return std::string(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::unique_ptr<Resources> MakeWin32Resources() {
    return std::make_unique<Win32Resources>();
}

}  // namespace qyx
