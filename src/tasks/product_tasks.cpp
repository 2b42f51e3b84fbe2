// Product download tasks: the records the window polls, fed by the downloader manager's
// callbacks. The map lock is never held while calling into the manager, because stopping
// a job waits for its threads and those threads report here.
#include "tasks/product_tasks.h"

#include <utility>
#include <vector>

#include "config/machine_facts.h"
#include "config/usage_record.h"
#include "platform/platform.h"

namespace qyx {

namespace {
constexpr int32_t kStartFailedCode = 5;
}  // namespace

DownTaskMgr::DownTaskMgr(Platform& platform, UsageRecord& usage)
    : DownTaskMgr(nullptr, platform, usage) {}

DownTaskMgr::DownTaskMgr(std::unique_ptr<ns_JUP::IDownloaderManager> manager, Platform& platform,
                         UsageRecord& usage, FileVersionReader fileVersion)
    : platform_(platform), usage_(usage), fileVersion_(std::move(fileVersion)) {
    if (!fileVersion_) {
        fileVersion_ = [this](std::u16string_view path, std::u16string& out) {
            return GetFileVersionText(platform_, path, out);
        };
    }
    if (manager) {
        manager_ = std::move(manager);
    } else {
        manager_ = std::make_unique<ns_JUP::DownloaderManager>(
            platform_, usage_.transferCounts, [this] { return GetTempFolder(platform_); });
    }
    manager_->SetCallBack(this);
}

DownTaskMgr::~DownTaskMgr() {
    // Stops every job while the map still exists for their last callbacks.
    manager_.reset();
}

void DownTaskMgr::AddTask(const ProductTask& task) {
    // The old job goes first, so none of its late events lands on the fresh record.
    manager_->RemoveTask(task.id);
    ProductTask fresh = task;
    fresh.fileName.clear();
    fresh.totalSize = 0;
    fresh.downloaded = 0;
    fresh.state = kTaskCreated;
    fresh.resultCode = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        taskMap_[task.id] = fresh;
    }
    if (manager_->AddTask(fresh.url, fresh.folder, u"", fresh.id, fresh.version, fresh.md5, 0) <
        0) {
        // A job that did not start posts nothing: without this the record would stay
        // "created" and the window would wait for it forever. Code 5 lets the window's
        // retry fall back to the descriptor's address.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = taskMap_.find(task.id);
        if (it != taskMap_.end() && it->second.state == kTaskCreated) {
            it->second.state = kTaskFailed;
            it->second.resultCode = kStartFailedCode;
        }
    }
}

void DownTaskMgr::StopTask(int32_t id) {
    if (id != -1) {
        manager_->RemoveTask(id);
        return;
    }
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& entry : taskMap_) ids.push_back(entry.first);
    }
    for (int32_t each : ids) manager_->RemoveTask(each);
}

void DownTaskMgr::GetTotals(int64_t& downloaded, int64_t& total) const {
    std::lock_guard<std::mutex> guard(lock_);
    downloaded = 0;
    total = 0;
    for (const auto& entry : taskMap_) {
        downloaded += entry.second.downloaded;
        total += entry.second.totalSize;
    }
}

std::u16string DownTaskMgr::GetTaskFileName(int32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(id);
    return it == taskMap_.end() ? std::u16string() : it->second.fileName;
}

bool DownTaskMgr::GetTaskState(int32_t id, int32_t& state, int32_t& resultCode) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(id);
    if (it == taskMap_.end()) return false;
    state = it->second.state;
    resultCode = it->second.resultCode;
    return true;
}

std::optional<ProductTask> DownTaskMgr::GetTask(int32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(id);
    if (it == taskMap_.end()) return std::nullopt;
    return it->second;
}

void DownTaskMgr::OnTaskFileName(int32_t taskId, const char16_t* fileName) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(taskId);
    if (it == taskMap_.end()) return;
    it->second.fileName = fileName ? fileName : u"";
}

void DownTaskMgr::OnTaskFileSize(int32_t taskId, int64_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(taskId);
    if (it == taskMap_.end()) return;
    it->second.totalSize = size;
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(size & 0xFFFFFFFF));
    if (it->second.isMainProduct) {
        usage_.mainprodpackagesize = low;
    } else {
        usage_.packagesize = low;
    }
}

void DownTaskMgr::OnTaskProgress(int32_t taskId, int64_t downloaded, int64_t total,
                                 int32_t bytesPerSecond) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(taskId);
    if (it == taskMap_.end()) return;
    it->second.downloaded = downloaded;
    // A resumed download may report before (or without) a probe that tells the size;
    // without one the progress bar could not count the bytes already on disk.
    if (it->second.totalSize <= 0 && total > 0) it->second.totalSize = total;
    usage_.downspeed = bytesPerSecond;
}

void DownTaskMgr::OnTaskFinished(int32_t taskId) {
    std::u16string path;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = taskMap_.find(taskId);
        if (it == taskMap_.end()) return;
        ProductTask& task = it->second;
        task.state = kTaskFinished;
        task.downloaded = task.totalSize;
        if (task.isMainProduct || task.fileName.empty()) return;
        path = task.folder;
        if (!path.empty() && path.back() != u'\\' && path.back() != u'/') {
            path += kPathSeparator;
        }
        path += task.fileName;
    }
    // Reading the version touches the disk: keep the map free meanwhile.
    std::u16string version;
    if (!fileVersion_(path, version) || version.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    usage_.prodcutver = version;
}

void DownTaskMgr::OnTaskError(int32_t taskId, int32_t resultCode) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(taskId);
    if (it == taskMap_.end()) return;
    it->second.state = kTaskFailed;
    it->second.resultCode = resultCode;
}

void DownTaskMgr::OnTaskSegment(int32_t /*taskId*/, int32_t /*segment*/, int32_t /*kind*/,
                                int64_t /*value*/) {}

void DownTaskMgr::OnTaskStarted(int32_t taskId) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = taskMap_.find(taskId);
    if (it == taskMap_.end()) return;
    it->second.state = kTaskRunning;
}

}  // namespace qyx
