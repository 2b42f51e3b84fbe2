// The installer's one window: a borderless kit window built from the skin in resource
// "ZIPRES" 102. It finds its controls, picks the big buttons' colour and the brand
// picture, fills the language box, shows the localized texts, switches between its
// six pages, handles the user's clicks and runs the worker threads of an installation
// (preparation, download, progress, install, companion). Workers reach it only through
// its atomic members and posted messages or tasks (window_messages.h); they never touch
// a control. Every thread is joined: the stop flag ends each wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/runtime_query.h"
#include "platform/dialogs.h"
#include "ui/kit/controls.h"
#include "ui/kit/window_impl_base.h"
#include "ui/licence_view.h"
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
    // The folder picked, empty for Cancel or a choice outside the file system.
    virtual std::u16string ChooseFolder(std::u16string_view title) = 0;
    virtual bool AddTrayIcon(std::u16string_view text, std::u16string_view title) = 0;
    virtual bool UpdateTrayTip(std::u16string_view text) = 0;
    virtual bool RemoveTrayIcon() = 0;
    // Answers a "Warning" box of this window that is still open with Cancel.
    virtual void CloseWarningBox() = 0;
};

// The progress bar's arithmetic. The download part is floor(70 % of the bytes done).
// Once every byte is in, the install part grows by 30 / T percent a second (T the
// install time in seconds, 120 when 0) over 50 ms passes, shown as a whole percent and
// at most 28. It is counted in passes, so no sum of fractions drifts below a whole
// percent it has reached.
uint16_t DownloadPart(int64_t downloaded, int64_t total);
uint16_t InstallPart(uint64_t passes, uint32_t installTime);

// The default installation folder: on 64-bit Windows the 64-bit program-files folder
// when the runtime offers a 64-bit download (replacing an empty or 32-bit folder), else
// the 32-bit one (replacing an empty or 64-bit folder); on 32-bit Windows the 32-bit one
// for an empty folder. False when `path` stays as it is.
bool FolderRule(std::u16string& path, bool wow64, bool x64Address, const std::u16string& folder32,
                const std::u16string& folder64);

// The stand-in used until the desktop's dialogs and tray are wired: no box is shown
// (every question goes unanswered), no folder is chosen and no icon is added, so the
// window never hides.
std::unique_ptr<WindowPrompts> MakeDefaultPrompts(void* nativeWindow);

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
    // Ends all background work, leaves the resume shortcut and the settings as the run
    // stands and sends the usage report. Runs once; later calls do nothing.
    void finishRun();
    // The folder chooser step of Btn_SelectFolder.
    void chooseFolder();

    void SetDeleteOnFinalMessage(bool value) { deleteOnFinal_ = value; }
    // Replaces the prompts (tests script the answers). Not owned; set before Create.
    void SetPrompts(WindowPrompts* prompts) { prompts_ = prompts; }
    // The program that the resume shortcut points at (the module path by default).
    void SetProgramPath(std::u16string path) { programPath_ = std::move(path); }
    // The pause after starting the product before its install page opens.
    void SetRunPauseMs(uint32_t ms) { runPauseMs_ = ms; }
    // How long the runtime query may go unanswered after Install before the network
    // question is asked. Set before Create.
    void SetOfflineQuestionMs(int64_t ms) { offlineQuestionMs_ = ms; }
    // The address the licence view loads for the Licence page.
    std::u16string LicencePage() const { return licenseIE_ ? licenseIE_->GetHomePage() : u""; }
    bool SoftBoundStarted() const { return softBound_.joinable(); }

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
    WindowPrompts& prompts();
    bool IsInstalled();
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
    void StartSoftBound();
    void PleaseQuit();  // the tray icon goes, then WM_QUIT
    std::u16string TrayTip(const std::u16string& tmpl) const;
    void OnTrayExit();

    // --- Worker side (qyx_wnd_workers.cpp) -------------------------------------------------
    void StartPreparation();
    void StartDownload();
    void PrepareThread();
    void DownloadThread();
    void ProgressThread();
    void InstallThread();
    void SoftBoundThread();
    // Waits `ms` or until the stop flag is set; true when stopped.
    bool Pause(uint32_t ms);
    bool Stopping() const { return stopFlag.load() != 0; }
    // Posts a question to the window's thread and waits for the answer; 0 when the
    // window stops first. `text` is built on the window's thread.
    int AskFromWorker(std::function<std::u16string()> text, std::u16string_view caption,
                      uint32_t style);
    int askDownloadError(int32_t code);
    bool checkMainDownload(int32_t code);
    bool checkProductDownload(int32_t code);
    // The install error question; true for Retry, false for Cancel (the run ends), and
    // nothing for any other answer.
    int AskInstallError();
    void SetStatusAndSave(int32_t status);
    void DeleteSettingsFile();
    // Joins every worker but the companion's (they end at the stop flag).
    void JoinWorkers();
    std::u16string LangCode();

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

    TaskbarProgress taskbar_;  // window thread only
    std::unique_ptr<WindowPrompts> ownPrompts_;
    WindowPrompts* prompts_ = nullptr;
    std::u16string programPath_;
    // The browsers' part (qyx_wnd_web.cpp): both get their handler and the start page.
    void setupBrowsers();
    // The download thread's banner steps on the window's thread.
    void NavigateBanner(const std::u16string& address);
    void ShowBanner();
    std::u16string bannerAddress_;          // the banner being loaded; window thread only
    Layout shownLayout_ = Layout::Initial;  // window thread only
    uint32_t runPauseMs_ = 1000;
    int64_t offlineQuestionMs_ = 30000;
    // Steady-clock milliseconds of the runtime query's first failure; 0 while none failed.
    std::atomic<int64_t> queryFailingSince_{0};
    bool finished_ = false;        // finishRun ran
    bool prepareStarted_ = false;  // window thread only

    // Guards the settings fields and usage values that several threads write, and every
    // save of the settings file.
    std::mutex cfgLock_;
    // Wakes the pauses of the workers when the stop flag is set.
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    std::atomic<bool> stopBool_{false};  // the stop flag for the setup launcher and checker
    QueryStop queryStop_;                // cuts the runtime query short at the stop
    std::atomic<bool> prepareDone_{false};
    std::atomic<bool> quitPosted_{false};     // a cancelled question asked the window to quit
    std::atomic<bool> noResume_{false};       // the user cancelled: no shortcut, no settings
    std::atomic<uint32_t> progressRound_{0};  // a new round restarts the bar from zero
    std::atomic<bool> softStop_{false};       // ends the companion's thread at destruction
    std::thread prepare_, download_, progressThread_, install_, softBound_;
};

}  // namespace qyx
