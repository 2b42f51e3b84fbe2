// The downloader manager: the boundary between product logic and the download engine.
// Product code sees IDownloaderManager and receives events through
// IDownloaderManagerCallBack; behind it DownloaderManager keeps a locked list of tasks
// (CTaskManager), each owning one download job, and turns the job's DownloadEvent
// records (posted through IObserver) into callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "download/download_event.h"  // IObserver

namespace qyx {
class CDownloadManager;    // download/download_job.h
class TransferCountTable;  // config/usage_record.h
struct Platform;           // platform/platform.h
}  // namespace qyx

namespace ns_JUP {

// Filled by QueryTask. Texts are zero-terminated and cut to 511 units.
struct TaskInfo {
    int32_t taskId = 0;
    int64_t total = 0;       // -1 when unknown
    int64_t downloaded = 0;  // -1 when the total is unknown
    int32_t speed = 0;       // bytes per second over the current attempt
    char16_t url[512] = {};
    char16_t folder[512] = {};
    char16_t fileName[512] = {};
};

// Direct-call delivery of events. Runs on the engine's threads: implementations lock.
class IDownloaderManagerCallBack {
  public:
    virtual void OnTaskFileName(int32_t taskId, const char16_t* fileName) = 0;
    virtual void OnTaskFileSize(int32_t taskId, int64_t size) = 0;
    virtual void OnTaskProgress(int32_t taskId, int64_t downloaded, int64_t total,
                                int32_t bytesPerSecond) = 0;
    virtual void OnTaskFinished(int32_t taskId) = 0;
    virtual void OnTaskError(int32_t taskId, int32_t resultCode) = 0;
    // kind: 0 segment length, 1 segment done, 2 segment buffered.
    virtual void OnTaskSegment(int32_t taskId, int32_t segment, int32_t kind, int64_t value) = 0;
    virtual void OnTaskStarted(int32_t taskId) = 0;

  protected:
    ~IDownloaderManagerCallBack() = default;
};

// A reference-counted callback object (COM style). Segment events are not passed on.
class SharedCallBack {
  public:
    virtual int32_t QueryInterface(const void* iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual void OnFileName(int32_t taskId, const char16_t* fileName) = 0;
    virtual void OnFileSize(int32_t taskId, uint32_t size) = 0;
    virtual void OnProgress(int32_t taskId, int64_t downloaded, int64_t total,
                            uint32_t bytesPerSecond) = 0;
    virtual void OnFinished(int32_t taskId) = 0;
    virtual void OnFailed(int32_t taskId, int32_t resultCode) = 0;
    virtual void OnStarted(int32_t taskId) = 0;

  protected:
    ~SharedCallBack() = default;
};

class IDownloaderManager {
  public:
    virtual ~IDownloaderManager() = default;
    // Stops the task's job and keeps the task. 1, also for an unknown id.
    virtual int32_t PauseTask(int32_t taskId) = 0;
    // Runs a paused or ended task again, resuming its temporary file. 1 when running.
    virtual int32_t RestartTask(int32_t taskId) = 0;
    // An empty folder means the system temporary folder; an empty file name lets the
    // server's name decide. Returns the task id when the job started, else -1.
    virtual int32_t AddTask(std::u16string_view url, std::u16string_view folder,
                            std::u16string_view fileName, int32_t taskId,
                            std::u16string_view minVersion, std::u16string_view md5,
                            int32_t restart) = 0;
    // Stops and deletes the task. 1, also for an unknown id.
    virtual int32_t RemoveTask(int32_t taskId) = 0;
    // 1 and the record; 0 for an unknown id or while a stop or removal is running.
    virtual int32_t QueryTask(int32_t taskId, TaskInfo* info) = 0;
    virtual int32_t CancelTask(int32_t taskId) = 0;
    virtual int32_t SetCallBackObject(SharedCallBack* object) = 0;
    virtual int32_t SetNotifyWindow(void* window, uint32_t message) = 0;
    virtual int32_t SetCallBack(IDownloaderManagerCallBack* callBack) = 0;
    virtual int32_t ReleaseCallBackObject() = 0;
    virtual int32_t GetCurrentTempFilePath(std::u16string& path) = 0;
};

// One entry of the task list.
struct TaskNode {
    std::unique_ptr<qyx::CDownloadManager> job;
    std::u16string url;
    std::u16string folder;
    std::u16string fileName;
    int32_t taskId = 0;

    TaskNode();
    ~TaskNode();
};

// The locked task list of the manager, in the order the tasks were added.
class CTaskManager {
  public:
    CTaskManager();
    virtual ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    std::mutex lock;
    std::list<TaskNode> tasks;
    qyx::CDownloadManager* current = nullptr;  // not owned
    size_t position = 0;                       // 1-based; 0 when empty
    std::atomic<int> idle{1};                  // 0 while a stop, restart or removal runs
    IObserver* observer = nullptr;
};

// Posts an event record to a window; returns false when it could not be posted (the
// record is then freed by the manager). Windows builds pass a PostMessageW wrapper.
using WindowPoster =
    std::function<bool(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)>;
// Returns the system temporary folder, or an empty text when it cannot be had.
using TempFolderSource = std::function<std::u16string()>;

class DownloaderManager : public IDownloaderManager, public IObserver {
  public:
    // Jobs reach files and connections through `platform` and count their transfers in
    // `transferCounts`. Without a temporary-folder source, AddTask without a folder fails.
    DownloaderManager(qyx::Platform& platform, qyx::TransferCountTable& transferCounts,
                      TempFolderSource tempFolder = {}, WindowPoster poster = {});
    ~DownloaderManager() override;
    DownloaderManager(const DownloaderManager&) = delete;
    DownloaderManager& operator=(const DownloaderManager&) = delete;

    int32_t PauseTask(int32_t taskId) override;
    int32_t RestartTask(int32_t taskId) override;
    int32_t AddTask(std::u16string_view url, std::u16string_view folder,
                    std::u16string_view fileName, int32_t taskId, std::u16string_view minVersion,
                    std::u16string_view md5, int32_t restart) override;
    int32_t RemoveTask(int32_t taskId) override;
    int32_t QueryTask(int32_t taskId, TaskInfo* info) override;
    int32_t CancelTask(int32_t taskId) override;
    int32_t SetCallBackObject(SharedCallBack* object) override;
    int32_t SetNotifyWindow(void* window, uint32_t message) override;
    int32_t SetCallBack(IDownloaderManagerCallBack* callBack) override;
    int32_t ReleaseCallBackObject() override;
    int32_t GetCurrentTempFilePath(std::u16string& path) override;
    virtual int32_t GetTaskCount();
    virtual int32_t RemoveAllTasks();

    void Notify(qyx::DownloadEvent* event, intptr_t param) override;

    // Longest texts AddTask accepts (longer ones are refused with -1).
    static constexpr size_t kMaxUrl = 2047;
    static constexpr size_t kMaxFolder = 2047;
    static constexpr size_t kMaxFileName = 1023;

  private:
    void RemoveLocked(std::list<TaskNode>::iterator it);

    qyx::Platform& platform_;
    qyx::TransferCountTable& transferCounts_;
    std::unique_ptr<CTaskManager> taskManager_;
    TempFolderSource tempFolder_;
    WindowPoster poster_;

    // Delivery target: at most one of the three is set.
    std::mutex targetLock_;
    IDownloaderManagerCallBack* callBack_ = nullptr;
    SharedCallBack* callBackObject_ = nullptr;
    void* window_ = nullptr;
    uint32_t message_ = 0;
};

// Frees an event record and the text or progress record it carries.
void FreeDownloadEvent(qyx::DownloadEvent* event);

}  // namespace ns_JUP
