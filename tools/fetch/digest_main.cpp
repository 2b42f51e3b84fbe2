// qyx_digest FILE: prints the file's digest text as FileDigest computes it, then the
// bytes, the seconds and the throughput, for bench/md5.sh.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "download/md5.h"
#include "platform/file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qyx_digest FILE\n");
        return 2;
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(argv[1], ec);
    const auto t0 = std::chrono::steady_clock::now();
    const std::u16string digest = qyx::FileDigest(qyx::NativeFileSystem(), qyx::FromAscii(argv[1]));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (digest.empty()) {
        std::fprintf(stderr, "qyx_digest: cannot digest %s\n", argv[1]);
        return 1;
    }
    std::printf("%s bytes=%llu seconds=%.3f MB/s=%.1f\n", qyx::ToAscii(digest).c_str(),
                static_cast<unsigned long long>(ec ? 0 : bytes), seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    return 0;
}
