// One installation run, apart from the window that shows it. It owns the five worker
// threads (preparation, download, progress, install, companion), the stop flag, every
// value the run writes into the usage record and the settings, the Retry/Cancel
// questions with their retries, and finishRun. It reaches the window only through a
// RunView (run_view.h); the window turns the user's clicks into calls here, on its own
// thread. Every thread is joined: the stop flag ends each wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "config/runtime_query.h"
#include "ui/run_view.h"
#include "ui/window_messages.h"

namespace qyx {

class QyxDownMgr;
class CLang;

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

// The usage record's three user-action fields ("firstuiaction" ... "thirduiaction").
enum class ActionField { None = 0, First = 1, Second = 2, Third = 3 };

class InstallRun {
  public:
    // Nothing is owned; the manager, the texts and the view outlive the run.
    InstallRun(QyxDownMgr& mgr, CLang& lang, RunView& view);
    ~InstallRun();  // Shutdown
    InstallRun(const InstallRun&) = delete;
    InstallRun& operator=(const InstallRun&) = delete;

    // --- Settings (before the run starts) --------------------------------------------------
    // The program that the resume shortcut points at (the module path by default).
    void SetProgramPath(std::u16string path) { programPath_ = std::move(path); }
    // The pause after starting the product before its install page opens.
    void SetRunPauseMs(uint32_t ms) { runPauseMs_ = ms; }
    // How long the runtime query may go unanswered after Install before the network
    // question is asked.
    void SetOfflineQuestionMs(int64_t ms) { offlineQuestionMs_ = ms; }

    // --- Window thread ----------------------------------------------------------------------
    // Before the first page: the language of an earlier run (else the display language)
    // and the installation folder the first frame shows.
    void Begin();
    // A download that was under way when the program last ended goes on without a click:
    // true when the window is to post UM_DOWNLOAD.
    bool ResumeIfUnderWay();
    void StartPreparation();  // UM_PREPARE; once
    void SaveSettings();
    void StartDownload();  // UM_DOWNLOAD, after the settings are saved
    // Install accepted with the trimmed folder text of an existing folder: stores it with
    // one trailing separator, records whether it is a default folder and the action,
    // and the run counts as resumable from now on.
    void AcceptInstall(std::u16string folder);
    void ChooseFolder(const std::u16string& folder);
    // A typed installation folder that does not exist yet is made on Install when its
    // parent is an existing folder; the making may still fail (no rights, a file of that
    // name). MakeFolder is true when the folder exists afterwards.
    bool CanMakeFolder(const std::u16string& folder) const;
    bool MakeFolder(const std::u16string& folder);
    void SetJoinUserExperience(bool joined);
    // The language picked in the box: recorded and used for the setup's language code.
    void ChooseLanguage(const std::u16string& name);
    // The box no longer offers the current language: `name` replaces it.
    void ReplaceLanguage(const std::u16string& name);
    void RecordAction(ActionField field, uint16_t bit);
    bool ProductInstalled() const;
    // Btn_Run: starts the product and, when that worked, opens its install page after
    // the pause. False when the product could not be started.
    bool StartProduct();
    // A way out of the Finished page other than Btn_Run: the install page is recorded,
    // not opened.
    void RecordInstallPage();
    // Ends all background work, leaves the resume shortcut and the settings as the run
    // stands and sends the usage report. Runs once; later calls do nothing.
    void finishRun();
    bool Finished() const { return finished_; }
    // The companion's download and setup, after finishRun; the view hears CompanionDone.
    void StartCompanion();
    bool CompanionStarted() const { return softBound_.joinable(); }

    // --- Any thread -------------------------------------------------------------------------
    // Stops every worker (the companion's too) and joins them; the window's end.
    void Shutdown();
    int32_t State() const { return state_.load(); }
    void SetState(int32_t state) { state_.store(state); }
    bool Resuming() const { return resume_.load(); }
    bool Stopping() const { return stopFlag.load() != 0; }

    // The progress percents, written by the progress thread, read by the window.
    std::atomic<uint16_t> downloadPercent{0};
    std::atomic<uint16_t> installPercent{0};
    std::atomic<uint16_t> totalPercent{0};
    std::atomic<int32_t> stopFlag{0};
    // The banner's load, told by the window's browser events; the download thread waits.
    std::atomic<bool> bannerFinished{false};
    std::atomic<bool> bannerFailed{false};

  private:
    // --- Workers (install_run_workers.cpp) ----------------------------------------------------
    void PrepareThread();
    void DownloadThread();
    void ProgressThread();
    void InstallThread();
    void SoftBoundThread();
    // Waits `ms` or until the stop flag is set; true when stopped.
    bool Pause(uint32_t ms);
    // Posts a Retry/Cancel warning to the window's thread and waits for the answer; 0
    // when the run stops before the box was answered. An answer given wins over a stop
    // that follows it. `text` is built on the window's thread.
    int AskFromWorker(std::function<std::u16string()> text);
    int askDownloadError(int32_t code);
    bool checkMainDownload(int32_t code);
    bool checkProductDownload(int32_t code);
    int AskInstallError();
    // A cancelled question ends the run for good: recorded at once, so a close that
    // comes before UM_QUIT still reports it and leaves nothing to resume.
    void Cancelled();
    // Starts a task's download unless the run is stopping; a start and finishRun's stop
    // are ordered by stopMutex_, so no job starts once the stop is set.
    bool StartUnlessStopping(const std::function<void()>& start);
    void SetStatusAndSave(int32_t status);
    void DeleteSettingsFile();
    void DeleteResumeShortcut();
    std::u16string ProgramPath() const;
    std::u16string LangCode();
    // Joins every worker but the companion's (they end at the stop flag).
    void JoinWorkers();
    void SetStop();

    QyxDownMgr& mgr_;
    CLang& lang_;
    RunView& view_;

    std::u16string programPath_;
    uint32_t runPauseMs_ = 1000;
    int64_t offlineQuestionMs_ = 30000;

    std::atomic<int32_t> state_{StateInitial};
    std::atomic<bool> resume_{false};
    bool finished_ = false;        // finishRun ran; window thread only
    bool prepareStarted_ = false;  // window thread only
    // Steady-clock milliseconds of the runtime query's first failure; 0 while none failed.
    std::atomic<int64_t> queryFailingSince_{0};

    // Guards the settings fields and usage values that several threads write, and every
    // save of the settings file.
    std::mutex cfgLock_;
    // Wakes the pauses and question waits of the workers; orders download starts
    // against the stop.
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    std::atomic<bool> stopBool_{false};  // the stop flag for the setup launcher and checker
    QueryStop queryStop_;                // cuts the runtime query short at the stop
    std::atomic<bool> prepareDone_{false};
    std::atomic<bool> quitPosted_{false};     // a cancelled question asked the window to quit
    std::atomic<bool> noResume_{false};       // the user cancelled: no shortcut, no settings
    std::atomic<uint32_t> progressRound_{0};  // a new round restarts the bar from zero
    std::atomic<bool> softStop_{false};       // ends the companion's thread at the end
    std::thread prepare_, download_, progressThread_, install_, softBound_;
};

}  // namespace qyx
