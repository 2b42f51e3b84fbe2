// The chunked decoder: whole bodies and every split point between two receives, broken
// framing, and what it does with bytes after the coding's end.
#include "net/chunked.h"

#include <gtest/gtest.h>

#include <string>

namespace qyx {
namespace {

// Decodes `wire` in two pieces cut at `cut`; "FAILED" on broken framing, and "+" at
// the end when the decoder reached the end of the coding.
std::string DecodeSplit(const std::string& wire, size_t cut) {
    ChunkedDecoder d;
    std::string out;
    for (std::string piece : {wire.substr(0, cut), wire.substr(cut)}) {
        int64_t n = d.Decode(piece.data(), piece.size());
        if (n < 0) return "FAILED";
        out.append(piece.data(), static_cast<size_t>(n));
    }
    return d.Done() ? out + "+" : out;
}

TEST(ChunkedDecoder, DecodesAtEverySplitPoint) {
    struct Case {
        const char* what;
        std::string wire;
        std::string body;
    } cases[] = {
        {"two chunks", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", "Wikipedia+"},
        {"hex sizes in both cases", "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n",
         "0123456789abcdefghijk+"},
        {"extensions and trailers", "3;name=\"v\"\r\nabc\r\n0;x\r\nDigest: 1\r\nX: 2\r\n\r\n",
         "abc+"},
        {"bare LF line ends", "3\nabc\n0\n\n", "abc+"},
        {"data holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n+"},
        {"leading zeros", "0003\r\nabc\r\n00\r\n\r\n", "abc+"},
        {"not yet ended", "3\r\nabc\r\n", "abc"},
        {"bytes after the end are not body", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200", "x+"},
        {"no digits", "\r\nabc\r\n0\r\n\r\n", "FAILED"},
        {"not hex", "g\r\nabc\r\n0\r\n\r\n", "FAILED"},
        {"signed size", "-3\r\nabc\r\n0\r\n\r\n", "FAILED"},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", "FAILED"},
        {"huge size", "ffffffffffffffffff\r\n", "FAILED"},
        {"CR without LF", "3\rabc\r\n", "FAILED"},
    };
    for (const auto& c : cases)
        for (size_t cut = 0; cut <= c.wire.size(); ++cut)
            ASSERT_EQ(DecodeSplit(c.wire, cut), c.body) << c.what << ", cut at " << cut;
}

TEST(ChunkedDecoder, LongLinesAreRefusedAndFailureSticks) {
    ChunkedDecoder d;
    std::string line = "1;" + std::string(ChunkedDecoder::kMaxLineBytes, 'x');
    EXPECT_EQ(d.Decode(line.data(), line.size()), -1);
    EXPECT_TRUE(d.Failed());
    std::string fine = "1\r\nx\r\n";
    EXPECT_EQ(d.Decode(fine.data(), fine.size()), -1);
}

}  // namespace
}  // namespace qyx
