// In-memory ZIP writing for tests; deflate through stb_image_write's zlib compressor
// with the zlib header and trailer removed.
#include "uikit/zip_writer.h"

#include <cstdlib>

#include "ui/kit/zip_reader.h"

// Builds a ZIP archive in memory. Add prepares each entry's stored bytes, checksum and original
// size; Finish then lays the entries out in the order they were added, collecting the central
// directory alongside and appending it with the end record. Finish changes no state, so it can be
// called again after further Adds. Names are not compared, so adding one twice gives two entries.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

namespace qyx::testing {

namespace {
void Put16(std::string& o, unsigned v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04 on any host.
void Put32(std::string& o, unsigned v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}
}  // namespace

void ZipWriter::Add(std::string_view name, std::string_view data, bool deflate) {
    // Starts as an uncompressed entry (method 0). The checksum and size describe the original data
    // and stay so when the stored bytes are replaced below.
    Item it{std::string(name), std::string(data), 0, Crc32(data), data.size()};
    if (deflate) {
        int len = 0;
        std::string copy(data);
        unsigned char* z = stbi_zlib_compress(reinterpret_cast<unsigned char*>(copy.data()),
                                              static_cast<int>(copy.size()), &len, 8);
        // Two header bytes and a four-byte checksum surround the raw deflate data: 20 bytes of
        // output leave 14. Without usable output the entry stays uncompressed.
        if (z && len >= 6) {
            it.stored.assign(reinterpret_cast<char*>(z) + 2, static_cast<size_t>(len - 6));
            it.method = 8;
        }
        std::free(z);
    }
    items_.push_back(std::move(it));
}

std::string ZipWriter::Finish() const {
    std::string out, dir;
    for (const Item& it : items_) {
        // Taken before the header is written, because the directory must point at its start. A
        // first entry with a 5-byte name and 3 stored bytes takes 30 + 5 + 3, so the second starts
        // at 38.
        unsigned offset = static_cast<unsigned>(out.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, it.method);
        // Time and date are zero, so the same entries give the same bytes on every run.
        Put32(out, 0);
        Put32(out, it.crc);
        Put32(out, static_cast<unsigned>(it.stored.size()));
        Put32(out, static_cast<unsigned>(it.size));
        Put16(out, static_cast<unsigned>(it.name.size()));
        Put16(out, 0);
        out += it.name;
        out += it.stored;
        Put32(dir, 0x02014b50);
        Put16(dir, 20);
        Put16(dir, 20);
        Put16(dir, 0);
        Put16(dir, it.method);
        Put32(dir, 0);
        Put32(dir, it.crc);
        Put32(dir, static_cast<unsigned>(it.stored.size()));
        Put32(dir, static_cast<unsigned>(it.size));
        Put16(dir, static_cast<unsigned>(it.name.size()));
        Put16(dir, 0);
        Put16(dir, 0);
        Put16(dir, 0);
        Put16(dir, 0);
        Put32(dir, 0);
        Put32(dir, offset);
        dir += it.name;
    }
    // Measured before the directory is appended, as the end record needs where it begins. With no
    // entries this is 0 and the archive is just the 22-byte end record.
    unsigned dirOffset = static_cast<unsigned>(out.size());
    out += dir;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(items_.size()));
    Put16(out, static_cast<unsigned>(items_.size()));
    Put32(out, static_cast<unsigned>(dir.size()));
    Put32(out, dirOffset);
    Put16(out, 0);
    return out;
}

}  // namespace qyx::testing
