// Whole-file write through the C++ library (native builds).
#include <filesystem>
#include <fstream>

#include "config/whole_file.h"

namespace qyx {

bool WriteWholeFile(const std::u16string& path, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::path p;
    try {
        p = std::filesystem::path(path);
    } catch (...) {  // a text the file system cannot name
        return false;
    }
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return false;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace qyx
