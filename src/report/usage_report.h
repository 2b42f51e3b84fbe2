// The usage report: the usage record as one "qyx_tracker" XML document, posted once to
// the maker's tracking service at the end of the run (or from the crash filter).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qyx {

struct Platform;
struct UsageRecord;

// "10" + a part chosen by the download state ("1017" never started, "1000" finished,
// "10" + "%02d" of the job's result when failed, ...).
std::u16string DownloadStateCode(const UsageRecord& usage);
// "20" + a part chosen by the install state and the setup program's exit code.
std::u16string InstallStateCode(const UsageRecord& usage);

// The report body. `clock` gives the current time (seconds since 1970) and is asked
// twice: once for "qyxend"/"downtime" and once for "qyxclose". The record is only read:
// where the format says so, the report writes another value than the record holds (an
// empty channel as "-", an installed main product as downloaded and installed).
std::u16string BuildUsageReport(Platform& platform, const UsageRecord& usage,
                                const std::function<int64_t()>& clock);

// The tracking address for a client sign: the service base + the track path.
std::u16string TrackingUrl(const std::u16string& clientSign);

// Builds and posts the report; returns at once without a product id or client sign.
// The POST's result is not looked at.
void SendUsageReport(Platform& platform, const UsageRecord& usage);

}  // namespace qyx
