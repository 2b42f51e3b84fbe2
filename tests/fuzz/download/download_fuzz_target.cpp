// Fuzz target for what the engine reads from outside: response headers (the probe's
// and a segment's full-response parser, the range probe parser, redirects) and the
// resume trailer at the end of a temporary file. The first byte picks the reader.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "download/download_http.h"
#include "download/segment_table.h"
#include "support/native_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 3;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode == 2) {
        // Resume trailer: an 8-byte total, then the records and the count.
        if (rest.size() < 8) return 0;
        int64_t total;
        std::memcpy(&total, rest.data(), 8);
        std::string_view trailer = rest.substr(8);
        uint32_t n = qyx::DecodeResumeCount(trailer);
        std::vector<qyx::SegmentRecord> table;
        if (n >= 1 && n <= 63 && trailer.size() >= 4 + 24u * n &&
            qyx::DecodeResumeRecords(trailer.substr(trailer.size() - 4 - 24u * n, 24u * n),
                                     static_cast<int>(n), total, table)) {
            for (const auto& r : table)
                if (r.start < 0 || r.done < 0 || (r.length >= 0 && r.start + r.length > total))
                    __builtin_trap();
        }
        return 0;
    }
    (void)qyx::FindHeaderEnd(rest, rest.size() > 3 ? rest.size() / 2 : 0);
    std::u16string header(rest.begin(), rest.end());
    qyx::CDownloadHttp worker(qyx::NativePlatform(), mode == 0 ? -1 : 1);
    if (!worker.SetUrl(u"http://example.test/a/b/c.exe")) return 0;
    bool redirect = false;
    for (int i = 0; i < 3; ++i) {
        bool ok = mode == 0 ? worker.ParseFullResponse(header, redirect)
                            : worker.ParseRangeProbeResponse(header, redirect);
        if (!ok || !redirect) break;
        (void)worker.BuildRequest(false);
    }
    return 0;
}
