// Taskbar adapter: ITaskbarList3 from the shell, made once the window's button exists.
// Under Wine (and on a desktop without Explorer) the button message never comes or the
// object is missing; then nothing is shown and every call answers false.
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shobjidl.h>

#include "platform/win32/adapters.h"
#include "platform/win32/system_functions_win.h"

namespace qyx {
namespace {

class Win32Taskbar : public Taskbar {
  public:
    ~Win32Taskbar() override { Forget(); }

    void Forget() override {
        if (list_) list_->Release();
        list_ = nullptr;
        failed_ = false;
    }

    uint32_t ButtonCreatedMessage(void* window) override {
        const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
        // The installer runs elevated; the shell does not, and its messages to a window
        // of higher integrity are dropped unless the window lets them in.
        if (message && window)
            ChangeWindowMessageFilterEx(static_cast<HWND>(window), message, MSGFLT_ALLOW, nullptr);
        return message;
    }

    bool Show(void* window, TaskbarState state, int percent) override {
        if (!window || !List()) return false;
        HWND hwnd = static_cast<HWND>(window);
        if (FAILED(list_->SetProgressState(hwnd, static_cast<TBPFLAG>(state)))) return false;
        if (state == TaskbarState::None || state == TaskbarState::Indeterminate) return true;
        const ULONGLONG done = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        return SUCCEEDED(list_->SetProgressValue(hwnd, done, 100));
    }

  private:
    // Made at the first use, on the window's thread (COM is initialised there).
    ITaskbarList3* List() {
        if (list_ || failed_) return list_;
        // A shell without the object (no taskbar, or a test hiding it) shows nothing.
        if (SystemFeatureHidden("ITaskbarList3")) {
            failed_ = true;
            return nullptr;
        }
        void* object = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, &object)) &&
            object) {
            list_ = static_cast<ITaskbarList3*>(object);
            if (FAILED(list_->HrInit())) {
                list_->Release();
                list_ = nullptr;
            }
        }
        failed_ = list_ == nullptr;
        return list_;
    }

    ITaskbarList3* list_ = nullptr;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Taskbar> MakeWin32Taskbar() {
    return std::make_unique<Win32Taskbar>();
}

}  // namespace qyx
