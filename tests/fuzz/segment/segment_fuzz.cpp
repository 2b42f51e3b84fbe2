// Fuzz harness for one segment worker's try: the request, the header exchange across
// receives (a header split anywhere, one that never ends, body bytes in the header's
// last chunk), redirects, the answer's checks and the body receive into the temporary
// file. The first line sets the segment: "start length done total [r]" (length -1: to
// the end; total: the file's size as the probe learnt it, 0 when unknown; "r": resume
// with If-Range); the rest is the server's script (scripted_network.h).
// Whatever the server sends, the worker writes only inside its segment, after the bytes
// already done, and counts exactly what it wrote.
#include <cstdint>
#include <string_view>

#include "download/download_http.h"
#include "harness.h"
#include "memory_files.h"
#include "net/address_table.h"
#include "platform/platform.h"
#include "scripted_network.h"

namespace {

using namespace qyx;

class Worker : public CDownloadHttp {
  public:
    using CDownloadHttp::CDownloadHttp;
    void Place(int64_t start, int64_t length, int64_t done, int64_t total) {
        contentLength_ = total;
        start_ = start;
        SetLength(length);
        std::lock_guard<std::mutex> lock(countMutex_);
        written_ = done;
    }
};

constexpr int64_t kMaxOffset = int64_t{1} << 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view line = fuzz::TakeLine(input);
    const std::vector<int64_t> n = fuzz::Numbers(line, 4);
    // The values a job hands a worker: a segment inside the file when its size is known,
    // and fewer bytes done than the segment holds.
    const int64_t total = n[3] > 0 ? n[3] % kMaxOffset + 1 : 0;
    int64_t start = n[0] < 0 ? 0 : n[0] % kMaxOffset;
    int64_t length = n[1] < 0 ? -1 : n[1] % kMaxOffset + 1;
    if (total > 0) {
        start %= total;
        if (length < 0 || length > total - start) length = total - start;
    } else {
        length = -1;
    }
    int64_t done = n[2] < 0 ? 0 : n[2] % kMaxOffset;
    if (length > 0) done %= length;

    fuzz::ScriptedNetwork network(input);
    fuzz::MemoryFileSystem files;
    const std::u16string temp = u"/fuzz/setup.exe.~P2S";
    // The file already holds the bytes before this try's first one.
    files.files[temp].hole = start + done;
    Platform platform;
    platform.files = &files;
    platform.network = &network;
    {
        Worker worker(platform, 0);
        if (!worker.SetUrl(u"http://files.test/dl/setup.exe")) return 0;
        worker.SetTempPath(temp);
        if (line.find('r') != std::string_view::npos) worker.SetIfRange(u"\"abc\"");
        worker.Place(start, length, done, total);
        (void)worker.RunSegment();

        int64_t wrote = 0;
        for (const auto& w : files.writes) {
            QYX_REQUIRE(w.offset >= start + done);
            if (length > 0) QYX_REQUIRE(w.offset + static_cast<int64_t>(w.size) <= start + length);
            wrote += static_cast<int64_t>(w.size);
        }
        QYX_REQUIRE(worker.Written() == done + wrote);
        QYX_REQUIRE(worker.Buffered() == 0);
    }
    ClearAddressTable();
    return 0;
}
