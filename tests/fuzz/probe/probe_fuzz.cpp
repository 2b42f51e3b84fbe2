// Fuzz harness for the job's probe: the first request with its redirects (absolute,
// relative, encoded, to other hosts), the size and validator of the answer, the range
// probe that follows a full answer with its own redirects, and the file name the probe
// derives from where the redirects led. The input is the server's script
// (scripted_network.h); the first line is the address the job starts from (a default
// one when it is empty).
// The name handed on for the file on disk must be a plain name: no folder part, no
// device name, no "." or "..", nothing the file system refuses.
#include <cstdint>
#include <string>
#include <string_view>

#include "download/download_event.h"
#include "download/download_http.h"
#include "download/job_list.h"
#include "harness.h"
#include "memory_files.h"
#include "net/address_table.h"
#include "platform/platform.h"
#include "scripted_network.h"

namespace {

using namespace qyx;

class NameCheck : public ns_JUP::IObserver {
  public:
    void Notify(DownloadEvent* e, intptr_t) override {
        if (e->type == EventFileName) {
            auto* text = reinterpret_cast<char16_t*>(e->value);
            Check(text);
            delete[] text;
        }
        if (e->type == EventFileSize) delete reinterpret_cast<SizeRecord*>(e->value);
        delete e;
    }

  private:
    static void Check(std::u16string_view name) {
        QYX_REQUIRE(!name.empty() && name != u"." && name != u"..");
        for (char16_t c : name) {
            QYX_REQUIRE(c >= 0x20 && c != 0x7F);
            QYX_REQUIRE(std::u16string_view(u"\\/:*?\"<>|").find(c) == std::u16string_view::npos);
        }
        QYX_REQUIRE(name.back() != u'.' && name.back() != u' ');
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view first = fuzz::TakeLine(input);
    std::u16string address(first.begin(), first.end());
    if (address.empty()) address = u"http://files.test/dl/setup.exe";

    fuzz::ScriptedNetwork network(input);
    fuzz::MemoryFileSystem files;
    Platform platform;
    platform.files = &files;
    platform.network = &network;
    NameCheck names;
    {
        CDownloadHttp probe(platform, -1);
        probe.Attach(nullptr, 1, &names, nullptr, nullptr);
        if (probe.RestartFrom(address)) {
            const bool probed = probe.Probe();
            if (probed) QYX_REQUIRE(probe.ContentLength() >= 0);
            // Every request the probe sent is one of the two kinds it builds; to an https
            // address (or after a redirect to one) the connection opens with a TLS
            // handshake record instead.
            QYX_REQUIRE(network.sent.empty() || network.sent.starts_with("GET ") ||
                        network.sent[0] == '\x16');
        }
    }
    ClearAddressTable();
    return 0;
}
