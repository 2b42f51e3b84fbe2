// The installer window's answers to the user: clicks, the system close command, the
// tray menu's exit, the folder chooser, hiding to the tray and the last click that ends
// the run. The run records each action and keeps the settings it changes.
#include "base/text.h"
#include "config/machine_facts.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"
#include "ui/qyx_wnd.h"

namespace qyx {

namespace {

constexpr char16_t kInformation[] = u"Information";
constexpr char16_t kError[] = u"Error";

// The stand-in prompts: nothing is shown, so nothing is answered and no icon appears.
class SilentPrompts : public WindowPrompts {
  public:
    int Ask(std::u16string_view, std::u16string_view, uint32_t) override { return 0; }
    int AskChoice(std::u16string_view, std::u16string_view, uint32_t,
                  const std::vector<ChoiceButton>&) override {
        return 0;
    }
    std::u16string ChooseFolder(std::u16string_view) override { return {}; }
    bool AddTrayIcon(std::u16string_view, std::u16string_view) override { return false; }
    bool UpdateTrayTip(std::u16string_view) override { return false; }
    bool RemoveTrayIcon() override { return false; }
    void CloseWarningBox() override {}
};

}  // namespace

std::unique_ptr<WindowPrompts> MakeDefaultPrompts(void* /*nativeWindow*/) {
    return std::make_unique<SilentPrompts>();
}

void QyxWnd::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::u16string& name = msg.pSender->GetName();
    if (name == u"Btn_Install" ||
        (name == u"Btn_Icon" && btnInstall_ && btnInstall_->IsVisible())) {
        ClickInstall();
    } else if (name == u"Btn_Run" || (name == u"Btn_Icon" && btnRun_ && btnRun_->IsVisible())) {
        ClickRun();
    } else if (name == u"Btn_Modify" || name == u"Btn_DownIcon" || name == u"Btn_RightIcon") {
        run_.RecordAction(ActionField::First, 0x0040);
        ShowLayout(height_ == 502 ? Layout::Compact : Layout::Customize);
    } else if (name == u"Btn_License") {
        run_.RecordAction(ActionField::First, 0x0020);
        ShowLayout(height_ == 546 ? Layout::Compact : Layout::Licence);
    } else if (name == u"Btn_SelectFolder") {
        chooseFolder();
    } else if (name == u"Btn_Minimal" || name == u"Caption_Minimal") {
        HideToTray();
    } else if (name == u"Caption_Close") {
        ClickClose();
    }
}

std::u16string QyxWnd::TrayTip(const std::u16string& tmpl) const {
    return Format(tmpl, mgr_->productBrand, mgr_->displayProductName(),
                  static_cast<int>(totalPercent.load()), u"%");
}

void QyxWnd::ClickInstall() {
    if (checkLicense_ && !checkLicense_->GetCheck()) {
        // OK confirms the refusal. Consent is only the accepting button's: dismissing the
        // box (Esc, Alt+F4, its close button) refuses too. OK answers as Cancel does, so
        // Esc is mapped to it even where the box maps Esc only to a button.
        const int answer = prompts().AskChoice(
            lang_->GetText(u"tipmsg_licenseaccept"), kInformation, mb::kIconInformation,
            {{mb::kIdCancel, lang_->GetText(u"Btn_LicenceRefuse")},
             {kIdAcceptLicence, lang_->GetText(u"Btn_LicenceAccept")}});
        if (answer != kIdAcceptLicence) return;
        checkLicense_->SetCheck(true);
    }
    std::u16string folder =
        Trim(editInstallFolder_ ? editInstallFolder_->GetText() : mgr_->installPath);
    auto invalidPath = [this] {
        prompts().Ask(lang_->GetText(u"errmsg_pathnoexist"), kError, mb::kOk | mb::kIconError);
    };
    // A new folder in an existing one is made once every question is answered.
    const bool exists = !folder.empty() && mgr_->platform().files->IsDirectory(folder);
    if (!exists && (folder.empty() || !run_.CanMakeFolder(folder))) return invalidPath();
    if (run_.ProductInstalled() &&
        prompts().Ask(Format(lang_->GetText(u"tipmsg_installed"), mgr_->productBrand,
                             mgr_->displayProductName()),
                      kInformation, mb::kOkCancel | mb::kIconInformation) != mb::kIdOk)
        return;
    if (!exists && !run_.MakeFolder(folder)) return invalidPath();
    run_.AcceptInstall(std::move(folder));
    PostMessage(UM_DOWNLOAD);
}

void QyxWnd::chooseFolder() {
    std::u16string folder = Trim(prompts().ChooseFolder(lang_->GetText(u"SelectFolderTip")));
    if (folder.empty()) return;
    // Always one more separator: a drive root such as C:\ becomes C:\\.
    folder.push_back(kPathSeparator);
    if (editInstallFolder_) editInstallFolder_->SetText(folder);
    run_.ChooseFolder(folder);
}

void QyxWnd::HideToTray() {
    AddAction(0x0001);
    HideWithIcon();
}

bool QyxWnd::HideWithIcon() {
    const std::u16string title = mgr_->productBrand + u" " + mgr_->displayProductName();
    std::u16string text;
    const int32_t state = run_.State();
    if (state == StateInitial)
        text = Format(trayTip1_, mgr_->productBrand, mgr_->displayProductName());
    else if (state == StateFinished)
        text = Format(trayTip3_, mgr_->productBrand, mgr_->displayProductName());
    else
        text = TrayTip(trayTip2_);
    // Without an icon there would be no way back: the window stays.
    if (!prompts().AddTrayIcon(text, title)) return false;
    ShowWindow(false);
    taskbar_.SetHidden(true);
    return true;
}

void QyxWnd::ClickRun() {
    run_.RecordAction(ActionField::Third, 0x0100);
    ShowWindow(false);
    // A product that is missing or does not start is said so, not left to a silent end.
    if (!run_.StartProduct())
        prompts().Ask(Format(lang_->GetText(u"errmsg_runproduct"), mgr_->productBrand,
                             mgr_->displayProductName()),
                      kError, mb::kOk | mb::kIconError);
    EndAfterFinish();
}

void QyxWnd::ClickClose(uint16_t bit) {
    const int32_t state = run_.State();
    // The caption's bit counts on the first and last pages only; a close request from
    // outside is recorded as the system's close.
    const bool closeBit = bit != 0x0002 || actionIndex_ == 1 || actionIndex_ == 3;
    if (state == StateInitial && !run_.ProductInstalled()) {
        if (prompts().Ask(lang_->GetText(u"tipmsg_close"), kInformation,
                          mb::kOkCancel | mb::kIconInformation) != mb::kIdOk)
            return;
        if (closeBit) AddAction(bit);
        quit();
        return;
    }
    if (state == StateFinished) {
        if (prompts().Ask(Format(lang_->GetText(u"tipmsg_close2"), mgr_->productBrand,
                                 mgr_->displayProductName()),
                          kInformation, mb::kOkCancel | mb::kIconInformation) != mb::kIdOk)
            return;
        run_.RecordInstallPage();
        ShowWindow(false);
        if (closeBit) AddAction(bit);
        EndAfterFinish();
        return;
    }
    // Installed already, or a download or installation runs: no question.
    if (closeBit) AddAction(bit);
    quit();
}

void QyxWnd::EndAfterFinish() {
    run_.finishRun();
    if (checkSoftBound_ && checkSoftBound_->GetCheck() && checkSoftBound_->IsVisible())
        run_.StartCompanion();
    else
        PleaseQuit();
}

intptr_t QyxWnd::OnSysCommand(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
    if ((wParam & 0xFFF0) == kScClose) {
        handled = true;
        const int32_t state = run_.State();
        if (state == StateInstalling) {
            // The setup program goes on; the Finished page brings the window back, and
            // meanwhile the tray icon is the way to it (no icon: the window stays).
            HideWithIcon();
            return 0;
        }
        if (state == StateFinished) run_.RecordInstallPage();
        AddAction(0x0004);
        quit();
        return 0;
    }
    return WindowImplBase::OnSysCommand(msg, wParam, lParam, handled);
}

intptr_t QyxWnd::OnClose(uint32_t, uintptr_t, intptr_t, bool& handled) {
    // taskkill, End task and the like: the caption's close, with its questions, so the
    // run ends with its settings, shortcut and report rather than as a windowless process.
    handled = true;
    if (!run_.Finished()) ClickClose(0x0004);
    return 0;
}

void QyxWnd::OnEndSession() {
    // Windows ends the process once this returns: no question, the run ends here.
    if (run_.Finished()) return;
    if (run_.State() == StateFinished) run_.RecordInstallPage();
    AddAction(0x0004);
    quit();
}

void QyxWnd::OnTrayExit() {
    if (run_.State() == StateFinished) run_.RecordInstallPage();
    AddAction(0x0008);
    quit();
}

}  // namespace qyx
