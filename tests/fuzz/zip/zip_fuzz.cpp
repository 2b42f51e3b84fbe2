// Fuzz harness for the ZIP reader: open any bytes, read every entry by entry and by
// name. Built as a libFuzzer target with QYX_FUZZ and clang; otherwise a replay main
// runs the committed corpus (tests/fuzz/zip/corpus) so CI exercises the same paths.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

#ifndef QYX_LIBFUZZER
int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return files > 0 ? 0 : 1;
}
#endif
