// Setup program launch and completion (see setup_launcher.h).
#include "install/setup_launcher.h"

#include <ctime>

#include "config/machine_facts.h"
#include "config/usage_record.h"
#include "install/publisher.h"
#include "platform/links.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/trust.h"
#include "tasks/product_manager.h"

namespace qyx {

namespace {

// Turns a finished download's id into a setup run: the id gives a file path and a target folder,
// these shape the command line, and the file is verified, run and waited for. A non-zero result
// deletes the file; zero keeps it and lets launchInstaller write its records. Starting the product
// or opening the install page instead stores a time and a shell code in the manager's usage
// record.
int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

std::optional<std::u16string> BuildSetupCommandLine(std::u16string_view langCode,
                                                    std::u16string_view targetFolder,
                                                    std::u16string_view logPath) {
    // The folder may come from the settings file or the user's registry, which others
    // than the administrator can write.
    if (targetFolder.find(u'"') != targetFolder.npos || logPath.find(u'"') != logPath.npos)
        return std::nullopt;
    std::u16string line = u"/VERYSILENT";
    line += u" /LANG=";
    line += langCode;
    line += u" /NOPAGE";
    line += u" /installpath: \"";
    line += targetFolder;
    line += u"\"";
    line += u" /DIR=\"";
    line += targetFolder;
    line += u"\"";
    line += u" /LOG=\"";
    line += logPath;
    line += u"\"";
    // The extra one is the terminator: 8191 characters are still accepted, 8192 are not.
    if (line.size() + 1 > kCommandLineChars) return std::nullopt;
    return line;
}

// The default name source asks the manager's task list at each call, so a file name that becomes
// known after construction is still found.
SetupLauncher::SetupLauncher(QyxDownMgr& mgr)
    : mgr_(mgr),
      taskFileName_([&mgr](int32_t id) { return mgr.tasks.GetTaskFileName(id); }),
      expectedPublisher_(BuildExpectedPublisher()) {}

void SetupLauncher::SetTaskFileNameSource(std::function<std::u16string(int32_t)> source) {
    taskFileName_ = std::move(source);
}

std::optional<std::u16string> SetupLauncher::SetupPath(int32_t id) const {
    // Calling an empty std::function would throw, so a missing source counts as an unknown name.
    const std::u16string name = taskFileName_ ? taskFileName_(id) : std::u16string();
    if (name.empty()) return std::nullopt;
    // Nothing is put between the two parts, so dataFolder must already end in a separator.
    std::u16string path = mgr_.dataFolder + name;
    if (path.size() + 1 > kSetupPathChars) return std::nullopt;
    return path;
}

std::u16string SetupLauncher::TargetFolder(int32_t id) const {
    const std::u16string sep(1, kPathSeparator);
    // Three cases: the product with a registered main product goes into that one's folder, the
    // product alone into its own brand and name folder, and another id into the main product's
    // name folder. With installPath "D:\Apps\", brand "B" and name "N", the second gives
    // "D:\Apps\B\N\".
    if (id == mgr_.productId) {
        if (mgr_.mainProduct.id > 0 && !mgr_.mainProduct.name.empty()) {
            // Unregistered main product: the mark is empty and the folder is just "\".
            return GetInstallMark(mgr_.platform(), mgr_.mainProduct.name) + sep;
        }
        return mgr_.installPath + mgr_.productBrand + sep + mgr_.productName + sep;
    }
    return mgr_.installPath + mgr_.productBrand + sep + mgr_.mainProduct.name + sep;
}

std::u16string SetupLauncher::LogPath() const {
    return GetTempFolder(mgr_.platform()) + u"QYX-" + mgr_.productName + u".log";
}

int SetupLauncher::shellExecuteAndWait(std::u16string_view path, std::u16string_view parameters) {
    Platform& p = mgr_.platform();
    if (!p.trust || !p.processes) return -1;
    // The handle stays open (others may only read) until the program has ended, so the
    // file whose signature was checked is the file that runs.
    VerifiedFile held = p.trust->OpenAndVerify(path);
    if (!held.file || held.verdict != TrustVerdict::kTrusted) return -1;
    if (!PublisherMatches(expectedPublisher_, held.signer)) return -1;
    // From Vista on, "runas" asks for elevation; earlier systems get a plain open.
    const std::u16string_view verb = IsVistaOrLater(p) ? u"runas" : u"open";
    return p.processes->ShellExecuteAndWait(verb, path, parameters, stop_);
}

int SetupLauncher::RunAndCleanUp(const std::u16string& setupPath, std::u16string_view parameters) {
    const int result = shellExecuteAndWait(setupPath, parameters);
    // A refused file and a stopped wait are non-zero too and also lose the download. The handle
    // that verified the file was local to shellExecuteAndWait, so it is closed by now and cannot
    // block the delete.
    if (result != 0 && mgr_.platform().links) mgr_.platform().links->RemoveFile(setupPath);
    return result;
}

int SetupLauncher::launchInstaller(std::u16string_view langCode, int32_t id) {
    const auto setupPath = SetupPath(id);
    if (!setupPath) return -1;
    const auto commandLine = BuildSetupCommandLine(langCode, TargetFolder(id), LogPath());
    if (!commandLine) {
        // Nothing was started, yet the download goes as after a failed run.
        if (mgr_.platform().links) mgr_.platform().links->RemoveFile(*setupPath);
        return -1;
    }
    const int result = RunAndCleanUp(*setupPath, *commandLine);
    if (result != 0) return result;
    // Failed writes are ignored: the product is installed either way.
    Platform& p = mgr_.platform();
    SetJoinUserExperience(p, id, static_cast<uint32_t>(mgr_.joinUserExperience));
    // The flag is stored under the main product's name with this product's id as its value; a
    // companion's id does not write it.
    if (id == mgr_.productId && mgr_.mainProduct.id > 0) {
        SetStartupFlag(p, mgr_.mainProduct.name, static_cast<uint32_t>(mgr_.productId));
    }
    return 0;
}

int SetupLauncher::launchSoftBoundInstaller(int32_t id) {
    const auto setupPath = SetupPath(id);
    if (!setupPath) return -1;
    return RunAndCleanUp(*setupPath, u"-s");
}

void SetupLauncher::deleteDownloadedSetup(int32_t id) {
    const auto setupPath = SetupPath(id);
    if (setupPath && mgr_.platform().links) mgr_.platform().links->RemoveFile(*setupPath);
}

bool SetupLauncher::runProduct() {
    Platform& p = mgr_.platform();
    const std::u16string sep(1, kPathSeparator);
    std::u16string exe =
        mgr_.installPath + mgr_.productBrand + sep + mgr_.productName + sep + mgr_.productExe;
    if (mgr_.mainProduct.id > 0) {
        std::u16string registered = GetInstallName(p, mgr_.mainProduct.name);
        if (!registered.empty()) exe = std::move(registered);
    }
    // Without a process port the code is 0, which is recorded and counts as a failure, since the
    // shell reports success with values above 32.
    const intptr_t code = p.processes ? p.processes->ShellOpen(u"", exe, u"") : 0;
    UsageRecord& usage = mgr_.usage();
    usage.prodstarttime = Now();
    usage.prodstartcode = static_cast<int32_t>(code);
    return code > 32;
}

bool SetupLauncher::openInstallPage(bool recordOnly) {
    UsageRecord& usage = mgr_.usage();
    // This comes before the recordOnly test, so a missing address is recorded as -1 in either
    // mode, while a page that was merely recorded gets 0 and also returns false.
    if (mgr_.installUrl.empty()) {
        usage.installpageopentime = Now();
        usage.installpageopencode = -1;
        return false;
    }
    intptr_t code = 0;
    if (!recordOnly) {
        Platform& p = mgr_.platform();
        code = p.processes ? p.processes->ShellOpen(u"Open", mgr_.installUrl, u"") : 0;
    }
    usage.installpageopentime = Now();
    usage.installpageopencode = static_cast<int32_t>(code);
    return code > 32;
}

}  // namespace qyx
