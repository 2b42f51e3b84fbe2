// The downloader manager: a locked list of download jobs addressed by task id, and the
// translation of each job's DownloadEvent records into one callback, one call on a
// reference-counted callback object, or one posted window message.
#include "download/job_list.h"

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "download/download_event.h"
#include "download/download_job.h"
#include "download/sync.h"

namespace ns_JUP {

namespace {

// Copies up to 511 units and a terminator.
void CopyText(char16_t (&dest)[512], const std::u16string& text) {
    // The last of the 512 units is kept for the terminator, so a text of 600 units is cut to 511.
    const size_t n = std::min<size_t>(text.size(), 511);
    std::copy_n(text.data(), n, dest);
    dest[n] = 0;
}

// Values that the events carry as their low 32 bits.
int64_t Widen(intptr_t value) {
    // Going through uint32_t drops any sign extension: a value of -1 comes out as 4294967295, and
    // lengths above 2 GB stay positive.
    return static_cast<int64_t>(static_cast<uint32_t>(static_cast<uintptr_t>(value)));
}

// Clears the idle flag for the life of a stop, restart or removal.
class BusyScope {
  public:
    // Created before the list lock is taken, so QueryTask can turn callers away at once instead of
    // letting them wait behind a running Stop().
    explicit BusyScope(std::atomic<int>& idle) : idle_(idle) { idle_.store(0); }
    ~BusyScope() { idle_.store(1); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::atomic<int>& idle_;
};

}  // namespace

// The type decides whether the value is a pointer or a plain number; only the three types tested
// here own memory, and the text needs the array form of delete. Whoever receives an event through
// a posted window message has to call this once when done with it.
void FreeDownloadEvent(qyx::DownloadEvent* event) {
    if (!event) return;
    if (event->value != 0) {
        if (event->type == qyx::EventFileName) {
            delete[] reinterpret_cast<char16_t*>(event->value);
        } else if (event->type == qyx::EventProgress) {
            delete reinterpret_cast<qyx::ProgressRecord*>(event->value);
        } else if (event->type == qyx::EventFileSize) {
            delete reinterpret_cast<qyx::SizeRecord*>(event->value);
        }
    }
    delete event;
}

// Defined here because the header only declares CDownloadManager, and destroying the unique_ptr
// needs the complete type.
TaskNode::TaskNode() = default;
TaskNode::~TaskNode() = default;

CTaskManager::CTaskManager() = default;
CTaskManager::~CTaskManager() = default;

DownloaderManager::DownloaderManager(qyx::Platform& platform,
                                     qyx::TransferCountTable& transferCounts,
                                     TempFolderSource tempFolder, WindowPoster poster)
    : platform_(platform),
      transferCounts_(transferCounts),
      taskManager_(std::make_unique<CTaskManager>()),
      tempFolder_(std::move(tempFolder)),
      poster_(std::move(poster)) {
    // AddTask hands this pointer to each job, which is how the jobs' events arrive in Notify.
    taskManager_->observer = this;
}

DownloaderManager::~DownloaderManager() {
    // The shared object goes first, so events raised while the jobs are being stopped no longer
    // reach it. A plain callback or a window stays set and must still be valid at this point.
    ReleaseCallBackObject();
    bool any = false;
    {
        // The lock is held only for the test, because RemoveAllTasks takes the same non-recursive
        // mutex itself.
        std::lock_guard<std::mutex> guard(taskManager_->lock);
        any = !taskManager_->tasks.empty();
    }
    if (any) RemoveAllTasks();
    taskManager_.reset();
}

// The entry keeps its job, address, folder and name, which is what RestartTask needs to start it
// again.
int32_t DownloaderManager::PauseTask(int32_t taskId) {
    CTaskManager& tm = *taskManager_;
    BusyScope busy(tm.idle);
    std::lock_guard<std::mutex> guard(tm.lock);
    for (TaskNode& node : tm.tasks) {
        if (node.taskId == taskId) {
            node.job->SetActive(false);
            node.job->Stop();
            break;
        }
    }
    return 1;
}

int32_t DownloaderManager::RestartTask(int32_t taskId) {
    CTaskManager& tm = *taskManager_;
    BusyScope busy(tm.idle);
    std::lock_guard<std::mutex> guard(tm.lock);
    for (TaskNode& node : tm.tasks) {
        if (node.taskId != taskId) continue;
        node.job->SetActive(true);
        // The sign of the result decides: zero returns success without another Start, a negative
        // value returns failure, and only a positive one starts the job again with the texts
        // stored in the entry.
        const int made = node.job->RecreateStopEvent();
        if (made == 0) return 1;
        if (made < 0) return 0;
        return node.job->Start(node.fileName, node.url, node.folder, node.taskId, false) ? 1 : 0;
    }
    return 0;
}

int32_t DownloaderManager::AddTask(std::u16string_view url, std::u16string_view folder,
                                   std::u16string_view fileName, int32_t taskId,
                                   std::u16string_view minVersion, std::u16string_view md5,
                                   int32_t restart) {
    if (!taskManager_ || url.empty()) return -1;
    // Longer texts would be cut by the job's fixed limits into a different address or path.
    if (url.size() > kMaxUrl || folder.size() > kMaxFolder || fileName.size() > kMaxFileName) {
        return -1;
    }
    // An id occurs once in the list, so an older task with this id is stopped and dropped first,
    // even if the steps below then fail. The call has to stay ahead of the lock below, since
    // RemoveTask locks the same mutex.
    RemoveTask(taskId);

    // The folder is settled before the entry exists, so a missing temporary folder
    // leaves no entry behind.
    std::u16string where(folder);
    if (where.empty()) {
        if (tempFolder_) where = tempFolder_();
        if (where.empty() || where.size() > kMaxFolder) return -1;
    }

    CTaskManager& tm = *taskManager_;
    std::lock_guard<std::mutex> guard(tm.lock);
    auto job = std::make_unique<qyx::CDownloadManager>(platform_, transferCounts_);
    job->SetObserver(tm.observer);
    job->SetVerify(true);
    job->SetExpectedDigest(qyx::AsciiUpper(md5));
    job->SetTaskId(taskId);
    job->SetMinimumVersion(std::u16string(minVersion));
    // The plain pointer is taken before ownership moves into the entry; it stays valid until the
    // entry's job is reset.
    qyx::CDownloadManager* raw = job.get();

    TaskNode& node = tm.tasks.emplace_back();
    node.job = std::move(job);
    node.taskId = taskId;
    node.url = std::u16string(url);
    node.folder = std::move(where);
    node.fileName = std::u16string(fileName);
    tm.current = raw;
    // The new entry is the last one, so its 1-based position equals the list size.
    tm.position = tm.tasks.size();

    // When Start fails, the caller gets -1 but the entry stays in the list, where the id can still
    // be restarted or removed.
    const bool started = raw->Start(node.fileName, node.url, node.folder, taskId, restart != 0);
    return started ? taskId : -1;
}

// The caller must hold the list lock and pass an iterator to an existing entry. Afterwards the
// current task is the one that followed the removed entry, or the new last one, whichever task was
// current before. With A, B, C, removing B (index 2) makes C current at position 2; removing C
// (index 3) makes B current at position 2.
void DownloaderManager::RemoveLocked(std::list<TaskNode>::iterator it) {
    CTaskManager& tm = *taskManager_;
    // Counted before the erase, which invalidates the iterator.
    const size_t index = static_cast<size_t>(std::distance(tm.tasks.begin(), it)) + 1;
    it->job->SetActive(false);
    it->job->Stop();
    it->job.reset();
    auto next = tm.tasks.erase(it);
    if (tm.tasks.empty()) {
        tm.current = nullptr;
        tm.position = 0;
    } else if (next != tm.tasks.end()) {
        tm.current = next->job.get();
        tm.position = index;
    } else {
        tm.current = tm.tasks.back().job.get();
        tm.position = index - 1;
    }
}

int32_t DownloaderManager::RemoveTask(int32_t taskId) {
    CTaskManager& tm = *taskManager_;
    BusyScope busy(tm.idle);
    std::lock_guard<std::mutex> guard(tm.lock);
    auto it = std::find_if(tm.tasks.begin(), tm.tasks.end(),
                           [taskId](const TaskNode& node) { return node.taskId == taskId; });
    // An unknown id changes nothing, which lets AddTask call this without checking first.
    if (it != tm.tasks.end()) RemoveLocked(it);
    return 1;
}

int32_t DownloaderManager::CancelTask(int32_t taskId) {
    return RemoveTask(taskId);
}

int32_t DownloaderManager::RemoveAllTasks() {
    CTaskManager& tm = *taskManager_;
    BusyScope busy(tm.idle);
    std::lock_guard<std::mutex> guard(tm.lock);
    // Position is 0 exactly when the list is empty, so this is the empty test; the return value 0
    // means there was nothing to remove.
    if (tm.position == 0) return 0;
    for (TaskNode& node : tm.tasks) {
        node.job->SetActive(false);
        node.job->Stop();
        // Entries without a job exist only until the clear() below, and the lock keeps other
        // methods from seeing them.
        node.job.reset();
    }
    tm.tasks.clear();
    tm.current = nullptr;
    tm.position = 0;
    return 1;
}

// Paused and ended tasks count too, as an entry leaves the list only through removal.
int32_t DownloaderManager::GetTaskCount() {
    std::lock_guard<std::mutex> guard(taskManager_->lock);
    return static_cast<int32_t>(taskManager_->tasks.size());
}

int32_t DownloaderManager::QueryTask(int32_t taskId, TaskInfo* info) {
    CTaskManager& tm = *taskManager_;
    // The flag is read before locking so that a polling caller gets 0 instead of blocking. A stop
    // that begins right after this test can still make the call wait for the lock.
    if (!info || tm.idle.load() == 0) return 0;
    std::lock_guard<std::mutex> guard(tm.lock);
    auto it = std::find_if(tm.tasks.begin(), tm.tasks.end(),
                           [taskId](const TaskNode& node) { return node.taskId == taskId; });
    if (it == tm.tasks.end()) return 0;
    qyx::CDownloadManager& job = *it->job;

    // Unsigned subtraction survives a wrap of the 32-bit tick: a start at 4294967000 and a present
    // tick of 704 give 1000 ms.
    const uint32_t elapsedMs = qyx::Tick() - job.GetStartTick();
    const int64_t total = job.GetTotalSize();
    int64_t downloaded = 0;
    int64_t session = 0;
    if (total > 0) {
        downloaded = job.GetDownloadedBytes();
        session = job.GetSessionBytes();
    }
    // This still returns 1, but only the two sizes and the id are written; speed and texts keep
    // what the caller had in the record.
    if (total <= 0 || downloaded < 0) {
        info->total = -1;
        info->downloaded = -1;
        info->taskId = taskId;
        return 1;
    }
    info->total = total;
    info->downloaded = downloaded;
    const uint32_t seconds = elapsedMs / 1000;
    // Whole seconds are used: 3,000,000 session bytes in 2,500 ms give 3,000,000 / 2 = 1,500,000.
    // During the first second the speed is 0, which also avoids dividing by zero.
    info->speed = seconds == 0 ? 0 : static_cast<int32_t>(session / seconds);
    CopyText(info->url, it->url);
    CopyText(info->folder, it->folder);
    CopyText(info->fileName, it->fileName);
    info->taskId = taskId;
    return 1;
}

int32_t DownloaderManager::SetCallBackObject(SharedCallBack* object) {
    std::lock_guard<std::mutex> guard(targetLock_);
    // AddRef comes before Release, so setting the object that is already set cannot drop its last
    // reference. Passing null clears every target, and later events are then freed undelivered.
    if (object) object->AddRef();
    if (callBackObject_) callBackObject_->Release();
    callBackObject_ = object;
    callBack_ = nullptr;
    window_ = nullptr;
    message_ = 0;
    return 1;
}

// Notify uses the window only together with a nonzero message; with message 0 there is no target
// at all.
int32_t DownloaderManager::SetNotifyWindow(void* window, uint32_t message) {
    std::lock_guard<std::mutex> guard(targetLock_);
    if (callBackObject_) callBackObject_->Release();
    callBackObject_ = nullptr;
    callBack_ = nullptr;
    window_ = window;
    message_ = message;
    return 1;
}

int32_t DownloaderManager::SetCallBack(IDownloaderManagerCallBack* callBack) {
    std::lock_guard<std::mutex> guard(targetLock_);
    if (callBackObject_) callBackObject_->Release();
    callBackObject_ = nullptr;
    window_ = nullptr;
    message_ = 0;
    // Only the pointer is stored, with no reference taken, so the caller has to keep the object
    // alive until another target is set or the manager is gone.
    callBack_ = callBack;
    return 1;
}

// Unlike the setters, this leaves a plain callback or a window in place.
int32_t DownloaderManager::ReleaseCallBackObject() {
    std::lock_guard<std::mutex> guard(targetLock_);
    if (callBackObject_) callBackObject_->Release();
    callBackObject_ = nullptr;
    return 1;
}

int32_t DownloaderManager::GetCurrentTempFilePath(std::u16string& path) {
    std::lock_guard<std::mutex> guard(taskManager_->lock);
    // The current task is the last one added or, after a removal, the neighbour chosen by
    // RemoveLocked. Without one, the caller's text is left untouched.
    if (!taskManager_->current) return 0;
    path = taskManager_->current->GetTempFilePath();
    return 1;
}

// Takes ownership of the event: it is passed to the window, or freed here after the direct call,
// also when no target is set. The second parameter travels only with window messages, as their
// wParam.
void DownloaderManager::Notify(qyx::DownloadEvent* event, intptr_t param) {
    if (!event) return;
    // The lock stays held during direct calls, so another thread cannot replace or release the
    // target while it is in use. A callback must therefore not call the methods that set or
    // release a target, because the mutex is not recursive and the thread would block itself.
    std::unique_lock<std::mutex> guard(targetLock_);
    if (window_ && message_ != 0) {
        void* window = window_;
        const uint32_t message = message_;
        // Window and message were copied under the lock, so the poster can run without it.
        guard.unlock();
        // The window owns a posted record; one that could not be posted is ours.
        if (!poster_ || !poster_(window, message, static_cast<uintptr_t>(param),
                                 reinterpret_cast<intptr_t>(event))) {
            FreeDownloadEvent(event);
        }
        return;
    }
    const int32_t id = event->taskId;
    if (callBack_) {
        switch (event->type) {
            case qyx::EventFileName:
                // The text is deleted with the event at the end of this method, so the receiver
                // must copy what it wants to keep. A value of 0 arrives as a null pointer.
                callBack_->OnTaskFileName(id, reinterpret_cast<const char16_t*>(event->value));
                break;
            case qyx::EventFileSize:
                // An event without a record is skipped here but still freed below.
                if (auto* rec = reinterpret_cast<const qyx::SizeRecord*>(event->value))
                    callBack_->OnTaskFileSize(id, rec->size);
                break;
            case qyx::EventProgress:
                if (auto* rec = reinterpret_cast<const qyx::ProgressRecord*>(event->value)) {
                    callBack_->OnTaskProgress(id, rec->downloaded, rec->total,
                                              static_cast<int32_t>(rec->bytesPerSecond));
                }
                break;
            case qyx::EventFinished:
                // The value is a plain number for this type: 0 means success, anything else is the
                // result code passed to OnTaskError.
                if (event->value == 0) {
                    callBack_->OnTaskFinished(id);
                } else {
                    callBack_->OnTaskError(id, static_cast<int32_t>(event->value));
                }
                break;
            case qyx::EventSegmentLength:
            case qyx::EventSegmentDone:
            case qyx::EventSegmentBuffered:
                // The subtraction yields kinds 0, 1 and 2 only while the three segment types keep
                // consecutive values in this order.
                callBack_->OnTaskSegment(id, event->segment, event->type - qyx::EventSegmentLength,
                                         Widen(event->value));
                break;
            case qyx::EventStarted:
                callBack_->OnTaskStarted(id);
                break;
            default:
                break;
        }
    } else if (callBackObject_) {
        switch (event->type) {
            case qyx::EventFileName:
                callBackObject_->OnFileName(id, reinterpret_cast<const char16_t*>(event->value));
                break;
            case qyx::EventFileSize:
                // The object's interface takes 32 bits: the low ones of the size.
                if (auto* rec = reinterpret_cast<const qyx::SizeRecord*>(event->value))
                    callBackObject_->OnFileSize(id, static_cast<uint32_t>(rec->size));
                break;
            case qyx::EventProgress:
                if (auto* rec = reinterpret_cast<const qyx::ProgressRecord*>(event->value)) {
                    callBackObject_->OnProgress(id, rec->downloaded, rec->total,
                                                rec->bytesPerSecond);
                }
                break;
            case qyx::EventFinished:
                if (event->value == 0) {
                    callBackObject_->OnFinished(id);
                } else {
                    callBackObject_->OnFailed(id, static_cast<int32_t>(event->value));
                }
                break;
            case qyx::EventStarted:
                callBackObject_->OnStarted(id);
                break;
            default:  // segment events are not passed on
                break;
        }
    }
    // Delivery is over, so freeing the record does not need to hold up threads that want to change
    // the target.
    guard.unlock();
    FreeDownloadEvent(event);
}

}  // namespace ns_JUP
