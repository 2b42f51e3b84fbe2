// Writes a file whole: created or truncated, every byte written, nothing else left in it.
// Used for the extracted checker program, which is run later and so must hold exactly
// the bytes we meant.
#pragma once

#include <string>
#include <string_view>

namespace qyx {

class FileSystem;

// False when the file could not be created (or is held open by someone else), or not
// every byte reached the disk.
bool WriteWholeFile(FileSystem& fs, const std::u16string& path, std::string_view bytes);

}  // namespace qyx
