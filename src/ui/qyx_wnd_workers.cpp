// The installer window's worker threads: preparation (checker, runtime record, folder,
// languages), download (tasks and banner), progress (the bar's arithmetic), install
// (setup runs and the error questions), the companion's thread, and finishRun. Workers
// change only atomic members, settings fields under cfgLock_, and post everything that
// touches a control to the window's thread. Every wait ends at the stop flag.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "base/text.h"
#include "config/local_config.h"
#include "config/machine_facts.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "install/dotnet_check.h"
#include "install/resume_shortcut.h"
#include "install/setup_launcher.h"
#include "platform/file.h"
#include "platform/links.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "report/fatal_error.h"
#include "report/usage_report.h"
#include "tasks/product_downloads.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"
#include "ui/qyx_wnd.h"

namespace qyx {

namespace {

constexpr char16_t kWarning[] = u"Warning";
constexpr uint32_t kErrorStyle = mb::kRetryCancel | mb::kIconWarning;

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Steady clock, because the result is only used for measuring how long the service has been
// silent; a change of the system time must not bring the offline question forward or put it off.
// Times for the usage record come from Now().
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The result code whose question is the network one ("errmsg_connect").
constexpr int32_t kNoConnection = 2;

bool Ended(int32_t state) {
    return state == kTaskFinished || state == kTaskFailed;
}

}  // namespace

// Maps the downloaded bytes onto the first 70 points of the bar and rounds down: 50 of 200 bytes
// gives 17.5, so 17. An unknown total (zero or less) gives 0 instead of a division by zero.
uint16_t DownloadPart(int64_t downloaded, int64_t total) {
    if (total <= 0) return 0;
    return static_cast<uint16_t>(
        std::floor(static_cast<double>(downloaded) * 100.0 * 0.7 / static_cast<double>(total)));
}

// Puts the default program folder into path and returns true, but only where path is empty or,
// under WOW64, still holds the default of the other bitness. With an x64 address, folder32 becomes
// folder64, while a folder such as D:\Tools is left alone and the result is false. The caller
// stores the path only on true.
bool FolderRule(std::u16string& path, bool wow64, bool x64Address, const std::u16string& folder32,
                const std::u16string& folder64) {
    if (wow64 && x64Address) {
        if (!path.empty() && path != folder32) return false;
        path = folder64;
    } else if (wow64) {
        if (!path.empty() && path != folder64) return false;
        path = folder32;
    } else {
        if (!path.empty()) return false;
        path = folder32;
    }
    return true;
}

// Estimates the setup's progress from elapsed passes, at 20 passes a second to match the 50 ms
// pause in ProgressThread. With installTime 0 the estimate is 120 seconds, so 1200 passes give
// 1200 * 30 / 2400 = 15. The cap of 28 on top of the download's 70 holds the bar at 98 while a
// slow setup goes on.
uint16_t InstallPart(uint64_t passes, uint32_t installTime) {
    const uint64_t seconds = installTime ? installTime : 120;
    return static_cast<uint16_t>(std::min<uint64_t>(28, passes * 30 / (seconds * 20)));
}

// --- Shared helpers ---------------------------------------------------------------------

bool QyxWnd::Pause(uint32_t ms) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    // True means the run is stopping, false that the time has passed. The predicate sends the
    // thread back to waiting after a spurious wake-up or a notification meant for another waiter.
    return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping(); });
}

// Shows a question on the window's thread and blocks the calling worker until it is answered. The
// text is a function so that it is built there, when the box opens. The result is the box's button
// id, or 0 if the task could not be posted, the run is stopping or the box gave no answer, so
// callers must treat 0 as neither Retry nor Cancel. Not for the window's own thread, which would
// wait for itself.
int QyxWnd::AskFromWorker(std::function<std::u16string()> text, std::u16string_view caption,
                          uint32_t style) {
    struct Answer {
        std::mutex lock;
        bool given = false;
        int value = 0;
    };
    // Shared between worker and task: at a stop the worker returns while the task may still be
    // queued or its box open, and the task must then still have somewhere to write. The caption is
    // copied for the same reason.
    auto answer = std::make_shared<Answer>();
    std::u16string cap(caption);
    const bool posted = PostTask([this, answer, text = std::move(text), cap, style] {
        int value = 0;
        // A box asked for just before the window stopped is not shown any more.
        if (!Stopping()) {
            // The taskbar button shows the error state while the question waits.
            taskbar_.SetQuestion(true);
            value = prompts().Ask(text(), cap, style);
            taskbar_.SetQuestion(false);
        }
        std::lock_guard<std::mutex> lock(answer->lock);
        answer->given = true;
        answer->value = value;
        stopCv_.notify_all();
    });
    if (!posted) return 0;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(answer->lock);
            if (answer->given) return answer->value;
        }
        if (Pause(50)) return 0;
    }
}

void QyxWnd::SetStatusAndSave(int32_t status) {
    // One lock covers the change and the save, so no other change under cfgLock_ gets between
    // them. The mutex is not recursive: callers must have released cfgLock_ first, as they must
    // for DeleteSettingsFile and LangCode.
    std::lock_guard<std::mutex> lock(cfgLock_);
    mgr_->SetStatus(status);
    SaveLocalConfig(*mgr_);
}

void QyxWnd::DeleteSettingsFile() {
    std::lock_guard<std::mutex> lock(cfgLock_);
    if (!mgr_->configPath.empty()) mgr_->platform().files->Delete(mgr_->configPath);
}

std::u16string QyxWnd::LangCode() {
    std::lock_guard<std::mutex> lock(cfgLock_);
    return lang_->GetLangCode(mgr_->selectLang);
}

void QyxWnd::JoinWorkers() {
    // The download thread starts the progress and install threads and joins the
    // preparation thread, so it goes first. Each ends at the stop flag; a worker waiting
    // for the answer to its question stops waiting then.
    if (download_.joinable()) download_.join();
    // softBound_ is not joined here: its thread watches softStop_, which finishRun does not set,
    // so waiting for it could hold up the window for a whole download. The joinable test skips
    // threads that never started and a prepare_ that DownloadThread has already joined.
    for (std::thread* t : {&prepare_, &progressThread_, &install_})
        if (t->joinable()) t->join();
}

// --- Starting -------------------------------------------------------------------------------

void QyxWnd::StartPreparation() {
    // A flag of its own is needed because DownloadThread joins prepare_, after which joinable() is
    // false again and a second call would repeat the preparation.
    if (prepareStarted_ || Stopping()) return;
    prepareStarted_ = true;
    prepare_ = std::thread([this] { RunGuarded([this] { PrepareThread(); }); });
}

void QyxWnd::StartDownload() {
    if (download_.joinable() || Stopping()) return;
    download_ = std::thread([this] { RunGuarded([this] { DownloadThread(); }); });
}

void QyxWnd::StartSoftBound() {
    // Unlike the other starters this one does not test Stopping(): EndAfterFinish calls finishRun,
    // which sets the stop flag, before it asks for the companion.
    if (softBound_.joinable()) return;
    softBound_ = std::thread([this] { RunGuarded([this] { SoftBoundThread(); }); });
}

// --- Preparation ----------------------------------------------------------------------------

void QyxWnd::PrepareThread() {
    state_.store(StateInitial);
    {
        std::lock_guard<std::mutex> lock(cfgLock_);
        mgr_->SetStatus(0);  // saved by the next step that saves
    }
    mgr_->SetFrameworkPresent(checkDotNetFramework(*mgr_, kCheckerTimeoutMs, &stopBool_));
#ifdef QYX_TEST_PREPARATION_THROWS
    // Test builds only: an exception out of a worker, for the crash capture's Wine test.
    throw std::runtime_error("the preparation step of a test build throws");
#endif

    // Copied before the query, which may replace the address in mainRuntime. The licence view thus
    // has a home page even while the service does not answer, and the posted task reads its own
    // copy rather than a field this thread may be changing.
    const std::u16string firstLicence = mgr_->mainRuntime.licenseUrl;
    PostTask([this, firstLicence] {
        if (licenseIE_) licenseIE_->SetHomePage(firstLicence);
    });

    bool queried = false;
    // Repeats the query until it returns 1, with 100 ms between attempts. queryStop_ lets
    // finishRun break off a query that is under way, which the stop flag alone would only do
    // between attempts.
    while (!Stopping()) {
        if (QueryRuntimeInfo(*mgr_, &queryStop_) == 1) {
            queried = true;
            break;
        }
        int64_t none = 0;
        // Stores the time only while the field is still 0, so it keeps the first failure: after
        // failures at 5000 and 5100 it holds 5000. DownloadThread measures the silence from there.
        queryFailingSince_.compare_exchange_strong(none, SteadyMs());
        if (Pause(100)) break;
    }
    DecideMainProduct(*mgr_);

    std::u16string licence = firstLicence;
    if (queried && mgr_->mainRuntime.licenseUrl != firstLicence) {
        licence = mgr_->mainRuntime.licenseUrl;
        PostTask([this, licence] {
            if (licenseIE_) licenseIE_->SetHomePage(licence);
        });
    }
    if (!resume_.load()) {
        PostTask([this] {
            if (licenseIE_) licenseIE_->NavigateHomePage();
        });
    }

    // The folder rule runs on the window's thread, where the user may change the folder.
    std::u16string folder32, folder64;
    GetProgramFilesFolders(mgr_->platform(), folder32, folder64);
    const bool wow64 = IsWow64(mgr_->platform());
    const bool x64Address = !mgr_->mainRuntime.downloadUrlX64.empty();
    const std::u16string languages = mgr_->languages;
    PostTask([this, folder32, folder64, wow64, x64Address, languages] {
        // FolderRule works on a copy; the settings, the usage record and the edit box change
        // together, and only when the rule has chosen a folder. The language list is filled in
        // either case.
        std::u16string path = mgr_->installPath;
        // Once Install was pressed (or a run resumes) the folder is the one the user saw.
        if (!resume_.load() && FolderRule(path, wow64, x64Address, folder32, folder64)) {
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_->SetInstallPath(path);
                mgr_->usage().installpath = path;
            }
            if (editInstallFolder_) editInstallFolder_->SetText(path);
        }
        fillLanguageCombo(languages);
    });
    // Set last, since DownloadThread goes on to start the downloads as soon as it sees this, and
    // they rely on the products and addresses settled above.
    prepareDone_.store(true);
}

// --- Download -------------------------------------------------------------------------------

void QyxWnd::DownloadThread() {
    {
        std::lock_guard<std::mutex> lock(cfgLock_);
        mgr_->usage().downstart = Now();
    }
    PostTask([this] {
        if (lblIEDefault_) lblIEDefault_->SetVisible(true);
    });
    // Without an answer from the service for a while, the user is asked as for a failed
    // download: Retry waits on (the query never stops), Cancel ends the run.
    int64_t answeredAt = 0;
    while (!Stopping() && !prepareDone_.load()) {
        const int64_t since = queryFailingSince_.load();
        // The later of the first failure and the last answer counts, so Retry buys a full new
        // period. If the period were 30000 ms, with a failure at 1000 and an answer at 40000, the
        // next question would come at 70000 and not at once.
        if (since != 0 && SteadyMs() - std::max(since, answeredAt) >= offlineQuestionMs_) {
            askDownloadError(kNoConnection);
            if (quitPosted_.load()) return;
            answeredAt = SteadyMs();
            continue;
        }
        Pause(10);
    }
    if (Stopping()) return;
    // Joining here cannot collide with JoinWorkers, which waits for this thread before it looks at
    // prepare_. After the join, everything the preparation wrote can be read here without a lock.
    if (prepare_.joinable()) prepare_.join();
    StartProductDownload(*mgr_, false);
    StartMainProductDownload(*mgr_);

    if (!progressThread_.joinable())
        progressThread_ = std::thread([this] { RunGuarded([this] { ProgressThread(); }); });
    if (!install_.joinable())
        install_ = std::thread([this] { RunGuarded([this] { InstallThread(); }); });

    const std::u16string banner = mgr_->mainRuntime.bannerUrl;
    if (!banner.empty()) {
        // Both flags are cleared before the navigation is posted. Cleared afterwards, they could
        // wipe out an event that had already arrived, and the wait below would not end until the
        // stop.
        bannerFailed.store(false);
        bannerFinished.store(false);
        PostTask([this, banner] { NavigateBanner(banner); });
    } else {
        bannerFailed.store(true);
        bannerFinished.store(true);
    }
    // Only bannerFinished ends the wait; an error alone just sets bannerFailed.
    // NavigateUnavailable sets the failure first, so once the loop ends the test below sees it and
    // the brand image stays.
    while (!bannerFinished.load()) {
        if (Pause(10)) return;
    }
    if (!bannerFailed.load()) PostTask([this] { ShowBanner(); });
}

// --- Progress -------------------------------------------------------------------------------

void QyxWnd::ProgressThread() {
    PostTask([this] {
        if (progress_) m_PaintManager.SetTimer(progress_, TIMER_PROGRESS, 1000);
    });
    uint64_t installPasses = 0;
    // 0 and 1 mean that downloads are still being followed, 2 that they are complete and the
    // setup's share is being estimated. Only a new progressRound_ leads back from 2.
    int phase = 0;
    const int32_t productId = mgr_->productId;
    const int32_t mainId = mgr_->mainProduct.id;

    uint32_t round = progressRound_.load();
    while (!Stopping() && state_.load() != StateFinished) {
        if (const uint32_t now = progressRound_.load(); now != round) {
            // A setup run failed and its download starts again: a fresh bar.
            round = now;
            phase = 0;
            installPasses = 0;
            downloadPercent.store(0);
            installPercent.store(0);
            totalPercent.store(0);
        }
        int64_t downloaded = 0, total = 0;
        if (phase < 2) {
            mgr_->tasks.GetTotals(downloaded, total);
            if (total > 0) {
                const uint16_t p = DownloadPart(downloaded, total);
                // The download's share never falls within a round, even if the total grows when
                // another file's size becomes known: 40 of 100 bytes shows 28, and with a total of
                // 200 the formula gives 14, but the bar stays at 28.
                if (p > downloadPercent.load()) downloadPercent.store(p);
                totalPercent.store(downloadPercent.load());
            }
            bool running = false;
            int32_t state = 0, code = 0;
            if (mgr_->tasks.GetTaskState(productId, state, code)) running = state == kTaskRunning;
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                // Writes the settings once per change to downloading, not on each 50 ms pass. The
                // status is also brought back to 1 when a retry after a failed setup, saved as 4,
                // has its download running.
                if (mgr_->status != 1 && running) {
                    mgr_->SetStatus(1);
                    SaveLocalConfig(*mgr_);
                    state_.store(StateDownloading);
                    mgr_->usage().downstate = 1;
                }
            }
            if (total > 0 && downloaded == total) {
                // Equal byte counts are not enough: a task the manager knows must also be in the
                // finished state, or the phase stays 1. A main product without a positive id, or a
                // task the manager does not know, is not waited for.
                bool allFinished = true;
                for (int32_t id : {productId, mainId}) {
                    int32_t s = 0, c = 0;
                    if (id > 0 && mgr_->tasks.GetTaskState(id, s, c) && s != kTaskFinished)
                        allFinished = false;
                }
                phase = allFinished ? 2 : 1;
            } else {
                phase = 1;
            }
        }
        if (phase == 2) {
            mgr_->tasks.GetTotals(downloaded, total);
            // Passes count only while the totals still match, so the estimate stands still if more
            // bytes turn out to be outstanding.
            if (downloaded == total) {
                const uint16_t install = InstallPart(++installPasses, mgr_->installTime);
                installPercent.store(install);
                totalPercent.store(static_cast<uint16_t>(downloadPercent.load() + install));
            }
        }
        if (Pause(50)) break;
    }
    PostTask([this] {
        if (progress_) m_PaintManager.KillTimer(progress_, TIMER_PROGRESS);
    });
}

// --- Install --------------------------------------------------------------------------------

int QyxWnd::askDownloadError(int32_t code) {
    // Returns 1 for a download without error, with no question asked, 2 for Retry, and 0 for
    // Cancel, a stop or no answer. The callers start the new download themselves on 2.
    if (code == 0) return 1;
    if (Stopping()) return 0;
    auto text = [this, code]() -> std::u16string {
        const std::u16string brand = mgr_->productBrand;
        const std::u16string name = mgr_->displayProductName();
        if (code == 11) return lang_->GetText(u"errmsg_md5");
        if (code == 10) return Format(lang_->GetText(u"errmsg_disk"), brand, name);
        if (code >= 2 && code <= 5) return lang_->GetText(u"errmsg_connect");
        return Format(lang_->GetText(u"errmsg_downfailed") + u"\r\nError Code : 0x%08x.", brand,
                      name, static_cast<uint32_t>(code));
    };
    // The question must be seen: the window comes back from the tray first.
    PostTask([this] {
        prompts().RemoveTrayIcon();
        ShowWindow(true);
    });
    const int answer = AskFromWorker(text, kWarning, kErrorStyle);
    if (answer == mb::kIdRetry) return 2;
    if (answer == mb::kIdCancel) {
        // noResume_ makes finishRun remove the resume shortcut and the settings file. quitPosted_
        // tells the worker threads at once, before the window has got round to UM_QUIT, so that
        // they start nothing more.
        noResume_.store(true);
        quitPosted_.store(true);
        PostMessage(UM_QUIT);
    }
    return 0;
}

bool QyxWnd::checkMainDownload(int32_t code) {
    // Asked before cfgLock_ is taken. The question waits for the window's thread, whose own tasks
    // take that lock; holding it here could leave both waiting for each other.
    const int answer = askDownloadError(code);
    std::lock_guard<std::mutex> lock(cfgLock_);
    if (answer == 1) {
        mgr_->usage().maindownstate = 4;
        if (Links* links = mgr_->platform().links; links && mgr_->platform().system)
            deleteResumeShortcut(*links, programPath_.empty()
                                             ? mgr_->platform().system->ModulePath()
                                             : programPath_);
        return true;
    }
    if (answer == 2) {
        SetupLauncher(*mgr_).deleteDownloadedSetup(mgr_->mainProduct.id);
        StartMainProductDownload(*mgr_);
    }
    // Retry also records 3 and returns false. InstallThread keeps polling and calls again once the
    // new task has ended, when a success overwrites the value with 4.
    mgr_->usage().maindownstate = 3;
    return false;
}

bool QyxWnd::checkProductDownload(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(cfgLock_);
        // The end time and the code are recorded before the question, so the time the user takes
        // to answer does not count as download time.
        mgr_->usage().downend = Now();
        mgr_->usage().downcode = code;
    }
    const int answer = askDownloadError(code);
    if (answer == 1) {
        state_.store(StateDownloaded);
        {
            std::lock_guard<std::mutex> lock(cfgLock_);
            mgr_->usage().downstate = 4;
        }
        SetStatusAndSave(2);
        if (Links* links = mgr_->platform().links; links && mgr_->platform().system)
            deleteResumeShortcut(*links, programPath_.empty()
                                             ? mgr_->platform().system->ModulePath()
                                             : programPath_);
        return true;
    }
    if (answer == 2) {
        SetupLauncher(*mgr_).deleteDownloadedSetup(mgr_->productId);
        StartProductDownload(*mgr_, code == 5);
    } else {
        // A stop that ends the question also leads here. In a run that may be resumed finishRun
        // writes the settings again, which works because it saves only after joining this thread.
        DeleteSettingsFile();
    }
    std::lock_guard<std::mutex> lock(cfgLock_);
    mgr_->usage().downstate = 3;
    return false;
}

int QyxWnd::AskInstallError() {
    return AskFromWorker(
        [this] {
            return Format(lang_->GetText(u"errmsg_install"), mgr_->productBrand,
                          mgr_->displayProductName());
        },
        kWarning, kErrorStyle);
}

// Polls the tasks every 100 ms and runs the setups one after the other: the main product first if
// it is needed, then the product itself. A failed setup asks the user; Retry deletes the file,
// downloads it anew and lets the loop pick it up again.
void QyxWnd::InstallThread() {
    DecideSoftBound(*mgr_);
    SetupLauncher launcher(*mgr_);
    launcher.SetStopFlag(&stopBool_);
    const int32_t productId = mgr_->productId;
    do {
        if (quitPosted_.load()) return;
        int32_t state = 0, code = 0;
        BoundProduct& main = mgr_->mainProduct;
        // The order of the conditions matters: checkMainDownload may open a question and start a
        // new download, so it must come last, reached only when the main product is still needed
        // and its task has ended.
        if (main.id > 0 && main.needInstall && mgr_->tasks.GetTaskState(main.id, state, code) &&
            Ended(state) && checkMainDownload(code)) {
            const int result = launcher.launchInstaller(LangCode(), main.id);
            if (Stopping()) return;
            if (result == 0) {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_->usage().maininstallstate = 3;
                main.needInstall = false;
            } else {
                {
                    std::lock_guard<std::mutex> lock(cfgLock_);
                    mgr_->usage().maininstallstate = 2;
                }
                const int answer = AskInstallError();
                if (answer == mb::kIdRetry) {
                    launcher.deleteDownloadedSetup(main.id);
                    StartMainProductDownload(*mgr_);
                    progressRound_.fetch_add(1);  // the bar starts over with the new download
                } else if (answer == mb::kIdCancel) {
                    noResume_.store(true);
                    PostMessage(UM_QUIT);
                    return;
                }
            }
        }
        // Tested again because checkMainDownload may have had a Cancel in this very pass. The
        // product's setup must not start after that.
        if (quitPosted_.load()) return;
        // needInstall is cleared only after a main setup that returned 0, so the product waits
        // through every failure and retry of the main one.
        if (!main.needInstall && mgr_->tasks.GetTaskState(productId, state, code) && Ended(state) &&
            checkProductDownload(code)) {
            state_.store(StateInstalling);
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_->usage().installstart = Now();
                mgr_->usage().installstate = 1;
            }
            const int result = launcher.launchInstaller(LangCode(), productId);
            // A stopped wait is no failed setup: the run is ending, ask nothing.
            if (Stopping()) return;
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_->usage().installend = Now();
                mgr_->usage().installcode = result;
            }
            if (result == 0) {
                // StateFinished ends ProgressThread's loop. It is set, and the status saved,
                // before UM_INSTALLED is posted, so the window's handler finds both in place.
                state_.store(StateFinished);
                {
                    std::lock_guard<std::mutex> lock(cfgLock_);
                    mgr_->usage().installstate = 3;
                }
                SetStatusAndSave(3);
                PostMessage(UM_INSTALLED);
                return;
            }
            // A failed setup is not the end: the page stays a Progress page (the bar, its
            // timer, the tray texts and Alt+F4 go on as before) until the answer.
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_->usage().installstate = 2;
            }
            // Saved before the question, which can stay open for any length of time; the file then
            // already shows the failed setup.
            SetStatusAndSave(4);
            const int answer = AskInstallError();
            if (answer == mb::kIdRetry) {
                launcher.deleteDownloadedSetup(productId);
                StartProductDownload(*mgr_, false);
                state_.store(StateDownloading);
                // Raised only after the new download has been started. A reset before that could
                // still find the old, finished task and take the bar straight to the setup phase.
                progressRound_.fetch_add(1);
            } else if (answer == mb::kIdCancel) {
                noResume_.store(true);
                DeleteSettingsFile();
                PostMessage(UM_QUIT);
                return;
            }
        }
    } while (!Pause(100));
}

// --- Companion and wind-down ------------------------------------------------------------------

void QyxWnd::SoftBoundThread() {
    StartSoftBoundDownload(*mgr_);
    const int32_t id = mgr_->softBound.id;
    if (id > 0) {
        SetupLauncher launcher(*mgr_);
        launcher.SetStopFlag(&softStop_);
        // Watches softStop_ because the general stop flag is already set when the companion
        // follows finishRun. The companion is optional: a failed download ends the loop without a
        // question.
        while (mgr_->softBound.needInstall && !softStop_.load()) {
            int32_t state = 0, code = 0;
            if (mgr_->tasks.GetTaskState(id, state, code)) {
                if (state == kTaskFinished && code == 0) {
                    launcher.launchSoftBoundInstaller(id);
                    break;
                }
                if (state == kTaskFailed) break;
            }
            // Pause() is no use here, since with the stop flag set it returns at once and the loop
            // would spin.
            std::unique_lock<std::mutex> lock(stopMutex_);
            stopCv_.wait_for(lock, std::chrono::milliseconds(50),
                             [this] { return softStop_.load(); });
        }
    }
    // The window's loop ends the process once this thread is done with the companion.
    PostTask([this] { PleaseQuit(); });
}

void QyxWnd::finishRun() {
    // Several ways of ending the run can lead here; the later calls do nothing, so the shortcut,
    // the settings and the report are dealt with once.
    if (finished_) return;
    finished_ = true;
    {
        // The flags change under the mutex the waiters use. Otherwise a worker that had just
        // tested the flag but was not yet asleep would miss the notification and sleep out its
        // full time.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopFlag.store(1);
        stopBool_.store(true);
    }
    stopCv_.notify_all();
    // The stop flag does not reach everything a worker may be held up in, so the query and the
    // download tasks are stopped as well. This must come before the join, which blocks the
    // window's thread.
    queryStop_.Stop();
    mgr_->tasks.StopTask(-1);
    prompts().CloseWarningBox();
    // The record is complete only once every worker has written its last values.
    JoinWorkers();

    Platform& platform = mgr_->platform();
    const std::u16string program = !programPath_.empty()
                                       ? programPath_
                                       : (platform.system ? platform.system->ModulePath() : u"");
    // A cancelled error question ends the run for good: nothing may resume it.
    const bool resumable = !noResume_.load();
    if (platform.links && !program.empty()) {
        // A shortcut is left only for a run with something to continue: not cancelled, status not
        // 3 and the product not installed. In the other cases one left by an earlier run is
        // removed.
        if (resumable && mgr_->status != 3 && !IsInstalled()) {
            // Splits the path at its last separator: C:\Temp\setup.exe gives the name setup.exe
            // and the folder C:\Temp. A bare file name leaves the folder empty.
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
        std::lock_guard<std::mutex> lock(cfgLock_);
        SaveLocalConfig(*mgr_);
    } else {
        DeleteSettingsFile();
    }
    SendUsageReport(platform, mgr_->usage());
}

}  // namespace qyx
