// The installer's one window: a borderless kit window built from the skin in resource
// "ZIPRES" 102. It finds its controls, picks the big buttons' colour and the brand
// picture, fills the language box, shows the localized texts and switches between its
// six pages. Worker threads reach it only through its atomic members and posted
// messages (window_messages.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/kit/controls.h"
#include "ui/kit/window_impl_base.h"
#include "ui/window_layout.h"
#include "ui/window_messages.h"

namespace qyx {

class QyxDownMgr;
class CLang;

// Events of the licence view (its own handler, separate from the banner's).
class CWebBrowserEventHandlerEx : public CWebBrowserEventHandler {};

class QyxWnd : public WindowImplBase, public CWebBrowserEventHandler {
  public:
    // `moduleInstance` is the module the icons are loaded from (HINSTANCE on Windows).
    // Neither pointer is owned; both outlive the window.
    QyxWnd(void* moduleInstance, QyxDownMgr* mgr, CLang* lang);
    ~QyxWnd() override;

    // --- Kit overrides, in the order of the base's table -------------------------------
    std::u16string GetWindowClassName() const override;
    intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    // Deletes the object when it was made with SetDeleteOnFinalMessage(true) (the
    // installer's heap window); tests keep their window.
    void OnFinalMessage() override;
    void InitWindow() override;  // runs setupControls
    void OnClick(TNotifyUI& msg) override;
    std::u16string GetSkinFolder() override;
    std::u16string GetSkinFile() override;
    UILIB_RESOURCETYPE GetResourceType() const override;
    std::u16string GetZIPFileName() const override;
    int GetResourceID() const override;
    int OnNcHitTest(UiPoint client) override;
    intptr_t OnMouseWheel(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    intptr_t OnSysCommand(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                 bool& handled) override;
    void OnSelectChanged(TNotifyUI& msg) override;
    // The notification map's third entry: the language choice.
    void OnItemSelect(TNotifyUI& msg) override;
    // Timer notifications; the rest goes to the kit's routing.
    void Notify(TNotifyUI& msg) override;
    // Key filter: Return and Escape are swallowed.
    intptr_t MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            bool& handled) override;

    // --- Window operations ---------------------------------------------------------------
    void setupControls();
    // Applies one page (window_layout.h): visibility, height, action field, extras.
    void ShowLayout(Layout layout);
    // Keeps the width, sets the client height and moves the bottom line there.
    void ResizeToHeight(int height);
    void applyTexts();
    void fillLanguageCombo(std::u16string_view languages);
    // Ends the run: post WM_QUIT with code 0.
    void quit();

    void SetDeleteOnFinalMessage(bool value) { deleteOnFinal_ = value; }

    int32_t GetHeight() const { return height_; }
    int32_t GetState() const { return state_.load(); }
    void SetState(int32_t state) { state_.store(state); }
    int GetActionIndex() const { return actionIndex_; }
    bool GetResumeFlag() const { return resume_.load(); }
    std::u16string ProgressText() const;

    // The progress percents, written by the worker threads.
    std::atomic<uint16_t> downloadPercent{0};
    std::atomic<uint16_t> installPercent{0};
    std::atomic<uint16_t> totalPercent{0};
    std::atomic<int32_t> stopFlag{0};
    std::atomic<bool> bannerFinished{false};
    std::atomic<bool> bannerFailed{false};

  private:
    template <typename T>
    T* Find(const char16_t* name);
    // ORs `bit` into the usage field the action index selects.
    void AddAction(uint16_t bit);

    QyxDownMgr* mgr_;
    CLang* lang_;
    void* instance_;
    bool deleteOnFinal_ = false;

    // Controls, found by name in setupControls.
    CLabelUI* captionIcon_ = nullptr;
    CButtonUI* captionClose_ = nullptr;
    CButtonUI* captionMinimal_ = nullptr;
    CLabelUI* productLogo_ = nullptr;
    CButtonUI* btnInstall_ = nullptr;
    CButtonUI* btnRun_ = nullptr;
    CButtonUI* btnIcon_ = nullptr;
    CWebBrowserUI* advertisingIE_ = nullptr;
    CLabelUI* lblIEDefault_ = nullptr;
    CHorizontalLayoutUI* midLayout_ = nullptr;
    CLabelUI* lblLine1_ = nullptr;
    CCheckBoxUI* checkLicense_ = nullptr;
    CButtonUI* btnLicense_ = nullptr;
    CButtonUI* btnModify_ = nullptr;
    CButtonUI* btnDownIcon_ = nullptr;
    CHorizontalLayoutUI* extLayout_ = nullptr;
    CCheckBoxUI* checkSoftBound_ = nullptr;
    CLabelUI* lblSoftBound_ = nullptr;
    CTextUI* txtSoftBoundTip_ = nullptr;
    CLabelUI* lblSelectLang_ = nullptr;
    CComboUI* comboLang_ = nullptr;
    CLabelUI* lblInstallFolder_ = nullptr;
    CEditUI* editInstallFolder_ = nullptr;
    CButtonUI* btnSelectFolder_ = nullptr;
    CCheckBoxUI* checkJoinUserExp_ = nullptr;
    CLabelUI* lblJoinUserExp_ = nullptr;
    CWebBrowserUI* licenseIE_ = nullptr;
    CLabelUI* lblLicenseIELine_ = nullptr;
    CProgressUI* progress_ = nullptr;
    CLabelUI* lblProgressTip_ = nullptr;
    CButtonUI* btnMinimal_ = nullptr;
    CLabelUI* lblLine2_ = nullptr;
    CButtonUI* btnRightIcon_ = nullptr;
    CLabelUI* lblBottom_ = nullptr;

    // Tray data: the icon is shown by the tray layer; the window only keeps the flag.
    bool trayShown_ = false;
    std::unique_ptr<CWebBrowserEventHandlerEx> licenceHandler_;
    int windowIcon_ = 0;  // icon resource id, loaded by the host
    UiRect windowRect_;
    int32_t height_ = 0;
    std::u16string progressTemplate_, trayTip1_, trayTip2_, trayTip3_;
    std::atomic<int32_t> state_{StateInitial};
    std::atomic<bool> resume_{false};
    int actionIndex_ = 0;
};

}  // namespace qyx
