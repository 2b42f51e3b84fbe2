// The run's calls from the window's thread (the user's choices, the start, the product
// start and the wind-down), the shared helpers of its workers, and finishRun.
#include "ui/install_run.h"

#include <chrono>
#include <ctime>
#include <memory>

#include "base/text.h"
#include "config/local_config.h"
#include "config/machine_facts.h"
#include "config/usage_record.h"
#include "install/resume_shortcut.h"
#include "install/setup_launcher.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/links.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "report/fatal_error.h"
#include "report/usage_report.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"

namespace qyx {

namespace {

bool EndsWithSeparator(std::u16string_view path) {
    return !path.empty() && (path.back() == u'\\' || path.back() == kPathSeparator);
}

// The folder that holds `path` (trailing separators ignored), with its separator when it
// is a root ("C:\\", "/"); empty when the path names no parent.
std::u16string ParentFolder(std::u16string_view path) {
    while (EndsWithSeparator(path)) path.remove_suffix(1);
    const size_t cut = path.find_last_of(u"\\/");
    if (cut == std::u16string_view::npos) return {};
    std::u16string parent(path.substr(0, cut));
    if (parent.empty() || parent.back() == u':') parent.push_back(path[cut]);
    return parent;
}

}  // namespace

InstallRun::InstallRun(QyxDownMgr& mgr, CLang& lang, RunView& view)
    : mgr_(mgr), lang_(lang), view_(view) {}

InstallRun::~InstallRun() {
    Shutdown();
}

void InstallRun::SetStop() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopFlag.store(1);
        stopBool_.store(true);
    }
    stopCv_.notify_all();
    queryStop_.Stop();
}

void InstallRun::Shutdown() {
    softStop_.store(true);
    SetStop();
    JoinWorkers();
    if (softBound_.joinable()) softBound_.join();
}

void InstallRun::JoinWorkers() {
    // The download thread starts the progress and install threads and joins the
    // preparation thread, so it goes first. Each ends at the stop flag; a worker waiting
    // for the answer to its question stops waiting then.
    if (download_.joinable()) download_.join();
    for (std::thread* t : {&prepare_, &progressThread_, &install_})
        if (t->joinable()) t->join();
}

// --- Window thread ------------------------------------------------------------------------

void InstallRun::Begin() {
    UsageRecord& usage = mgr_.usage();
    if (mgr_.selectLang.empty()) mgr_.SetSelectLang(lang_.GetCurrentLanguage());
    if (mgr_.selectLang != lang_.GetCurrentLanguage()) usage.isselectlang = true;
    // The folder box is right from the first frame: the saved folder, or the
    // program-files rule with what is known before the runtime answer.
    std::u16string folder32, folder64;
    GetProgramFilesFolders(mgr_.platform(), folder32, folder64);
    std::u16string path = mgr_.installPath;
    if (FolderRule(path, IsWow64(mgr_.platform()), !mgr_.mainRuntime.downloadUrlX64.empty(),
                   folder32, folder64)) {
        mgr_.SetInstallPath(path);
        usage.installpath = path;
    }
}

bool InstallRun::ResumeIfUnderWay() {
    if (mgr_.status != 1 && mgr_.status != 2) return false;
    UsageRecord& usage = mgr_.usage();
    usage.downstart = static_cast<int64_t>(std::time(nullptr));
    usage.resumedown = 1;
    resume_.store(true);
    return true;
}

void InstallRun::StartPreparation() {
    if (prepareStarted_ || Stopping()) return;
    prepareStarted_ = true;
    prepare_ = std::thread([this] { RunGuarded([this] { PrepareThread(); }); });
}

void InstallRun::SaveSettings() {
    std::lock_guard<std::mutex> lock(cfgLock_);
    SaveLocalConfig(mgr_);
}

void InstallRun::StartDownload() {
    if (download_.joinable() || Stopping()) return;
    download_ = std::thread([this] { RunGuarded([this] { DownloadThread(); }); });
}

void InstallRun::AcceptInstall(std::u16string folder) {
    if (!EndsWithSeparator(folder)) folder.push_back(kPathSeparator);
    std::u16string folder32, folder64;
    GetProgramFilesFolders(mgr_.platform(), folder32, folder64);
    {
        std::lock_guard<std::mutex> lock(cfgLock_);
        mgr_.SetInstallPath(folder);
        UsageRecord& usage = mgr_.usage();
        usage.installpath = folder;
        usage.ischangepath = !(folder == folder32 || folder == folder64);
        usage.firstuiaction |= 0x0080;
    }
    resume_.store(true);
}

void InstallRun::ChooseFolder(const std::u16string& folder) {
    std::lock_guard<std::mutex> lock(cfgLock_);
    mgr_.SetInstallPath(folder);
    mgr_.usage().installpath = folder;
}

bool InstallRun::CanMakeFolder(const std::u16string& folder) const {
    const std::u16string parent = ParentFolder(folder);
    return !parent.empty() && mgr_.platform().shell && mgr_.platform().files->IsDirectory(parent);
}

bool InstallRun::MakeFolder(const std::u16string& folder) {
    if (!CanMakeFolder(folder)) return false;
    mgr_.platform().shell->CreateDirectoryTree(folder);
    return mgr_.platform().files->IsDirectory(folder);
}

void InstallRun::SetJoinUserExperience(bool joined) {
    std::lock_guard<std::mutex> lock(cfgLock_);
    mgr_.usage().isjoinexp = joined ? 1 : 0;
    mgr_.SetJoinUserExperience(joined ? 1 : 0);
}

void InstallRun::ChooseLanguage(const std::u16string& name) {
    UsageRecord& usage = mgr_.usage();
    std::lock_guard<std::mutex> lock(cfgLock_);
    if (name != lang_.GetCurrentLanguage()) usage.isselectlang = true;
    mgr_.SetSelectLang(name);
    lang_.SetCurrentLanguage(name);
    usage.selectlang = name;
}

void InstallRun::ReplaceLanguage(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(cfgLock_);
    lang_.SetCurrentLanguage(name);
    mgr_.SetSelectLang(name);
}

void InstallRun::RecordAction(ActionField field, uint16_t bit) {
    UsageRecord& usage = mgr_.usage();
    std::lock_guard<std::mutex> lock(cfgLock_);
    switch (field) {
        case ActionField::First:
            usage.firstuiaction |= bit;
            break;
        case ActionField::Second:
            usage.seconduiaction |= bit;
            break;
        case ActionField::Third:
            usage.thirduiaction |= bit;
            break;
        case ActionField::None:
            break;
    }
}

bool InstallRun::ProductInstalled() const {
    return IsProductRegistered(mgr_.platform(), mgr_.productId);
}

bool InstallRun::StartProduct() {
    SetupLauncher launcher(mgr_);
    if (!launcher.runProduct()) return false;
    // Give the product a moment before its install page opens beside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(runPauseMs_));
    launcher.openInstallPage(false);
    return true;
}

void InstallRun::RecordInstallPage() {
    SetupLauncher(mgr_).openInstallPage(true);
}

void InstallRun::StartCompanion() {
    if (softBound_.joinable()) return;
    softBound_ = std::thread([this] { RunGuarded([this] { SoftBoundThread(); }); });
}

// --- Worker helpers ---------------------------------------------------------------------------

bool InstallRun::Pause(uint32_t ms) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping(); });
}

int InstallRun::AskFromWorker(std::function<std::u16string()> text) {
    struct Answer {
        bool given = false;
        int value = 0;
    };
    auto answer = std::make_shared<Answer>();
    const bool posted = view_.Post([this, answer, text = std::move(text)] {
        int value = 0;
        // A box asked for just before the run stopped is not shown any more.
        if (!Stopping())
            value = view_.Ask(text(), u"Warning", msgbox::kRetryCancel | msgbox::kIconWarning);
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            answer->given = true;
            answer->value = value;
        }
        stopCv_.notify_all();
    });
    if (!posted) return 0;
    std::unique_lock<std::mutex> lock(stopMutex_);
    // The answer wakes the wait, and one given counts even when the stop follows at once.
    while (!answer->given && !Stopping()) stopCv_.wait_for(lock, std::chrono::seconds(1));
    return answer->given ? answer->value : 0;
}

void InstallRun::Cancelled() {
    noResume_.store(true);
    quitPosted_.store(true);
    RecordAction(ActionField::Second, 0x0010);
}

bool InstallRun::StartUnlessStopping(const std::function<void()>& start) {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (Stopping()) return false;
    start();
    return true;
}

void InstallRun::SetStatusAndSave(int32_t status) {
    std::lock_guard<std::mutex> lock(cfgLock_);
    mgr_.SetStatus(status);
    SaveLocalConfig(mgr_);
}

void InstallRun::DeleteSettingsFile() {
    std::lock_guard<std::mutex> lock(cfgLock_);
    if (!mgr_.configPath.empty()) mgr_.platform().files->Delete(mgr_.configPath);
}

std::u16string InstallRun::ProgramPath() const {
    if (!programPath_.empty()) return programPath_;
    return mgr_.platform().system ? mgr_.platform().system->ModulePath() : u"";
}

void InstallRun::DeleteResumeShortcut() {
    if (Links* links = mgr_.platform().links; links && mgr_.platform().system)
        deleteResumeShortcut(*links, ProgramPath());
}

std::u16string InstallRun::LangCode() {
    std::lock_guard<std::mutex> lock(cfgLock_);
    return lang_.GetLangCode(mgr_.selectLang);
}

// --- Wind-down --------------------------------------------------------------------------------

void InstallRun::finishRun() {
    if (finished_) return;
    finished_ = true;
    // Set under stopMutex_, so a worker's download start lies either before it (and the
    // StopTask below stops that job) or sees it and starts nothing.
    SetStop();
    mgr_.tasks.StopTask(-1);
    view_.CloseWarningBox();
    // The record is complete only once every worker has written its last values.
    JoinWorkers();

    Platform& platform = mgr_.platform();
    const std::u16string program = ProgramPath();
    // A cancelled error question ends the run for good: nothing may resume it.
    const bool resumable = !noResume_.load();
    if (platform.links && !program.empty()) {
        if (resumable && mgr_.status != 3 && !ProductInstalled()) {
            size_t cut = program.find_last_of(u"\\/");
            const std::u16string name =
                cut == std::u16string::npos ? program : program.substr(cut + 1);
            const std::u16string folder =
                cut == std::u16string::npos ? std::u16string() : program.substr(0, cut);
            createResumeShortcut(*platform.links, name, folder);
        } else {
            deleteResumeShortcut(*platform.links, program);
        }
    }
    if (resumable) {
        SaveSettings();
    } else {
        DeleteSettingsFile();
    }
    SendUsageReport(platform, mgr_.usage());
}

}  // namespace qyx
