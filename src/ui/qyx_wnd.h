// The installer's one window: a borderless kit window built from the skin in resource
// "ZIPRES" 102. It finds its controls, picks the big buttons' colour and the brand
// picture, fills the language box, shows the localized texts, switches between its
// six pages and turns the user's clicks into calls on its installation run
// (install_run.h), which owns the worker threads and the usage record's values. The run
// reaches the window only through the RunView the window implements; it never touches
// a control.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "ui/install_run.h"
#include "ui/kit/controls.h"
#include "ui/kit/window_impl_base.h"
#include "ui/licence_view.h"
#include "ui/run_view.h"
#include "ui/taskbar_progress.h"
#include "ui/window_layout.h"
#include "ui/window_messages.h"

namespace qyx {

class QyxDownMgr;
class CLang;

// Message-box styles and answers: the Dialogs port's set.
namespace mb = msgbox;

// What the window asks of the desktop beside its own drawing: question boxes, the
// folder chooser and the tray icon. Always called on the window's thread.
class WindowPrompts {
  public:
    virtual ~WindowPrompts() = default;
    // A box owned by the window; the button pressed (mb::kId*), 0 for none.
    virtual int Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) = 0;
    // A box whose answers are its labelled buttons (Dialogs::ShowChoice): the id of the
    // button clicked, mb::kIdCancel when dismissed, 0 for none.
    virtual int AskChoice(std::u16string_view text, std::u16string_view caption, uint32_t icon,
                          const std::vector<ChoiceButton>& buttons) = 0;
    // The folder picked, empty for Cancel or a choice outside the file system.
    virtual std::u16string ChooseFolder(std::u16string_view title) = 0;
    virtual bool AddTrayIcon(std::u16string_view text, std::u16string_view title) = 0;
    virtual bool UpdateTrayTip(std::u16string_view text) = 0;
    virtual bool RemoveTrayIcon() = 0;
    // Answers a "Warning" box of this window that is still open with Cancel.
    virtual void CloseWarningBox() = 0;
};

// The stand-in used until the desktop's dialogs and tray are wired: no box is shown
// (every question goes unanswered), no folder is chosen and no icon is added, so the
// window never hides.
std::unique_ptr<WindowPrompts> MakeDefaultPrompts(void* nativeWindow);

class QyxWnd : public WindowImplBase, public CWebBrowserEventHandler, private RunView {
    // First of the members: the run's values below refer into it.
    InstallRun run_;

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
    // A close request from outside (taskkill, End task) takes Caption_Close's way.
    intptr_t OnClose(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                 bool& handled) override;
    void OnSelectChanged(TNotifyUI& msg) override;
    // The notification map's third entry: the language choice.
    void OnItemSelect(TNotifyUI& msg) override;
    // Timer notifications; the rest goes to the kit's routing.
    void Notify(TNotifyUI& msg) override;
    // Key filter: Return and Escape are taken here (the kit's dialog keys) and go no
    // further.
    intptr_t MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            bool& handled) override;

    // --- Banner browser events (qyx_wnd_web.cpp) -----------------------------------------
    void NavigateError(CWebBrowserUI* browser, std::u16string_view url, int status,
                       bool& cancel) override;
    void NavigateComplete2(CWebBrowserUI* browser, std::u16string_view url) override;
    int32_t GetHostInfo(CWebBrowserUI* browser, WebHostInfo& info) override;
    void NavigateUnavailable(CWebBrowserUI* browser, std::u16string_view url) override;

    // --- Window operations ---------------------------------------------------------------
    void setupControls();
    // Applies one page (window_layout.h): visibility, height, action field, extras.
    void ShowLayout(Layout layout);
    // Keeps the width, sets the client height and moves the bottom line there.
    void ResizeToHeight(int height);
    void applyTexts();
    void fillLanguageCombo(std::u16string_view languages);
    void relabelInListOrder(const std::vector<std::u16string>& names);
    // Ends the run: finishRun, remove the tray icon, post WM_QUIT with code 0.
    void quit();
    // The run's wind-down (InstallRun::finishRun).
    void finishRun() { run_.finishRun(); }
    // The folder chooser step of Btn_SelectFolder.
    void chooseFolder();

    void SetDeleteOnFinalMessage(bool value) { deleteOnFinal_ = value; }
    // Replaces the prompts (tests script the answers). Not owned; set before Create.
    void SetPrompts(WindowPrompts* prompts) { prompts_ = prompts; }
    // The program that the resume shortcut points at (the module path by default).
    void SetProgramPath(std::u16string path) { run_.SetProgramPath(std::move(path)); }
    // The pause after starting the product before its install page opens.
    void SetRunPauseMs(uint32_t ms) { run_.SetRunPauseMs(ms); }
    // The two browsers made by a task the set-up posts, ahead of the preparation, rather
    // than during the set-up: for a host that paints the first frame before the queued
    // messages, which then does not wait for them. Set before Create.
    void SetBrowsersAfterFirstFrame(bool after) { browsersAfterFirstFrame_ = after; }
    // How long the runtime query may go unanswered after Install before the network
    // question is asked. Set before Create.
    void SetOfflineQuestionMs(int64_t ms) { run_.SetOfflineQuestionMs(ms); }
    // The address the licence view loads for the Licence page.
    std::u16string LicencePage() const { return licenseIE_ ? licenseIE_->GetHomePage() : u""; }
    bool SoftBoundStarted() const { return run_.CompanionStarted(); }
    InstallRun& Run() { return run_; }

    int32_t GetHeight() const { return height_; }
    int32_t GetState() const { return run_.State(); }
    void SetState(int32_t state) { run_.SetState(state); }
    int GetActionIndex() const { return actionIndex_; }
    bool GetResumeFlag() const { return run_.Resuming(); }
    std::u16string ProgressText() const;

    // The run's progress percents, stop flag and banner flags, as the window reads them.
    std::atomic<uint16_t>& downloadPercent = run_.downloadPercent;
    std::atomic<uint16_t>& installPercent = run_.installPercent;
    std::atomic<uint16_t>& totalPercent = run_.totalPercent;
    std::atomic<int32_t>& stopFlag = run_.stopFlag;
    std::atomic<bool>& bannerFinished = run_.bannerFinished;
    std::atomic<bool>& bannerFailed = run_.bannerFailed;

  private:
    template <typename T>
    T* Find(const char16_t* name);
    // Records `bit` in the usage field the action index selects.
    void AddAction(uint16_t bit);
    WindowPrompts& prompts();
    void ClickInstall();
    void ClickRun();
    // Caption_Close; `bit` is the action recorded (0x0002 for the caption's button).
    void ClickClose(uint16_t bit = 0x0002);
    void HideToTray();
    // Adds the tray icon and hides the window; false (the window stays) without an icon.
    bool HideWithIcon();
    void OnEndSession();
    // After the final click: the companion's thread when its box is selected, else quit.
    void EndAfterFinish();
    void PleaseQuit();  // the tray icon goes, then WM_QUIT
    std::u16string TrayTip(const std::u16string& tmpl) const;
    void OnTrayExit();

    // --- The run's view (RunView), on the window's thread ---------------------------------
    bool Post(std::function<void()> task) override { return PostTask(std::move(task)); }
    void PostEvent(RunEvent event) override;
    int Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) override;
    void BringToFront() override;
    void CloseWarningBox() override { prompts().CloseWarningBox(); }
    void SetLicencePage(const std::u16string& address) override;
    void LoadLicencePage() override;
    void ShowFolder(const std::u16string& folder) override;
    void OfferLanguages(std::u16string_view languages) override { fillLanguageCombo(languages); }
    void ShowBrandImage() override;
    void LoadBanner(const std::u16string& address) override;  // qyx_wnd_web.cpp
    void ShowBanner() override;                               // qyx_wnd_web.cpp
    void ShowProgress(bool running) override;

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

    std::unique_ptr<CWebBrowserEventHandlerEx> licenceHandler_;
    int windowIcon_ = 0;  // icon resource id, loaded by the host
    UiRect windowRect_;
    int32_t height_ = 0;
    std::u16string progressTemplate_, trayTip1_, trayTip2_, trayTip3_;
    int actionIndex_ = 0;

    TaskbarProgress taskbar_;  // window thread only
    std::unique_ptr<WindowPrompts> ownPrompts_;
    WindowPrompts* prompts_ = nullptr;
    // The browsers' part (qyx_wnd_web.cpp): both get their handler and the start page.
    void setupBrowsers();
    std::u16string bannerAddress_;          // the banner being loaded; window thread only
    Layout shownLayout_ = Layout::Initial;  // window thread only
    bool browsersAfterFirstFrame_ = false;
};

}  // namespace qyx
