// The chunked decoder on its own: the input is the coded body, decoded once whole and
// once in pieces cut where the fuzzer's first byte says. Both must agree on the body,
// the end and the failure, and never give more bytes than they were fed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "net/chunked.h"

namespace {

struct Outcome {
    std::string body;
    bool done = false;
    bool failed = false;
};

Outcome Decode(const uint8_t* data, size_t size, size_t step) {
    Outcome o;
    qyx::ChunkedDecoder d;
    for (size_t at = 0; at < size && !o.failed && !o.done; at += step) {
        std::string piece(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
        const int64_t n = d.Decode(piece.data(), piece.size());
        if (n < 0) {
            o.failed = true;
            break;
        }
        QYX_REQUIRE(static_cast<size_t>(n) <= piece.size());
        o.body.append(piece.data(), static_cast<size_t>(n));
        o.done = d.Done();
    }
    QYX_REQUIRE(o.failed == d.Failed());
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = 1 + data[0] % 13;
    const Outcome whole = Decode(data + 1, size - 1, size);
    const Outcome pieces = Decode(data + 1, size - 1, step);
    QYX_REQUIRE(whole.failed == pieces.failed);
    if (!whole.failed) {
        QYX_REQUIRE(whole.body == pieces.body);
        QYX_REQUIRE(whole.done == pieces.done);
    }
    return 0;
}
