// Processes fake: scripted exit codes and results, a log of every run and open in
// order, and a hook that runs while a program "runs".
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.h"

namespace qyx {

class FakeProcesses : public Processes {
  public:
    struct ShellRun {
        std::u16string verb, file, parameters;
    };
    std::vector<ShellRun> shellRuns;
    int32_t exitCode = 0;
    std::function<void()> whileRunning;  // called inside the runs

    std::vector<std::u16string> hiddenRuns;
    std::optional<uint32_t> hiddenResult = 0u;
    std::vector<uint32_t> hiddenTimeouts;

    std::vector<ShellRun> opened;
    intptr_t openResult = 42;

    uint32_t errorMode = 0;
    std::vector<uint32_t> errorModesSet;

    std::optional<uint32_t> RunHidden(std::u16string_view commandLine, uint32_t timeoutMs,
                                      const std::atomic<bool>* stop) override {
        {
            std::lock_guard<std::mutex> lock(hiddenMutex);
            hiddenRuns.emplace_back(commandLine);
            hiddenTimeouts.push_back(timeoutMs);
        }
        if (whileRunning) whileRunning();
        if (hiddenHangs) {
            // A child that never ends by itself: only the time-out or the stop ends it.
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (std::chrono::steady_clock::now() < end && !(stop && stop->load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    uint32_t SetErrorMode(uint32_t mode) override {
        errorModesSet.push_back(mode);
        const uint32_t previous = errorMode;
        errorMode = mode;
        return previous;
    }
};

}  // namespace qyx
