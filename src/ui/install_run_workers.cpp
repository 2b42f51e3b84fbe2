// The run's worker threads: preparation (checker, runtime record, folder, languages),
// download (tasks and banner), progress (the bar's arithmetic), install (setup runs and
// the error questions) and the companion's thread. Workers change only atomic members
// and settings fields under cfgLock_, and reach the window through the view's posted
// tasks and events. Every wait ends at the stop flag.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "base/text.h"
#include "config/local_config.h"
#include "config/machine_facts.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "install/dotnet_check.h"
#include "install/setup_launcher.h"
#include "platform/dialogs.h"
#include "report/fatal_error.h"
#include "tasks/product_downloads.h"
#include "tasks/product_manager.h"
#include "ui/install_run.h"
#include "ui/lang.h"

namespace qyx {

namespace {

// Carries a run from its first checks to the finished setup, with one thread for each stage.
// DownloadThread waits for PrepareThread's result, starts the download tasks and then the progress
// and install threads, which poll those tasks side by side. InstallThread sets up the main product
// first and the product itself after it; a Retry starts a new download and bumps progressRound_,
// which tells ProgressThread to begin a fresh bar. Settings are shared under cfgLock_, while
// stopMutex_ orders download starts against the stop. No question may be asked with cfgLock_ held,
// because the window's thread needs that lock too.
int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// For measuring spans only: unlike Now, it does not jump when the system clock is changed.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The result code whose question is the network one ("errmsg_connect").
constexpr int32_t kNoConnection = 2;

// Ended says nothing about success; the task's result code decides that.
bool Ended(int32_t state) {
    return state == kTaskFinished || state == kTaskFailed;
}

}  // namespace

uint16_t DownloadPart(int64_t downloaded, int64_t total) {
    // Has to come before the clamp, which needs a range whose upper end is not below zero, and
    // before the division.
    if (total <= 0) return 0;
    // Never above its share, whatever a late size event or a resumed count says.
    downloaded = std::clamp<int64_t>(downloaded, 0, total);
    // Working in double keeps the product with 100 from overflowing for huge sizes. 50 of 200
    // bytes give 17.5, shown as 17.
    return static_cast<uint16_t>(
        std::floor(static_cast<double>(downloaded) * 100.0 * 0.7 / static_cast<double>(total)));
}

bool FolderRule(std::u16string& path, bool wow64, bool x64Address, const std::u16string& folder32,
                const std::u16string& folder64) {
    // The comparisons are exact, so any folder other than the opposite default counts as chosen
    // and stays. With a 64-bit download, an empty path or folder32 becomes folder64, and a second
    // call then returns false if the two folders differ.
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

uint16_t InstallPart(uint64_t passes, uint32_t installTime) {
    const uint64_t seconds = installTime ? installTime : 120;
    // There are 20 passes a second. With the default of 120 seconds one percent takes 80 passes,
    // so 28 is reached after 2240 passes, or 112 seconds. Multiplying before dividing keeps the
    // early passes from being lost.
    return static_cast<uint16_t>(std::min<uint64_t>(28, passes * 30 / (seconds * 20)));
}

// --- Preparation ----------------------------------------------------------------------------

void InstallRun::PrepareThread() {
    // Runs once, before any download. It asks the service until it answers or the run stops,
    // settles what depends on the answer, and hands folder and languages to the window's thread.
    state_.store(StateInitial);
    {
        std::lock_guard<std::mutex> lock(cfgLock_);
        mgr_.SetStatus(0);  // saved by the next step that saves
    }
    mgr_.SetFrameworkPresent(checkDotNetFramework(mgr_, kCheckerTimeoutMs, &stopBool_));
#ifdef QYX_TEST_PREPARATION_THROWS
    // Test builds only: an exception out of a worker, for the crash capture's Wine test.
    throw std::runtime_error("the preparation step of a test build throws");
#endif

    // Copied before the query, which may replace it; the page is set again below only when the
    // address really changed.
    const std::u16string firstLicence = mgr_.mainRuntime.licenseUrl;
    view_.Post([this, firstLicence] { view_.SetLicencePage(firstLicence); });

    bool queried = false;
    while (!Stopping()) {
        if (QueryRuntimeInfo(mgr_, &queryStop_) == 1) {
            queried = true;
            break;
        }
        // Only the first failure gets stored, because the exchange succeeds just while the field
        // is 0. The expected value is made anew on each pass since a failed exchange overwrites
        // it.
        int64_t none = 0;
        queryFailingSince_.compare_exchange_strong(none, SteadyMs());
        if (Pause(100)) break;
    }
    DecideMainProduct(mgr_);

    if (queried && mgr_.mainRuntime.licenseUrl != firstLicence) {
        const std::u16string licence = mgr_.mainRuntime.licenseUrl;
        view_.Post([this, licence] { view_.SetLicencePage(licence); });
    }
    if (!resume_.load()) view_.Post([this] { view_.LoadLicencePage(); });

    // The folder rule runs on the window's thread, where the user may change the folder.
    std::u16string folder32, folder64;
    GetProgramFilesFolders(mgr_.platform(), folder32, folder64);
    const bool wow64 = IsWow64(mgr_.platform());
    const bool x64Address = !mgr_.mainRuntime.downloadUrlX64.empty();
    const std::u16string languages = mgr_.languages;
    // Everything the task needs is captured by value, as it runs later on another thread. resume_
    // is read when the task runs, so an Install pressed in the meantime still counts.
    view_.Post([this, folder32, folder64, wow64, x64Address, languages] {
        std::u16string path = mgr_.installPath;
        // Once Install was pressed (or a run resumes) the folder is the one the user saw.
        if (!resume_.load() && FolderRule(path, wow64, x64Address, folder32, folder64)) {
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_.SetInstallPath(path);
                mgr_.usage().installpath = path;
            }
            view_.ShowFolder(path);
        }
        view_.OfferLanguages(languages);
    });
    // Comes last: DownloadThread takes this flag as the sign that the product decision above is
    // made.
    prepareDone_.store(true);
}

// --- Download -------------------------------------------------------------------------------

void InstallRun::DownloadThread() {
    {
        std::lock_guard<std::mutex> lock(cfgLock_);
        mgr_.usage().downstart = Now();
    }
    view_.Post([this] { view_.ShowBrandImage(); });
    // Without an answer from the service for a while, the user is asked as for a failed
    // download: Retry waits on (the query never stops), Cancel ends the run.
    int64_t answeredAt = 0;
    while (!Stopping() && !prepareDone_.load()) {
        const int64_t since = queryFailingSince_.load();
        // The wait counts from the first failure or the last Retry, whichever is later. With the
        // default 30000 ms, a first failure at 1000 asks at 31000; a Retry at 40000 asks again at
        // 70000.
        if (since != 0 && SteadyMs() - std::max(since, answeredAt) >= offlineQuestionMs_) {
            askDownloadError(kNoConnection);
            if (quitPosted_.load()) return;
            answeredAt = SteadyMs();
            continue;
        }
        Pause(10);
    }
    if (Stopping()) return;
    // JoinWorkers joins this thread before it touches prepare_, so the two joins cannot meet.
    if (prepare_.joinable()) prepare_.join();
    // Both starts share one hold of stopMutex_, so a stop comes before both or after both. When it
    // came first, the progress and install threads are not created either.
    if (!StartUnlessStopping([this] {
            StartProductDownload(mgr_, false);
            StartMainProductDownload(mgr_);
        }))
        return;

    if (!progressThread_.joinable())
        progressThread_ = std::thread([this] { RunGuarded([this] { ProgressThread(); }); });
    if (!install_.joinable())
        install_ = std::thread([this] { RunGuarded([this] { InstallThread(); }); });

    const std::u16string banner = mgr_.mainRuntime.bannerUrl;
    if (!banner.empty()) {
        // The flags are cleared before the load is posted; clearing them afterwards could wipe out
        // a result the window had already reported.
        bannerFailed.store(false);
        bannerFinished.store(false);
        view_.Post([this, banner] { view_.LoadBanner(banner); });
    } else {
        // Without a banner both flags are set, so the wait below ends at once and nothing is
        // shown.
        bannerFailed.store(true);
        bannerFinished.store(true);
    }
    while (!bannerFinished.load()) {
        if (Pause(10)) return;
    }
    if (!bannerFailed.load()) view_.Post([this] { view_.ShowBanner(); });
}

// --- Progress -------------------------------------------------------------------------------

void InstallRun::ProgressThread() {
    view_.Post([this] { view_.ShowProgress(true); });
    uint64_t installPasses = 0;
    // 0 is a fresh round, 1 means still downloading, and 2 means every known task has finished and
    // the install part may grow.
    int phase = 0;
    const int32_t productId = mgr_.productId;
    const int32_t mainId = mgr_.mainProduct.id;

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
            mgr_.tasks.GetTotals(downloaded, total);
            if (total > 0) {
                const uint16_t p = DownloadPart(downloaded, total);
                // The bar does not go back within a round. If 50 of 200 bytes gave 17 and the
                // total then grows to 400, the new value is 8 and 17 stays.
                if (p > downloadPercent.load()) downloadPercent.store(p);
                totalPercent.store(downloadPercent.load());
            }
            bool running = false;
            int32_t state = 0, code = 0;
            if (mgr_.tasks.GetTaskState(productId, state, code)) running = state == kTaskRunning;
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                // Testing the status first makes this save happen once per change and not on every
                // 50 ms pass. Status 1 is also what ResumeIfUnderWay looks for at the next start.
                if (mgr_.status != 1 && running) {
                    mgr_.SetStatus(1);
                    SaveLocalConfig(mgr_);
                    state_.store(StateDownloading);
                    mgr_.usage().downstate = 1;
                }
            }
            if (total > 0 && downloaded == total) {
                // Equal byte counts are not enough, since a task may still be running or have
                // failed. Ids of zero or less and tasks that are not found do not hold the phase
                // back.
                bool allFinished = true;
                for (int32_t id : {productId, mainId}) {
                    int32_t s = 0, c = 0;
                    if (id > 0 && mgr_.tasks.GetTaskState(id, s, c) && s != kTaskFinished)
                        allFinished = false;
                }
                phase = allFinished ? 2 : 1;
            } else {
                phase = 1;
            }
        }
        if (phase == 2) {
            // The totals are read again so that the install part pauses whenever they differ, as
            // when a download has started anew.
            mgr_.tasks.GetTotals(downloaded, total);
            if (downloaded == total) {
                const uint16_t install = InstallPart(++installPasses, mgr_.installTime);
                installPercent.store(install);
                totalPercent.store(static_cast<uint16_t>(downloadPercent.load() + install));
            }
        }
        if (Pause(50)) break;
    }
    view_.Post([this] { view_.ShowProgress(false); });
}

// --- Install --------------------------------------------------------------------------------

int InstallRun::askDownloadError(int32_t code) {
    // Returns 1 for no error, 2 for Retry, and 0 when the user cancelled or the run stopped.
    // Callers go on only with 1.
    if (code == 0) return 1;
    if (Stopping()) return 0;
    auto text = [this, code]() -> std::u16string {
        const std::u16string brand = mgr_.productBrand;
        const std::u16string name = mgr_.displayProductName();
        // Codes 10 and 11 have texts of their own and 2 to 5 share the connection text. Anything
        // else is shown in hex, so 26 appears as 0x0000001a.
        if (code == 11) return lang_.GetText(u"errmsg_md5");
        if (code == 10) return Format(lang_.GetText(u"errmsg_disk"), brand, name);
        if (code >= 2 && code <= 5) return lang_.GetText(u"errmsg_connect");
        return Format(lang_.GetText(u"errmsg_downfailed") + u"\r\nError Code : 0x%08x.", brand,
                      name, static_cast<uint32_t>(code));
    };
    // The question must be seen: the window comes back from the tray first.
    view_.Post([this] { view_.BringToFront(); });
    const int answer = AskFromWorker(text);
    if (answer == msgbox::kIdRetry) return 2;
    if (answer == msgbox::kIdCancel) {
        Cancelled();
        view_.PostEvent(RunEvent::Quit);
    }
    return 0;
}

bool InstallRun::checkMainDownload(int32_t code) {
    // Asked before cfgLock_ is taken: a Cancel locks it inside RecordAction, and this mutex cannot
    // be locked twice by one thread.
    const int answer = askDownloadError(code);
    std::lock_guard<std::mutex> lock(cfgLock_);
    if (answer == 1) {
        mgr_.usage().maindownstate = 4;
        DeleteResumeShortcut();
        return true;
    }
    if (answer == 2) {
        SetupLauncher(mgr_).deleteDownloadedSetup(mgr_.mainProduct.id);
        // stopMutex_ is taken here while cfgLock_ is held, so code run under stopMutex_ must not
        // ask for cfgLock_.
        StartUnlessStopping([this] { StartMainProductDownload(mgr_); });
    }
    mgr_.usage().maindownstate = 3;
    return false;
}

bool InstallRun::checkProductDownload(int32_t code) {
    {
        // The end time and code are recorded before the question, so the time the user takes to
        // answer does not count as download time.
        std::lock_guard<std::mutex> lock(cfgLock_);
        mgr_.usage().downend = Now();
        mgr_.usage().downcode = code;
    }
    const int answer = askDownloadError(code);
    if (answer == 1) {
        state_.store(StateDownloaded);
        {
            std::lock_guard<std::mutex> lock(cfgLock_);
            mgr_.usage().downstate = 4;
        }
        // Locks cfgLock_ itself, which is why the block above has to close first.
        SetStatusAndSave(2);
        DeleteResumeShortcut();
        return true;
    }
    if (answer == 2) {
        SetupLauncher(mgr_).deleteDownloadedSetup(mgr_.productId);
        StartUnlessStopping([this, code] { StartProductDownload(mgr_, code == 5); });
    } else {
        // Reached on Cancel and also on a plain stop. In the latter case finishRun joins this
        // thread and then saves the settings again.
        DeleteSettingsFile();
    }
    std::lock_guard<std::mutex> lock(cfgLock_);
    mgr_.usage().downstate = 3;
    return false;
}

// Returns the button's own id, unlike askDownloadError; 0 means the run stopped before an answer.
int InstallRun::AskInstallError() {
    return AskFromWorker([this] {
        return Format(lang_.GetText(u"errmsg_install"), mgr_.productBrand,
                      mgr_.displayProductName());
    });
}

void InstallRun::InstallThread() {
    // Each pass tries the main product and then the product, and a step whose download has not
    // ended is simply tried again 100 ms later.
    DecideSoftBound(mgr_);
    SetupLauncher launcher(mgr_);
    launcher.SetStopFlag(&stopBool_);
    const int32_t productId = mgr_.productId;
    do {
        if (quitPosted_.load()) return;
        int32_t state = 0, code = 0;
        BoundProduct& main = mgr_.mainProduct;
        // The order of the tests matters: checkMainDownload may ask the user and start a download,
        // so it must run only for a task that has ended.
        if (main.id > 0 && main.needInstall && mgr_.tasks.GetTaskState(main.id, state, code) &&
            Ended(state) && checkMainDownload(code)) {
            const int result = launcher.launchInstaller(LangCode(), main.id);
            // A stop can cut the launcher's wait short, so the result is not taken for a failed
            // setup.
            if (Stopping()) return;
            if (result == 0) {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_.usage().maininstallstate = 3;
                // Opens the way to the product's step, which can follow in this same pass. After a
                // failure it stays true, so the product waits until the main setup has succeeded.
                main.needInstall = false;
            } else {
                {
                    std::lock_guard<std::mutex> lock(cfgLock_);
                    mgr_.usage().maininstallstate = 2;
                }
                const int answer = AskInstallError();
                if (answer == msgbox::kIdRetry) {
                    launcher.deleteDownloadedSetup(main.id);
                    if (StartUnlessStopping([this] { StartMainProductDownload(mgr_); }))
                        progressRound_.fetch_add(1);  // the bar starts over with the download
                } else if (answer == msgbox::kIdCancel) {
                    Cancelled();
                    view_.PostEvent(RunEvent::Quit);
                    return;
                }
            }
        }
        if (quitPosted_.load()) return;
        if (!main.needInstall && mgr_.tasks.GetTaskState(productId, state, code) && Ended(state) &&
            checkProductDownload(code)) {
            state_.store(StateInstalling);
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_.usage().installstart = Now();
                mgr_.usage().installstate = 1;
            }
            const int result = launcher.launchInstaller(LangCode(), productId);
            // A stopped wait is no failed setup: the run is ending, ask nothing.
            if (Stopping()) return;
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_.usage().installend = Now();
                mgr_.usage().installcode = result;
            }
            if (result == 0) {
                // Also ends ProgressThread's loop.
                state_.store(StateFinished);
                {
                    std::lock_guard<std::mutex> lock(cfgLock_);
                    mgr_.usage().installstate = 3;
                }
                // Saved before the window hears of it. With status 3, finishRun removes the resume
                // shortcut instead of creating one.
                SetStatusAndSave(3);
                view_.PostEvent(RunEvent::Installed);
                return;
            }
            // A failed setup is not the end: the page stays a Progress page (the bar, its
            // timer, the tray texts and Alt+F4 go on as before) until the answer.
            {
                std::lock_guard<std::mutex> lock(cfgLock_);
                mgr_.usage().installstate = 2;
            }
            SetStatusAndSave(4);
            const int answer = AskInstallError();
            if (answer == msgbox::kIdRetry) {
                launcher.deleteDownloadedSetup(productId);
                if (StartUnlessStopping([this] { StartProductDownload(mgr_, false); })) {
                    state_.store(StateDownloading);
                    // Raised only when the download really started; otherwise the bar would drop
                    // to zero with the run already ending.
                    progressRound_.fetch_add(1);
                }
            } else if (answer == msgbox::kIdCancel) {
                Cancelled();
                DeleteSettingsFile();
                view_.PostEvent(RunEvent::Quit);
                return;
            }
        }
    } while (!Pause(100));
}

// --- Companion ------------------------------------------------------------------------------

void InstallRun::SoftBoundThread() {
    StartSoftBoundDownload(mgr_);
    const int32_t id = mgr_.softBound.id;
    if (id > 0) {
        SetupLauncher launcher(mgr_);
        // The companion follows finishRun, which has already set the ordinary stop flag, so only
        // softStop_ can tell this thread to end.
        launcher.SetStopFlag(&softStop_);
        while (mgr_.softBound.needInstall && !softStop_.load()) {
            int32_t state = 0, code = 0;
            if (mgr_.tasks.GetTaskState(id, state, code)) {
                if (state == kTaskFinished && code == 0) {
                    launcher.launchSoftBoundInstaller(id);
                    break;
                }
                if (state == kTaskFailed) break;
            }
            // Pause would return at once here because of that flag, and the loop would spin.
            // Shutdown sets softStop_ before SetStop, whose notification wakes this wait.
            std::unique_lock<std::mutex> lock(stopMutex_);
            stopCv_.wait_for(lock, std::chrono::milliseconds(50),
                             [this] { return softStop_.load(); });
        }
    }
    // The window's loop ends the process once this thread is done with the companion.
    view_.PostEvent(RunEvent::CompanionDone);
}

}  // namespace qyx
