// The engine's events and result codes. A posted record belongs to the observer
// (ns_JUP::IObserver), which frees it, and for EventFileName, EventFileSize and
// EventProgress the object its value points to, with ns_JUP::FreeDownloadEvent.
#pragma once

#include <cstdint>

namespace qyx {
struct DownloadEvent;
}

namespace ns_JUP {

// Receiver of the job's events. Notify takes ownership of the record (and of the text or
// progress record it carries) and runs on the engine's threads.
class IObserver {
  public:
    virtual void Notify(qyx::DownloadEvent* event, intptr_t param) = 0;

  protected:
    ~IObserver() = default;
};

}  // namespace ns_JUP

namespace qyx {

enum DownloadEventType : int32_t {
    EventFileName = 0,         // value: char16_t* (new[]), NUL-terminated derived name
    EventFileSize = 1,         // value: SizeRecord* (new): a value is 32 bits on i686
    EventFinished = 2,         // value: result code
    EventProgress = 3,         // value: ProgressRecord* (new)
    EventSegmentLength = 4,    // value: low 32 bits of the segment's new length
    EventSegmentDone = 5,      // value: low 32 bits of the segment's written count
    EventSegmentBuffered = 6,  // value: bytes held in memory, not yet written
    EventStarted = 7,          // value: 0
};

enum DownloadResult : int32_t {
    ResultOk = 0,
    ResultAlreadyPresent = 1,  // internal to an attempt; ends the job as success
    ResultIncomplete = 3,
    ResultProbeFailed = 5,
    ResultSegmentsFailed = 6,
    ResultFileError = 9,
    ResultDiskFull = 10,
    ResultDigestMismatch = 11,
    ResultOversize = 12,
    ResultStopped = 13,
    ResultWorkerFailed = 14,
    ResultInternal = 15,
};

struct DownloadEvent {
    int32_t segment;  // -1 for the whole job
    int32_t taskId;
    int32_t type;
    intptr_t value;
};

struct SizeRecord {
    int64_t size;
};

struct ProgressRecord {
    int32_t taskId;
    int64_t total;
    int64_t downloaded;
    uint32_t bytesPerSecond;
};

}  // namespace qyx
