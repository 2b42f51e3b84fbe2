// The process-wide usage record: facts about this run (times, states, choices, machine
// facts, crash data) that many areas fill in directly and the usage report sends once.
// Members carry the names of the report's XML keys so writers and the report agree.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

// Server address text -> number of body transfers begun from it. Written by the segment
// workers on several threads, read by the report; ordered by ascending address text.
class TransferCountTable {
  public:
    void Add(std::u16string_view address, uint32_t count = 1);
    // A copy taken under the lock, in ascending address order.
    std::vector<std::pair<std::u16string, uint32_t>> Snapshot() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::map<std::u16string, uint32_t, std::less<>> counts_;
};

struct CrashRecord {
    bool crash = false;
    uint32_t crashcode = 0;    // exception code
    uint32_t crashattr = 0;    // exception address (32-bit process)
    uint32_t crashoffset = 0;  // offset inside the module's section
    std::u16string crashfilename = u"-";
    std::u16string crashsection = u"-";
};

// Times are seconds since 1970-01-01 UTC (64-bit time()).
struct UsageRecord {
    UsageRecord();  // sets qyxstart to the current time

    int32_t product_id = 0;
    std::u16string channel = u"-";
    int32_t packagesize = 0;
    int64_t downstart = 0;
    int64_t downend = 0;
    int64_t installstart = 0;
    int64_t installend = 0;
    int32_t downstate = 0;     // 1 downloading, 3 failed, 4 finished
    int32_t downcode = 0;      // the download job's result code
    int32_t installstate = 0;  // 1 installing, 2 failed, 3 succeeded
    int32_t installcode = 0;   // the setup program's exit code
    std::u16string client_sign = u"-";
    TransferCountTable transferCounts;  // reported as "cdniplist"
    std::u16string prodcutver = u"-";   // (sic) the report's key is spelled so
    int32_t resumedown = 0;
    int64_t qyxstart = 0;
    int64_t prodstarttime = 0;
    int32_t prodstartcode = 0;
    int64_t installpageopentime = 0;
    int32_t installpageopencode = -1;
    CrashRecord crash;
    int32_t downspeed = 0;
    uint16_t firstuiaction = 0;
    uint16_t seconduiaction = 0;
    uint16_t thirduiaction = 0;
    std::u16string installpath;
    int16_t preinstalled = 0;
    int32_t mainprodid = 0;
    uint16_t hasMainProduct = 0;
    uint16_t mainprodinstalled = 0;
    std::u16string mainprodinstalledver;
    int32_t mainprodpackagesize = 0;
    int32_t maindownstate = 0;     // 3 failed, 4 finished
    int32_t maininstallstate = 0;  // 2 failed, 3 succeeded
    bool isselectlang = false;
    std::u16string selectlang;
    int32_t isjoinexp = 1;
    bool ischangepath = false;
    std::u16string defchannel;
    std::u16string channelflag;

    UsageRecord(const UsageRecord&) = delete;
    UsageRecord& operator=(const UsageRecord&) = delete;
};

// The one record of the process, created before main runs (static initialisation of
// this library) so that qyxstart is the time of process start.
UsageRecord& Usage();

}  // namespace qyx
