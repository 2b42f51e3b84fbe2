// Fuzz harness for the ZIP reader: open any bytes, read every entry by entry and by
// name; an entry read whole must have the size its directory record gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/kit/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qyx::ZipReader zip;
    if (!zip.Open(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    for (const auto& e : zip.Entries()) {
        auto bytes = zip.Read(e);
        if (bytes && bytes->size() != e.size) __builtin_trap();
        (void)zip.Read(e.name);
    }
    return 0;
}
