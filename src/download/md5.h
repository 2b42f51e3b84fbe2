// MD5 digest (RFC 1321) and the whole-file digest that proves a downloaded file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qyx {

class FileSystem;

struct Md5Context {
    uint32_t state[4];
    uint64_t bits;
    unsigned char block[64];
};

class MD5 {
  public:
    MD5() = default;
    virtual ~MD5() = default;

    static void Start(Md5Context& ctx);
    static void Update(Md5Context& ctx, const void* data, size_t count);
    // Writes the 16 digest bytes and clears the context to zero.
    static void Finish(Md5Context& ctx, unsigned char digest[16]);
    // 32 upper-case hexadecimal digits, two per byte in digest order.
    static std::u16string HexText(const unsigned char digest[16]);

    // One-shot digest text of a byte string.
    static std::u16string Of(std::string_view bytes);
};

// Digest text of a whole file (opened for reading, shared for reading), or an empty
// text when it cannot be opened, sized or read to the end.
// With `stopped`, it is asked before every read, and a true answer ends the digest with
// an empty text.
std::u16string FileDigest(FileSystem& fs, std::u16string_view path,
                          const std::function<bool()>& stopped = {});

// True when the expected digest is not empty and equals the file's digest text; the
// expected text is compared without regard to the case of its hexadecimal letters.
bool DigestMatches(FileSystem& fs, std::u16string_view path, std::u16string_view expected,
                   const std::function<bool()>& stopped = {});

}  // namespace qyx
