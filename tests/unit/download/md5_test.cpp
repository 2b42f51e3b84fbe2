// MD5 against the RFC 1321 test suite, updates split at every kind of boundary, and
// the whole-file digest with its failure cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "download/md5.h"
#include "platform/file.h"
#include "support/download/test_dir.h"

namespace qyx {
namespace {

// The digest text is compared exactly, so upper-case hex is part of what is checked. The
// 62-character input needs a second block, as the padding byte and the 8-byte length no longer fit
// in 64, and the 80-character one fills more than one block by itself.
TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* input;
        const char16_t* digest;
    } cases[] = {
        {"", u"D41D8CD98F00B204E9800998ECF8427E"},
        {"a", u"0CC175B9C0F1B6A831C399E269772661"},
        {"abc", u"900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", u"F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", u"C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         u"D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         u"57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) EXPECT_EQ(MD5::Of(c.input), c.digest) << c.input;
}

TEST(Md5, SplitUpdatesEqualOneShot) {
    std::string data;
    // As 131 is odd, the values run through all 256 bytes before they repeat, so pieces joined in
    // the wrong order would change the digest.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 131 + 7) & 0xFF);
    const std::u16string whole = MD5::Of(data);
    // Pieces that start and end inside a block, exactly on one, and span several.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 200u}) {
        // Each piece size needs a context of its own, since Finish ends the digest that the
        // context was building.
        Md5Context ctx;
        MD5::Start(ctx);
        // The last piece is cut to what is left: with 64, fifteen full pieces cover 960 bytes and
        // the last has 40.
        for (size_t at = 0; at < data.size(); at += piece)
            MD5::Update(ctx, data.data() + at, std::min(piece, data.size() - at));
        unsigned char digest[16];
        MD5::Finish(ctx, digest);
        EXPECT_EQ(MD5::HexText(digest), whole) << piece;
    }
}

TEST(Md5, FileDigest) {
    TestDir dir("md5");
    EXPECT_EQ(FileDigest(NativeFileSystem(), u""), u"");
    EXPECT_EQ(FileDigest(NativeFileSystem(), dir.Path(u"missing.bin")), u"");

    dir.Write("empty.bin", "");
    EXPECT_EQ(FileDigest(NativeFileSystem(), dir.Path(u"empty.bin")),
              u"D41D8CD98F00B204E9800998ECF8427E");

    // Larger than one read, and not a multiple of it.
    std::string big(3 * 1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    dir.Write("big.bin", big);
    EXPECT_EQ(FileDigest(NativeFileSystem(), dir.Path(u"big.bin")), MD5::Of(big));

    dir.Write("abc.txt", "abc");
    // The expected digest may be in lower case, although the computed text is in upper case.
    EXPECT_TRUE(DigestMatches(NativeFileSystem(), dir.Path(u"abc.txt"),
                              u"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(DigestMatches(NativeFileSystem(), dir.Path(u"abc.txt"), u""));
    // A well-formed digest does not help here: a file that cannot be read never counts as a match.
    EXPECT_FALSE(DigestMatches(NativeFileSystem(), dir.Path(u"missing.bin"),
                               u"D41D8CD98F00B204E9800998ECF8427E"));
}

}  // namespace
}  // namespace qyx
