// Product download tasks: one record per task keyed by product id. DownTaskMgr owns the
// downloader manager, receives its callbacks on the engine's threads and keeps the
// states, byte counts and usage-record figures that the window's threads poll. It posts
// nothing itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "download/job_list.h"

namespace qyx {

struct Platform;
struct UsageRecord;

struct ProductTask {
    int32_t id = 0;  // task id = product id
    std::u16string url;
    std::u16string folder;
    std::u16string md5;  // empty: no check
    std::u16string version;
    bool isMainProduct = false;
    std::u16string fileName;  // reported by the engine; empty until then
    int64_t totalSize = 0;
    int64_t downloaded = 0;
    int32_t state = 0;  // 0 created, 1 running, 2 finished, -1 failed
    int32_t resultCode = 0;
};

// Task states.
constexpr int32_t kTaskCreated = 0;
constexpr int32_t kTaskRunning = 1;
constexpr int32_t kTaskFinished = 2;
constexpr int32_t kTaskFailed = -1;

class DownTaskMgr : public ns_JUP::IDownloaderManagerCallBack {
  public:
    // "%d.%d.%d.%d" of a file's version; false when it has none.
    using FileVersionReader = std::function<bool(std::u16string_view path, std::u16string& out)>;

    DownTaskMgr(Platform& platform, UsageRecord& usage);
    // For tests: a given manager (null makes a DownloaderManager) and version reader.
    DownTaskMgr(std::unique_ptr<ns_JUP::IDownloaderManager> manager, Platform& platform,
                UsageRecord& usage, FileVersionReader fileVersion = {});
    ~DownTaskMgr();
    DownTaskMgr(const DownTaskMgr&) = delete;
    DownTaskMgr& operator=(const DownTaskMgr&) = delete;

    // Stores the record as a fresh one (state 0) and starts its download.
    void AddTask(const ProductTask& task);
    // Stops and deletes the task's download; -1 does so for every task. Records stay.
    void StopTask(int32_t id);
    void GetTotals(int64_t& downloaded, int64_t& total) const;
    std::u16string GetTaskFileName(int32_t id) const;
    bool GetTaskState(int32_t id, int32_t& state, int32_t& resultCode) const;
    // A copy of the whole record.
    std::optional<ProductTask> GetTask(int32_t id) const;

    ns_JUP::IDownloaderManager& manager() { return *manager_; }

    void OnTaskFileName(int32_t taskId, const char16_t* fileName) override;
    void OnTaskFileSize(int32_t taskId, int64_t size) override;
    void OnTaskProgress(int32_t taskId, int64_t downloaded, int64_t total,
                        int32_t bytesPerSecond) override;
    void OnTaskFinished(int32_t taskId) override;
    void OnTaskError(int32_t taskId, int32_t resultCode) override;
    void OnTaskSegment(int32_t taskId, int32_t segment, int32_t kind, int64_t value) override;
    void OnTaskStarted(int32_t taskId) override;

  private:
    Platform& platform_;
    UsageRecord& usage_;
    FileVersionReader fileVersion_;
    mutable std::mutex lock_;  // guards taskMap_ and the usage fields written here
    std::map<int32_t, ProductTask> taskMap_;
    std::unique_ptr<ns_JUP::IDownloaderManager> manager_;
};

}  // namespace qyx
