// The download job: attempts, preparation, finishing, progress and stopping.
#include "download/download_job.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "base/text.h"
#include "download/download_http.h"
#include "download/file_names.h"
#include "net/address_table.h"
#include "net/http_text.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace qyx {

CDownloadManager::CDownloadManager(Platform& platform, TransferCountTable& transferCounts)
    : platform_(platform),
      transferCounts_(transferCounts),
      stopEvent_(std::make_shared<ManualResetEvent>()),
      startTick_(Tick()),
      lastProgressTick_(Tick()),
      digest_(
          *platform.files,
          [this](int64_t from) { return plan_.WrittenPrefixEnd(from, GetTotalSize()); },
          [this] { return JobStop()->IsSet(); }) {}

FileSystem& CDownloadManager::files() const {
    return *platform_.files;
}

CDownloadManager::~CDownloadManager() {
    Stop();
    ClearAddressTable();
}

std::shared_ptr<ManualResetEvent> CDownloadManager::StopEvent() const {
    std::lock_guard<std::mutex> lock(stopMutex_);
    return stopEvent_;
}

std::shared_ptr<ManualResetEvent> CDownloadManager::JobStop() const {
    if (jobStop_) return jobStop_;
    auto stop = StopEvent();
    if (stop) return stop;
    // Steps driven without a job (tests) after the event was closed: never set.
    static auto never = std::make_shared<ManualResetEvent>();
    return never;
}

int CDownloadManager::RecreateStopEvent() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopEvent_) return 0;
    stopEvent_ = std::make_shared<ManualResetEvent>();
    return 1;
}

void CDownloadManager::Post(int32_t segment, int32_t type, intptr_t value) {
    auto* event = observer_ ? new (std::nothrow) DownloadEvent{segment, taskId_.load(), type, value}
                            : nullptr;
    if (event) {
        observer_->Notify(event, 0);
        return;
    }
    // Not posted: the record it would have carried is still ours.
    if (type == EventProgress) delete reinterpret_cast<ProgressRecord*>(value);
    if (type == EventFileName) delete[] reinterpret_cast<char16_t*>(value);
}

void CDownloadManager::ApplySocketWaits(CDownloadHttp& worker) const {
    if (!socketWaits_) return;
    CCustomizeSocket::Waits waits;
    waits.receiveMs = (*socketWaits_)[0];
    waits.connectSliceMs = (*socketWaits_)[1];
    waits.connectSlices = static_cast<int>((*socketWaits_)[2]);
    worker.SetSocketWaits(waits);
}

void CDownloadManager::SetSocketWaitsForTest(uint32_t receiveMs, uint32_t connectSliceMs,
                                             int connectSlices) {
    socketWaits_ =
        std::array<uint32_t, 3>{receiveMs, connectSliceMs, static_cast<uint32_t>(connectSlices)};
}

bool CDownloadManager::Start(std::u16string_view fileName, std::u16string_view url,
                             std::u16string_view folder, int32_t taskId, bool restart) {
    auto closeStop = [this] {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopEvent_.reset();
    };
    auto stop = StopEvent();
    if (!stop) return false;
    if (folder.empty() || taskId <= 0) {
        closeStop();
        return false;
    }
    if (url.empty()) return false;
    // A job thread that closed its stop event is at its very end; let it go first.
    jobThread_.Join();
    jobStop_.reset();
    folder_ = folder;
    fileName_ = fileName;
    restart_ = restart;
    std::u16string decoded;
    UrlParts parts;
    if (!PercentDecode(url, decoded) || decoded.size() > kMaxAddressUnits ||
        !SplitUrl(decoded, parts)) {
        closeStop();
        return false;
    }
    address_ = decoded;
    scheme_ = parts.scheme;
    if (scheme_ != u"http" && scheme_ != u"https") {
        closeStop();
        return false;
    }
    taskId_ = taskId;
    probe_ = std::make_unique<CDownloadHttp>(platform_, -1, &transferCounts_);
    probe_->Attach(this, taskId, observer_, nullptr, nullptr);
    probe_->SetUrl(address_);
    ApplySocketWaits(*probe_);
    jobStop_ = stop;
    if (!jobThread_.Start([this, stop] { JobThread(stop); })) {
        jobStop_.reset();
        closeStop();
        return false;
    }
    return true;
}

uint32_t CDownloadManager::AttemptPauseMs(int attempt) {
    // 3 rounds after the first attempt, 8 after the second, of 100 ms + 1000 ms.
    return (attempt == 1 ? 3u : 8u) * 1100u;
}

void CDownloadManager::JobThread(std::shared_ptr<ManualResetEvent> stop) {
    // A checkpoint that a stop left flushing ends before this run touches the files.
    checkpointThread_.Join();
    if (IsActive()) Post(-1, EventStarted, 0);
    SetSegmentCount(startSegmentCount_);
    int mismatches = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        int result = Prepare();
        if (result == ResultAlreadyPresent) {
            complete_.store(true);
            if (IsActive()) Post(-1, EventFinished, ResultOk);
            break;
        }
        if (result == ResultOk) {
            result = WaitWorkers();
            if (result == ResultOk) {
                for (const auto& w : workers_)
                    if (!w->Finished()) result = ResultWorkerFailed;
            }
        }
        result = Finish(result);
        if (result == ResultOk) {
            complete_.store(true);
            // The last record gives the run's speed up to its end: never held back.
            if (GetSessionBytes() > 0 && IsActive()) {
                lastProgressTick_.store(Tick() - 1000);
                PostProgress();
            }
        }
        if (result == ResultDigestMismatch || result == ResultOversize) {
            files().Delete(GetDestinationPath());
            DeleteTemporaryFiles();
        } else if (fileChanged_.load() || (result == ResultDiskFull && !RangesUsable())) {
            // Bytes of another version of the file, or a file without a resume table
            // that the disk could not hold: nothing to continue from.
            DeleteTemporaryFiles();
        }
        FreeWorkers();
        if (result == ResultOk || attempt == kAttempts || futile_.load()) {
            if (IsActive()) Post(-1, EventFinished, result);
            break;
        }
        if (result == ResultDigestMismatch && ++mismatches == 2) SetRotateAddresses(false);
        // The whole pause is a wait on the stop event, so a stop ends it at once.
        if (stop->Wait(pauseLength_(attempt))) break;
    }
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopEvent_ == stop) stopEvent_.reset();
}

void CDownloadManager::Stop() {
    auto stop = StopEvent();
    if (stop) stop->Set();
    if (jobStop_) jobStop_->Set();
    // Wake every blocking call at once rather than one worker after the other.
    if (probe_) probe_->SignalStop();
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        for (auto& w : workers_) w->SignalStop();
    }
    WakeJob();
    if (jobThread_.Started() && !jobThread_.WaitEnd(kJobStopWaitMs)) {
        // Every wait of the job and its workers is woken by the stop; it ends promptly.
        jobThread_.Join();
    }
    jobStop_.reset();
    digest_.Stop();
    FreeWorkers();
    probe_.reset();
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopEvent_.reset();
}

void CDownloadManager::WakeJob() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++wakeCount_;
    }
    wake_.notify_all();
}

std::u16string CDownloadManager::GetTempFilePath() const {
    std::lock_guard<std::mutex> lock(pathMutex_);
    return tempPath_;
}

std::u16string CDownloadManager::GetValidatorPath() const {
    std::lock_guard<std::mutex> lock(pathMutex_);
    return destination_.empty() ? std::u16string() : destination_ + u".~P2V";
}

void CDownloadManager::DeleteTemporaryFiles() const {
    files().Delete(GetTempFilePath());
    files().Delete(GetValidatorPath());
}

std::u16string CDownloadManager::GetDestinationPath() const {
    std::lock_guard<std::mutex> lock(pathMutex_);
    return destination_;
}

int64_t CDownloadManager::GetTotalSize() const {
    return probe_ ? probe_->ContentLength() : -1;
}

bool CDownloadManager::RangesUsable() const {
    return probe_ && probe_->RangeFlag() && !rangeIgnored_.load();
}

int64_t CDownloadManager::GetSessionBytes() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return sessionBytes_;
}

int64_t CDownloadManager::GetDownloadedBytes() const {
    if (complete_.load()) return GetTotalSize();
    if (!probe_) return -1;
    if (GetTotalSize() <= 0) return -1;
    // Bytes on disk and those a worker holds in memory, which it writes before it ends.
    int64_t held = 0;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        for (const auto& w : workers_) held += w->Buffered();
    }
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return onDisk_ + held;
}

void CDownloadManager::ProgressThunk(void* context, int index, int64_t done, int64_t written) {
    static_cast<CDownloadManager*>(context)->OnSegmentProgress(index, done, written);
}

void CDownloadManager::OnSegmentProgress(int index, int64_t done, int64_t written) {
    if (!plan_.SetDone(index, done)) return;
    // The table now counts the bytes; the digest looks again.
    if (written > 0) digest_.NoteWritten();
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        sessionBytes_ += written;
        onDisk_ += written;
    }
    if (!IsActive()) return;
    Post(index, EventSegmentDone, static_cast<intptr_t>(static_cast<uint32_t>(done)));
    PostProgress();
}

void CDownloadManager::OnBytesArrived() {
    if (IsActive()) PostProgress();
}

void CDownloadManager::PostProgress(bool onlyIfChanged) {
    if (!probe_) return;
    const int64_t total = GetTotalSize();
    if (total <= 0) return;
    // Bytes on disk and those the workers hold in memory, as they arrive (a worker writes
    // what it holds before it ends); a worker that has not started yet owes its whole
    // segment, not nothing.
    int64_t held = 0;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        for (const auto& w : workers_) held += w->Buffered();
    }
    int64_t session, onDisk;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        session = sessionBytes_;
        onDisk = onDisk_;
    }
    if (onlyIfChanged && lastProgressBytes_.load() == onDisk + held) return;
    const uint32_t now = Tick();
    uint32_t last = lastProgressTick_.load();
    if (now - last <= 100 || !lastProgressTick_.compare_exchange_strong(last, now)) return;
    lastProgressBytes_.store(onDisk + held);
    // The run's bytes over its wall time since the first transfer began, in ms.
    const int64_t elapsed =
        transferBegun_.load() ? static_cast<uint32_t>(now - transferTick_.load()) : 0;
    const int64_t rate = elapsed > 0 ? session * 1000 / elapsed : 0;
    const int64_t downloaded = complete_.load() ? total : std::min(onDisk + held, total);
    auto* record = new (std::nothrow)
        ProgressRecord{taskId_.load(), total, downloaded,
                       static_cast<uint32_t>(std::min<int64_t>(rate, UINT32_MAX))};
    if (record) Post(-1, EventProgress, reinterpret_cast<intptr_t>(record));
}

void CDownloadManager::NoteFileChanged() {
    fileChanged_.store(true);
    WakeJob();
}

void CDownloadManager::BeginTransfer() {
    const int64_t onDisk = plan_.OnDisk(GetTotalSize());
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        onDisk_ = onDisk;
    }
    if (!transferBegun_.exchange(true)) transferTick_.store(Tick());
    // What a resumed file holds is no news: the first report counts bytes of this attempt.
    lastProgressBytes_.store(onDisk);
    digest_.Begin(verify_ && !expectedDigest_.empty(), GetTempFilePath());
}

void CDownloadManager::MakeDestinationPath() {
    std::u16string folder = folder_;
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    folder = SanitizePathPart(folder, PathPartMode::Folder);
    std::u16string name;
    if (!fileName_.empty() && AsciiLower(fileName_) != AsciiLower(UrlFileName(address_, files()))) {
        std::u16string base, ext;
        if (SplitNameExt(fileName_, base, ext) && !base.empty()) {
            name = SanitizePathPart(base, PathPartMode::Name);
            if (!ext.empty()) name += u"." + SanitizePathPart(ext, PathPartMode::Name);
        }
    }
    if (name.empty() && probe_) {
        name = SanitizePathPart(DerivedFileName(probe_->Path(), files()), PathPartMode::Name);
        // A name that only a redirect gave never replaces a file the folder already
        // holds: the job's own address names the file then.
        std::u16string own;
        if (UrlParts parts; SplitUrl(address_, parts))
            own = SanitizePathPart(DerivedFileName(parts.path, files()), PathPartMode::Name);
        if (!own.empty() && AsciiLower(PlainFileName(own)) != AsciiLower(PlainFileName(name)) &&
            files().Exists(folder + PlainFileName(name))) {
            name = own;
            // The probe told the redirect's name; the task list hands on this one.
            const std::u16string plain = PlainFileName(name);
            if (auto* copy = IsActive() ? new (std::nothrow) char16_t[plain.size() + 1] : nullptr) {
                std::copy(plain.begin(), plain.end(), copy);
                copy[plain.size()] = 0;
                Post(-1, EventFileName, reinterpret_cast<intptr_t>(copy));
            }
        }
    }
    std::lock_guard<std::mutex> lock(pathMutex_);
    destination_ = folder + PlainFileName(name);
    tempPath_ = destination_ + u".~P2S";
}

bool CDownloadManager::IsOutdated(std::u16string_view path) const {
    if (minimumVersion_.empty()) return true;
    std::u16string text;
    if (auto v = files().FileVersion(path))
        text = Format(u"%d.%d.%d.%d", (*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    return VersionOutdated(minimumVersion_, text);
}

int CDownloadManager::Prepare() {
    startTick_ = Tick();
    futile_.store(false);
    fileChanged_.store(false);
    resumeValidator_.clear();
    if (!probe_) return ResultProbeFailed;
    bool probed = false;
    // Every try starts from the job's own address: a redirect followed before may lead
    // to a mirror that is gone.
    for (int i = 0; i < 3 && !probed; ++i) {
        probe_->RestartFrom(address_);
        probed = probe_->Probe();
        if (!probed && probe_->RedirectLoop()) break;
    }
    probe_->CloseConnection();
    // A redirect loop, or a size no file system holds, is the same on every try: the job
    // ends with this attempt. Other refusals keep their attempts (a CDN may be filling).
    if (!probed) {
        futile_.store(probe_->RedirectLoop());
        return ResultProbeFailed;
    }
    const int64_t total = GetTotalSize();
    if (total > kMaxFileBytes) {
        futile_.store(true);
        return ResultDiskFull;
    }
    MakeDestinationPath();
    if (JobStop()->Wait(100)) return ResultStopped;

    FileSystem& fs = files();
    const std::u16string dest = GetDestinationPath(), temp = GetTempFilePath();
    const std::u16string validator = probe_->Validator();
    const bool ranges = RangesUsable();
    bool reused = false;
    if (restart_) {
        fs.Delete(dest);
        DeleteTemporaryFiles();
        restart_ = false;
    } else {
        if (fs.Open(dest, kAccessRead, kShareRead, FileDisposition::kOpenExisting)) {
            const auto stopped = [this] { return JobStop()->IsSet(); };
            bool accepted = (verify_ && !expectedDigest_.empty())
                                ? DigestMatches(files(), dest, expectedDigest_, stopped)
                                : !IsOutdated(dest);
            if (stopped()) return ResultStopped;
            if (accepted) return ResultAlreadyPresent;
        }
        // Bytes on disk are continued only when they are of the same file: its size, and
        // its validator when the server gives one (a changed file starts from zero).
        resumeValidator_ = ValidatorValue(validator);
        TableFile tables;
        if (ranges && fs.Exists(temp) && ReadTableFile(tables) && tables.validator == validator) {
            auto f = fs.Open(temp, kAccessRead, kShareRead | kShareWrite,
                             FileDisposition::kOpenExisting);
            int64_t size = f ? f->Size() : -1;
            f.reset();
            reused = size == total + ResumeTrailerBytes(segmentCount_) &&
                     LoadResumeTable(tables, validator);
        }
    }
    if (!reused) {
        resumeValidator_.clear();
        // A size the volume cannot hold fails now, also where no space is reserved
        // (a server without ranges).
        const int64_t free = fs.FreeSpace(folder_);
        if (free >= 0 && total > free) return ResultDiskFull;
        // The old table file goes before the new temporary file exists: its tables never
        // describe the new file's bytes.
        fs.Delete(GetValidatorPath());
        int64_t size = (total >= 0 && ranges) ? total + ResumeTrailerBytes(segmentCount_) : 0;
        int r = ReserveFile(temp, size, files());
        if (r == kReserveNoSize) return ResultDiskFull;
        if (r != kReserveOk) return ResultFileError;
        WriteTableFile(validator);
    }
    fs.SetAttributes(temp, kAttributeHidden);
    if (!PlanSegments()) return ResultSegmentsFailed;
    startTick_ = Tick();
    return ResultOk;
}

int CDownloadManager::Finish(int result) {
    if (result != ResultOk) {
        // The digest thread ends first: it reads the table and the temporary file, and its
        // reader must be closed before the file is saved or started over.
        digest_.Stop();
        SaveResumeTable();
        return result;
    }
    FileSystem& fs = files();
    const std::u16string dest = GetDestinationPath(), temp = GetTempFilePath();
    {
        // The data reach the disk before the name says the file is whole. The digest
        // thread reads on meanwhile (it reads no further than the written bytes, all
        // below the cut), so the flush costs no digest time.
        auto f = fs.Open(temp, kAccessReadWrite, kShareRead | kShareWrite,
                         FileDisposition::kOpenExisting);
        const bool flushed = f && f->SetSize(GetTotalSize()) && f->Flush();
        f.reset();
        // Its reader must be closed before the file is renamed.
        digest_.Stop();
        if (!flushed) return ResultFileError;
    }
    fs.Delete(dest);
    if (!fs.Rename(temp, dest, true)) return ResultFileError;
    fs.Delete(GetValidatorPath());
    fs.SetAttributes(dest, kAttributeNormal);
    if (verify_ && !expectedDigest_.empty()) {
        // The bytes were digested while they arrived; only the part not yet digested
        // is read here.
        const bool matches = digest_.On() ? digest_.Finish(dest, GetTotalSize(), expectedDigest_)
                                          : DigestMatches(files(), dest, expectedDigest_);
        // A stop during the digest leaves the file for the next start to verify.
        if (!matches && JobStop()->IsSet()) return ResultStopped;
        if (!matches) {
            fs.Delete(dest);
            return ResultDigestMismatch;
        }
    }
    return ResultOk;
}

bool VersionOutdated(std::u16string_view minimum, std::u16string_view fileVersion) {
    if (minimum.empty()) return true;
    for (size_t pos : {0u, 2u, 4u}) {
        char16_t m = pos < minimum.size() ? minimum[pos] : 0;
        char16_t f = pos < fileVersion.size() ? fileVersion[pos] : 0;
        if (m > f) return true;
    }
    return false;
}

}  // namespace qyx
