// Running the downloaded setup programs: the silent command line with language, folder
// and log switches, the signature check of the file that is then run, the records
// written after a successful installation, and starting the installed product or its
// install page. The operations of the product manager that concern installation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qyx {

class QyxDownMgr;

// Buffer limits of the launch: a setup path or command line that would not fit is
// refused, never truncated. Both counts include the terminator.
constexpr size_t kSetupPathChars = 260;
constexpr size_t kCommandLineChars = 8192;

// "/VERYSILENT /LANG=<code> /NOPAGE /installpath: "<folder>" /DIR="<folder>" /LOG="<log>"".
// Nothing when the result would not fit kCommandLineChars, or when the folder or the log
// path holds a quotation mark (no path can; it would end the quoted text and let the
// rest of it become switches of the elevated setup).
std::optional<std::u16string> BuildSetupCommandLine(std::u16string_view langCode,
                                                    std::u16string_view targetFolder,
                                                    std::u16string_view logPath);

class SetupLauncher {
  public:
    // Reads the manager's fields and uses its platform's ports and usage record. The
    // manager must outlive the launcher.
    explicit SetupLauncher(QyxDownMgr& mgr);

    // Where the file name of a finished download comes from (the manager's task list
    // unless replaced).
    void SetTaskFileNameSource(std::function<std::u16string(int32_t)> source);
    // The expected publisher (see publisher.h); the build's setting unless replaced.
    void SetExpectedPublisher(std::u16string_view publisher) { expectedPublisher_ = publisher; }
    // A flag that, once set, ends the wait for a running setup program with -1.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    // 0 when the setup program ran and exited with 0 (then the experience-programme
    // answer and, for a product with a main product, its start-up flag are written);
    // otherwise its exit code or -1, and the downloaded file is deleted.
    int launchInstaller(std::u16string_view langCode, int32_t id);
    // The companion's setup with "-s"; a non-zero result deletes the file. No records.
    int launchSoftBoundInstaller(int32_t id);
    // Opens `path`, verifies its signature on that handle, holds the handle while the
    // program runs and returns its exit code; -1 when not opened, not trusted, from
    // another publisher than the expected one, or not started.
    int shellExecuteAndWait(std::u16string_view path, std::u16string_view parameters);
    // Deletes the downloaded file of `id`; nothing known or nothing there is no error.
    void deleteDownloadedSetup(int32_t id);
    // Starts the installed product; true when the shell reports success.
    bool runProduct();
    // Opens the install page unless `recordOnly`; true when it was opened.
    bool openInstallPage(bool recordOnly);

    // The folder handed to the setup program of `id`, always ending in a separator.
    std::u16string TargetFolder(int32_t id) const;
    // dataFolder + the task's file name; nothing when no file is known or it would not fit.
    std::optional<std::u16string> SetupPath(int32_t id) const;
    // The temporary folder + "QYX-" + productName + ".log".
    std::u16string LogPath() const;

  private:
    int RunAndCleanUp(const std::u16string& setupPath, std::u16string_view parameters);

    QyxDownMgr& mgr_;
    std::function<std::u16string(int32_t)> taskFileName_;
    std::u16string expectedPublisher_;
    const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace qyx
