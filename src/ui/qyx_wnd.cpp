// The installer window: construction, the kit hooks, control set-up and page changes.
#include "ui/qyx_wnd.h"

#include <algorithm>

#include <ctime>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"
#include "ui/window_rules.h"

namespace qyx {

namespace {

constexpr int kIconResource = 101;
constexpr int kSkinResource = 102;
// Win32 WM_QUERYENDSESSION and WM_ENDSESSION.
constexpr uint32_t kQueryEndSession = 0x0011;
constexpr uint32_t kEndSession = 0x0016;

std::vector<std::u16string> SplitCommas(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(u',', start);
        out.emplace_back(
            text.substr(start, comma == std::u16string_view::npos ? comma : comma - start));
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

QyxWnd::QyxWnd(void* moduleInstance, QyxDownMgr* mgr, CLang* lang)
    : run_(*mgr, *lang, *this),
      mgr_(mgr),
      lang_(lang),
      instance_(moduleInstance),
      licenceHandler_(std::make_unique<CWebBrowserEventHandlerEx>()) {
    taskbar_.SetPort(mgr_->platform().taskbar);
    SetAccessibility(mgr_->platform().accessibility);
    Resources* resources = mgr_->platform().resources;
    SetResourceResolver(
        [resources](std::u16string_view type, int id) -> std::optional<std::string> {
            if (!resources) return std::nullopt;
            return resources->Load(type, id);
        });
}

QyxWnd::~QyxWnd() {
    // Every worker ends at the stop flag, the companion's thread too, before any of the
    // window's members goes.
    run_.Shutdown();
    m_PaintManager.RemoveMessageFilter(&taskbar_);
    // COM objects go with the window, before the entry point shuts COM down.
    taskbar_.Detach();
    if (prompts_) prompts_->RemoveTrayIcon();
    // The browsers keep raw handler pointers: detach them before the handler goes, as
    // long as the control tree still exists (destroying the window deletes it).
    if (m_PaintManager.GetRoot()) {
        if (licenseIE_) licenseIE_->SetWebBrowserEventHandler(nullptr);
        if (advertisingIE_) advertisingIE_->SetWebBrowserEventHandler(nullptr);
    }
    licenceHandler_.reset();
}

// --- Kit overrides ---------------------------------------------------------------------

std::u16string QyxWnd::GetWindowClassName() const {
    return u"QYX";
}

intptr_t QyxWnd::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // A double click on the caption must not maximise the window.
    if (msg == wm::kNcLButtonDblClk) return 0;
    if (msg == wm::kCommand && (wParam & 0xFFFF) == ID_TRAY_EXIT) {
        OnTrayExit();
        return 0;
    }
    if (msg == kQueryEndSession) return 1;  // the session may end; the run ends with it
    if (msg == kEndSession) {
        if (wParam) OnEndSession();
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void QyxWnd::OnFinalMessage() {
    WindowImplBase::OnFinalMessage();
    if (deleteOnFinal_) delete this;
}

void QyxWnd::InitWindow() {
    setupControls();
}

std::u16string QyxWnd::GetSkinFolder() {
    return {};
}
std::u16string QyxWnd::GetSkinFile() {
    return u"skin.xml";
}
UILIB_RESOURCETYPE QyxWnd::GetResourceType() const {
    return UILIB_ZIPRESOURCE;
}
std::u16string QyxWnd::GetZIPFileName() const {
    return {};
}
int QyxWnd::GetResourceID() const {
    return kSkinResource;
}

int QyxWnd::OnNcHitTest(UiPoint client) {
    CControlUI* control = m_PaintManager.FindControl(client);
    std::u16string_view name = control ? std::u16string_view(control->GetName()) : u"";
    return WindowHitTest(name, client, m_PaintManager.GetCaptionRect()) == HitArea::Caption
               ? kHtCaption
               : kHtClient;
}

intptr_t QyxWnd::OnMouseWheel(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
    // The wheel message carries screen coordinates (device pixels).
    UiRect rc = GetWindowRect();
    UiPoint client = m_PaintManager.GetScale().PixelToLogical(
        UiPoint{PointX(lParam) - rc.left, PointY(lParam) - rc.top});
    CControlUI* control = m_PaintManager.FindControl(client);
    if (control && control->IsVisible() && control->GetName() == u"ie") {
        handled = false;  // the host's default procedure scrolls the embedded view
        return 0;
    }
    return WindowImplBase::OnMouseWheel(msg, wParam, lParam, handled);
}

intptr_t QyxWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                     bool& handled) {
    switch (msg) {
        case UM_PREPARE:
            handled = true;
            run_.StartPreparation();
            return 0;
        case UM_DOWNLOAD:
            handled = true;
            run_.SaveSettings();
            ShowLayout(Layout::Progress);
            taskbar_.SetRunning(true);
            run_.StartDownload();
            return 0;
        case UM_INSTALLED:
            handled = true;
            ShowLayout(Layout::Finished);
            prompts().RemoveTrayIcon();
            ShowWindow(true);
            return 0;
        case UM_QUIT:
            // The run recorded the cancelled question when it was answered.
            handled = true;
            quit();
            return 0;
        default:
            return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
    }
}

void QyxWnd::OnSelectChanged(TNotifyUI& msg) {
    if (msg.pSender != checkJoinUserExp_ || !checkJoinUserExp_) return;
    run_.SetJoinUserExperience(msg.wParam != 0);
}

void QyxWnd::OnItemSelect(TNotifyUI& msg) {
    if (msg.pSender != comboLang_ || !comboLang_) return;
    run_.ChooseLanguage(comboLang_->GetText());
}

void QyxWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == u"timer") {
        if (msg.pSender == progress_ && msg.wParam == TIMER_PROGRESS) {
            progress_->SetValue(totalPercent.load());
            if (lblProgressTip_) lblProgressTip_->SetText(ProgressText());
            prompts().UpdateTrayTip(TrayTip(trayTip2_));
            taskbar_.SetProgress(totalPercent.load(), GetHost() && !GetHost()->IsVisible());
            return;
        }
        if (msg.pSender == licenseIE_ && msg.wParam == TIMER_LICENCE) {
            m_PaintManager.KillTimer(licenseIE_, TIMER_LICENCE);
            licenseIE_->Refresh();  // reload once
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

intptr_t QyxWnd::MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
    if (msg == wm::kKeyDown && (wParam == vk::kReturn || wParam == vk::kEscape)) {
        // Never a control's own key nor the default procedure's: the window's dialog
        // keys (the focused button or the main one; the open list or the close button).
        handled = true;
        m_PaintManager.HandleDialogKey(static_cast<uint32_t>(wParam), lParam);
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

// --- Set-up ----------------------------------------------------------------------------

template <typename T>
T* QyxWnd::Find(const char16_t* name) {
    return dynamic_cast<T*>(m_PaintManager.FindControl(name));
}

void QyxWnd::setupControls() {
    windowRect_ = GetWindowRect();

    captionIcon_ = Find<CLabelUI>(u"Caption_Icon");
    captionClose_ = Find<CButtonUI>(u"Caption_Close");
    captionMinimal_ = Find<CButtonUI>(u"Caption_Minimal");
    productLogo_ = Find<CLabelUI>(u"Product_Logo");
    btnInstall_ = Find<CButtonUI>(u"Btn_Install");
    btnRun_ = Find<CButtonUI>(u"Btn_Run");
    btnIcon_ = Find<CButtonUI>(u"Btn_Icon");
    advertisingIE_ = Find<CWebBrowserUI>(u"AdvertisingIE");
    lblIEDefault_ = Find<CLabelUI>(u"Lbl_IEDefault");
    midLayout_ = Find<CHorizontalLayoutUI>(u"MidLayOut");
    lblLine1_ = Find<CLabelUI>(u"Lbl_Line1");
    checkLicense_ = Find<CCheckBoxUI>(u"CheckBox_License");
    btnLicense_ = Find<CButtonUI>(u"Btn_License");
    btnModify_ = Find<CButtonUI>(u"Btn_Modify");
    btnDownIcon_ = Find<CButtonUI>(u"Btn_DownIcon");
    extLayout_ = Find<CHorizontalLayoutUI>(u"ExtLayout");
    checkSoftBound_ = Find<CCheckBoxUI>(u"CheckBox_SoftBoundInstall");
    lblSoftBound_ = Find<CLabelUI>(u"Lbl_SoftBoundInstall");
    txtSoftBoundTip_ = Find<CTextUI>(u"Txt_SoftBoundTip");
    lblSelectLang_ = Find<CLabelUI>(u"Lbl_selectlang");
    comboLang_ = Find<CComboUI>(u"CB_selectlang");
    lblInstallFolder_ = Find<CLabelUI>(u"Lbl_InstallFolder");
    editInstallFolder_ = Find<CEditUI>(u"Edit_InstallFolder");
    btnSelectFolder_ = Find<CButtonUI>(u"Btn_SelectFolder");
    checkJoinUserExp_ = Find<CCheckBoxUI>(u"CheckBox_JoinUserExp");
    lblJoinUserExp_ = Find<CLabelUI>(u"Lbl_JoinUserExp");
    licenseIE_ = Find<CWebBrowserUI>(u"LicenseIE");
    lblLicenseIELine_ = Find<CLabelUI>(u"Lbl_LicenseIELine");
    progress_ = Find<CProgressUI>(u"Progress_Install");
    lblProgressTip_ = Find<CLabelUI>(u"Lbl_ProgressTip");
    btnMinimal_ = Find<CButtonUI>(u"Btn_Minimal");
    lblLine2_ = Find<CLabelUI>(u"Lbl_Line2");
    btnRightIcon_ = Find<CButtonUI>(u"Btn_RightIcon");
    lblBottom_ = Find<CLabelUI>(u"Lbl_Bottom");

    // Colour of the two big buttons.
    const auto images = BigButtonImages(mgr_->productSkin);
    for (CButtonUI* button : {btnInstall_, btnRun_}) {
        if (!button) continue;
        button->SetNormalImage(images[0]);
        button->SetHotImage(images[1]);
        button->SetPushedImage(images[2]);
        button->SetDisabledImage(images[3]);
    }

    // The language of an earlier run and the first frame's folder.
    run_.Begin();

    fillLanguageCombo(mgr_->languages);

    if (comboLang_) {
        comboLang_->SetDropBoxSize(
            {comboLang_->GetFixedWidth(), CComboUI::kItemHeight * comboLang_->GetCount()});
        comboLang_->SetItemSelectedBkColor(0xFF1398F0);
        comboLang_->SetItemHotBkColor(0xFFAFDCFA);
    }

    applyTexts();

    if (lblIEDefault_) lblIEDefault_->SetBkImage(BrandImageName(mgr_->productBrand));

    // Making the browsers costs about a tenth of the time to the first frame, which does
    // not show them: after it they come first.
    if (browsersAfterFirstFrame_)
        PostTask([this] { setupBrowsers(); });
    else
        setupBrowsers();

    windowIcon_ = kIconResource;

    // Keyboard: Return presses the page's main button, Escape goes the close button's
    // way.
    m_PaintManager.SetDefaultButtons({u"Btn_Install", u"Btn_Run"});
    m_PaintManager.SetCancelButton(u"Caption_Close");
    taskbar_.Attach(GetHost() ? GetHost()->NativeHandle() : nullptr);
    m_PaintManager.AddMessageFilter(&taskbar_);

    ShowLayout(Layout::Initial);

    PostMessage(UM_PREPARE);

    if (run_.ResumeIfUnderWay()) {
        // A download was under way when the program last ended: go on without a click.
        PostMessage(UM_DOWNLOAD);
    } else if (licenseIE_) {
        m_PaintManager.SetTimer(licenseIE_, TIMER_LICENCE, 10);
    }
}

void QyxWnd::applyTexts() {
    static const char16_t* const kKeys[] = {
        u"Btn_Install",       u"Btn_Run",         u"Btn_License", u"Btn_Modify",
        u"Lbl_InstallFolder", u"Lbl_JoinUserExp", u"Btn_Minimal", u"Lbl_SoftBoundInstall",
        u"Txt_SoftBoundTip",  u"Lbl_selectlang",
    };
    for (const char16_t* key : kKeys) {
        if (CControlUI* control = m_PaintManager.FindControl(key))
            control->SetText(lang_->GetText(key));
    }
    // The picture-only buttons' names (for screen readers): their text twins' texts.
    if (captionClose_) captionClose_->SetToolTip(lang_->GetText(u"Btn_Close"));
    if (captionMinimal_) captionMinimal_->SetToolTip(lang_->GetText(u"Btn_Minimal"));
    if (btnSelectFolder_) btnSelectFolder_->SetToolTip(lang_->GetText(u"SelectFolderTip"));
    // The Finished page says what was done.
    if (CControlUI* installed = m_PaintManager.FindControl(u"Lbl_Installed"))
        installed->SetText(Format(lang_->GetText(u"Lbl_Installed"), mgr_->productBrand,
                                  mgr_->displayProductName()));
    progressTemplate_ = lang_->GetText(u"Lbl_ProgressTip");
    trayTip1_ = lang_->GetText(u"TrayIconTip1");
    trayTip2_ = lang_->GetText(u"TrayIconTip2");
    trayTip3_ = lang_->GetText(u"TrayIconTip3");
    if (lblProgressTip_) lblProgressTip_->SetText(ProgressText());
}

std::u16string QyxWnd::ProgressText() const {
    return Format(progressTemplate_, static_cast<int>(totalPercent.load()), u"%");
}

void QyxWnd::fillLanguageCombo(std::u16string_view languages) {
    if (!comboLang_) return;
    if (!languages.empty()) {
        const std::vector<std::u16string> names = SplitCommas(languages);
        auto listed = [&names](const std::u16string& text) {
            for (const auto& n : names)
                if (n == text) return true;
            return false;
        };
        for (int i = comboLang_->GetCount() - 1; i >= 0; --i) {
            CControlUI* item = comboLang_->GetItemAt(i);
            const std::u16string text = item->GetText();
            if (listed(text)) continue;
            const bool wasCurrent = text == lang_->GetCurrentLanguage();
            comboLang_->Remove(item);
            if (wasCurrent) run_.ReplaceLanguage(names.front());
        }
        relabelInListOrder(names);
    }
    for (int i = 0; i < comboLang_->GetCount(); ++i) {
        if (comboLang_->GetItemAt(i)->GetText() == mgr_->selectLang) {
            // A change of selection reports "itemselect" at once, so the choice is recorded.
            comboLang_->SelectItem(i, true);
            break;
        }
    }
}

// The items left are the listed names; they are labelled again in the list's order (the
// items differ in nothing but their text), the selection staying on the same name.
void QyxWnd::relabelInListOrder(const std::vector<std::u16string>& names) {
    std::vector<std::u16string> order;
    for (const auto& n : names) {
        bool present = false;
        for (int i = 0; i < comboLang_->GetCount() && !present; ++i)
            present = comboLang_->GetItemAt(i)->GetText() == n;
        if (present && std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
    }
    if (static_cast<int>(order.size()) != comboLang_->GetCount()) return;
    const std::u16string selected = comboLang_->GetText();
    for (int i = 0; i < comboLang_->GetCount(); ++i)
        comboLang_->GetItemAt(i)->SetText(order[static_cast<size_t>(i)]);
    for (int i = 0; i < comboLang_->GetCount(); ++i)
        if (order[static_cast<size_t>(i)] == selected) comboLang_->SelectItem(i, false);
}

// --- Pages -----------------------------------------------------------------------------

void QyxWnd::ShowLayout(Layout layout) {
    const LayoutPlan plan = PlanLayout(layout, mgr_->softBound.needInstall);
    if (plan.skipWhenSameHeight && plan.height == height_) return;
    if (plan.closeWarningBox) prompts().CloseWarningBox();
    if (layout == Layout::Finished) taskbar_.SetFinished();
    shownLayout_ = layout;
    if (plan.navigateLicence && licenseIE_) licenseIE_->NavigateHomePage();
    for (std::u16string_view name : plan.shown)
        if (CControlUI* c = m_PaintManager.FindControl(name)) c->SetVisible(true);
    for (std::u16string_view name : plan.hidden)
        if (CControlUI* c = m_PaintManager.FindControl(name)) c->SetVisible(false);
    if (plan.extBackground && extLayout_) extLayout_->SetBkColor(plan.extBackground);
    if (plan.actionIndex) actionIndex_ = plan.actionIndex;
    if (plan.fillInstallFolder && editInstallFolder_)
        editInstallFolder_->SetText(mgr_->installPath);
    for (std::u16string_view name : plan.selected)
        if (auto* box = dynamic_cast<CCheckBoxUI*>(m_PaintManager.FindControl(name)))
            box->SetCheck(true);
    ResizeToHeight(plan.height);
    // A page that hid or cut off the focused control gives the focus to one in sight.
    m_PaintManager.EnsureFocus();
}

void QyxWnd::ResizeToHeight(int height) {
    height_ = height;
    // The window keeps its width; in logical pixels (the rectangle kept at set-up is in
    // device pixels).
    const int width = m_PaintManager.GetClientSize().cx;
    ResizeClient(width, height);
    if (lblBottom_) {
        lblBottom_->SetPos({1, height - 1, width - 1, height});
        lblBottom_->SetVisible(true);
    }
}

void QyxWnd::AddAction(uint16_t bit) {
    if (actionIndex_ >= 1 && actionIndex_ <= 3)
        run_.RecordAction(static_cast<ActionField>(actionIndex_), bit);
}

void QyxWnd::quit() {
    run_.finishRun();
    PleaseQuit();
}

void QyxWnd::PleaseQuit() {
    prompts().RemoveTrayIcon();
    if (GetHost()) GetHost()->Quit(0);
}

// --- The run's view -----------------------------------------------------------------------

void QyxWnd::PostEvent(RunEvent event) {
    switch (event) {
        case RunEvent::Installed:
            PostMessage(UM_INSTALLED);
            break;
        case RunEvent::Quit:
            PostMessage(UM_QUIT);
            break;
        case RunEvent::CompanionDone:
            PostTask([this] { PleaseQuit(); });
            break;
    }
}

int QyxWnd::Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) {
    // The taskbar button shows the error state while the question waits.
    taskbar_.SetQuestion(true);
    const int answer = prompts().Ask(text, caption, style);
    taskbar_.SetQuestion(false);
    return answer;
}

void QyxWnd::BringToFront() {
    prompts().RemoveTrayIcon();
    ShowWindow(true);
}

void QyxWnd::SetLicencePage(const std::u16string& address) {
    if (licenseIE_) licenseIE_->SetHomePage(address);
}

void QyxWnd::LoadLicencePage() {
    if (licenseIE_) licenseIE_->NavigateHomePage();
}

void QyxWnd::ShowFolder(const std::u16string& folder) {
    if (editInstallFolder_) editInstallFolder_->SetText(folder);
}

void QyxWnd::ShowBrandImage() {
    if (lblIEDefault_) lblIEDefault_->SetVisible(true);
}

void QyxWnd::ShowProgress(bool running) {
    if (!progress_) return;
    if (running)
        m_PaintManager.SetTimer(progress_, TIMER_PROGRESS, 1000);
    else
        m_PaintManager.KillTimer(progress_, TIMER_PROGRESS);
}

WindowPrompts& QyxWnd::prompts() {
    if (!prompts_) {
        ownPrompts_ = MakeDefaultPrompts(GetHost() ? GetHost()->NativeHandle() : nullptr);
        prompts_ = ownPrompts_.get();
    }
    return *prompts_;
}

}  // namespace qyx
