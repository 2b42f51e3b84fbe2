// Fakes of the Processes, Trust and Links ports for the installation tests: scripted
// verdicts and exit codes, and a log of what was asked, in order.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/links.h"
#include "platform/processes.h"
#include "platform/trust.h"

namespace qyx {

// Stands in for signature checks, process starts and shortcut handling without touching the
// system. A test fills in the answers first, lets the tested code call the ports, and then reads
// the logs. The logs take in failed requests too, so a test can tell a refused call from one never
// made. The fakes keep no link between each other: a setup file that should both verify and be
// deletable must be entered in FakeTrust and in FakeLinks.
class FakeTrust : public Trust {
  public:
    // Counts itself in and out through the pointer, so openHandles shows at any moment how many
    // verified files are still held. The FakeTrust must outlive the handles it gives out.
    struct Held : HeldFile {
        explicit Held(int* open) : open_(open) { ++*open_; }
        ~Held() override { --*open_; }
        int* open_;
    };
    struct Answer {
        TrustVerdict verdict = TrustVerdict::kTrusted;
        SignerIdentity signer;
    };
    std::map<std::u16string, Answer> files;  // a path not here cannot be opened
    std::vector<std::u16string> asked;
    int openHandles = 0;

    VerifiedFile OpenAndVerify(std::u16string_view path) override {
        // Logged before the lookup, so a path that cannot be opened appears here as well.
        asked.emplace_back(path);
        VerifiedFile v;
        auto it = files.find(std::u16string(path));
        if (it == files.end()) return v;
        // The handle is given for an untrusted file too; only a path missing from the map yields
        // none.
        v.file = std::make_unique<Held>(&openHandles);
        v.verdict = it->second.verdict;
        // An untrusted file gives no signer, whatever the test has scripted for it.
        if (v.verdict == TrustVerdict::kTrusted) v.signer = it->second.signer;
        return v;
    }
};

class FakeProcesses : public Processes {
  public:
    struct ShellRun {
        std::u16string verb, file, parameters;
    };
    std::vector<ShellRun> shellRuns;
    int32_t exitCode = 0;
    // Called after the run is logged and before its result is returned, so a test can look at
    // state that exists only during the run.
    std::function<void()> whileRunning;  // called inside the runs

    std::vector<std::u16string> hiddenRuns;
    // Empty scripts a run that gives no exit code.
    std::optional<uint32_t> hiddenResult = 0u;
    std::vector<uint32_t> hiddenTimeouts;

    std::vector<ShellRun> opened;
    intptr_t openResult = 42;

    uint32_t errorMode = 0;
    std::vector<uint32_t> errorModesSet;

    std::optional<uint32_t> RunHidden(std::u16string_view commandLine, uint32_t timeoutMs,
                                      const std::atomic<bool>* stop) override {
        {
            // The lock covers only the two logs and ends with this block, so the hook and the
            // simulated wait run without it.
            std::lock_guard<std::mutex> lock(hiddenMutex);
            hiddenRuns.emplace_back(commandLine);
            hiddenTimeouts.push_back(timeoutMs);
        }
        if (whileRunning) whileRunning();
        if (hiddenHangs) {
            // A child that never ends by itself: only the time-out or the stop ends it.
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // Polls every 5 ms, so a stop is noticed soon; stop may be null, and then only the
            // time-out ends the wait.
            while (std::chrono::steady_clock::now() < end && !(stop && stop->load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A hanging run gives 0xFFFFFFFF and ignores hiddenResult.
            return static_cast<uint32_t>(-1);
        }
        return hiddenResult;
    }
    bool hiddenHangs = false;
    std::mutex hiddenMutex;  // the runs are recorded on a worker thread
    int32_t ShellExecuteAndWait(std::u16string_view verb, std::u16string_view file,
                                std::u16string_view parameters, const std::atomic<bool>*) override {
        shellRuns.push_back(
            {std::u16string(verb), std::u16string(file), std::u16string(parameters)});
        if (whileRunning) whileRunning();
        return exitCode;
    }
    intptr_t ShellOpen(std::u16string_view verb, std::u16string_view file,
                       std::u16string_view parameters) override {
        opened.push_back({std::u16string(verb), std::u16string(file), std::u16string(parameters)});
        return openResult;
    }
    // Returns the mode it replaces, which lets the caller restore it with a second call; both
    // calls are logged.
    uint32_t SetErrorMode(uint32_t mode) override {
        errorModesSet.push_back(mode);
        const uint32_t previous = errorMode;
        errorMode = mode;
        return previous;
    }
};

class FakeLinks : public Links {
  public:
    std::optional<std::u16string> desktop = u"C:\\Users\\me\\Desktop";
    bool comReady = true;
    std::set<std::u16string> files;  // files that exist
    struct Link {
        std::u16string target, folder;
    };
    std::map<std::u16string, Link> links;
    std::vector<std::u16string> removed;  // RemoveFile calls
    std::vector<std::u16string> shellDeleted;

    std::optional<std::u16string> DesktopFolder() override { return desktop; }
    ShortcutResult CreateShortcut(std::u16string_view linkPath, std::u16string_view target,
                                  std::u16string_view workingFolder) override {
        ShortcutResult r;
        r.comReady = comReady;
        // Without COM or a link path nothing is stored, and saved is not set.
        if (!comReady || linkPath.empty()) return r;
        links[std::u16string(linkPath)] = {std::u16string(target), std::u16string(workingFolder)};
        r.saved = true;
        return r;
    }
    // Looks only among the shortcuts, so a path entered in files is not deleted this way.
    bool ShellDelete(std::u16string_view path) override {
        shellDeleted.emplace_back(path);
        return links.erase(std::u16string(path)) > 0;
    }
    bool RemoveFile(std::u16string_view path) override {
        removed.emplace_back(path);
        // The second erase runs only if the path was not in files; a path in neither gives false
        // but is still logged.
        return files.erase(std::u16string(path)) > 0 || links.erase(std::u16string(path)) > 0;
    }
};

}  // namespace qyx
