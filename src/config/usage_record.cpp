// The process-wide usage record and its transfer-count table.
#include "config/usage_record.h"

#include <ctime>

namespace qyx {

void TransferCountTable::Add(std::u16string_view address, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(address);
    if (it == counts_.end())
        counts_.emplace(std::u16string(address), count);
    else
        it->second += count;
}

std::vector<std::pair<std::u16string, uint32_t>> TransferCountTable::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {counts_.begin(), counts_.end()};
}

void TransferCountTable::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.clear();
}

UsageRecord::UsageRecord() : qyxstart(static_cast<int64_t>(std::time(nullptr))) {}

UsageRecord& Usage() {
    static UsageRecord record;
    return record;
}

namespace {
// Makes the record exist during static initialisation, before main, so that qyxstart is
// the time the process started even when nobody touches it early.
[[maybe_unused]] UsageRecord& early = Usage();
}  // namespace

}  // namespace qyx
